// The exports of Vexa.dll (by ordinal, see Vexa.def) and its
// self-registration: the type library (resource TYPELIB 1 of this file) and
// every class with its ProgID, InprocServer32 and threading model, and for
// the control its control keys.
#include "automation/com/VexaServer.h"

#include "automation/com/AxCmps.h"
#include "automation/com/ComIds.h"
#include "automation/com/VexaObjects.h"
#include "platform/win32/com/ClassFactory.h"
#include "platform/win32/com/ComModule.h"
#include "report/ReportComponent.h"

#include <oleauto.h>
#include <olectl.h>

#include <string>

// In oleaut32 since Windows Vista; MinGW-w64's headers do not declare them.
extern "C" HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* lib, OLECHAR* path, OLECHAR* helpDir);
extern "C" HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND kind);

namespace vexa::automation::com {
namespace {

using platform::com::ComModule;

// The control's OLE misc status: the control factory's own 0x20191 with
// 0x12400 (recompose on resize, can't link inside, inside-out, activate when
// visible, invisible at run time, acts like a label, simple frame, set client
// site first).
// The same status IOleObject::GetMiscStatus answers.
constexpr DWORD kControlMiscStatus = TActiveXComponentFactory::MiscStatus(0);
static_assert(kControlMiscStatus == 0x32591);

bool RegisterClassKeys(const TClassesRoot& root, const TVexaClass& c, const std::wstring& file) {
  const std::wstring clsid = GuidText(c.clsid);
  const std::wstring key = L"CLSID\\" + clsid;
  bool ok = root.Set(key, L"", c.name) && root.Set(key + L"\\InprocServer32", L"", file) &&
            root.Set(key + L"\\InprocServer32", L"ThreadingModel", c.threadingModel) &&
            root.Set(key + L"\\ProgID", L"", c.progId) && root.Set(c.progId, L"", c.name) &&
            root.Set(std::wstring(c.progId) + L"\\Clsid", L"", clsid);
  if (ok && c.control) {
    wchar_t version[16];
    wsprintfW(version, L"%u.%u", static_cast<unsigned>(kVexaMajorVersion), static_cast<unsigned>(kVexaMinorVersion));
    ok = root.Set(key + L"\\Control", L"", L"") && root.Set(key + L"\\MiscStatus", L"", L"0") &&
         root.Set(key + L"\\MiscStatus\\1", L"", std::to_wstring(kControlMiscStatus)) &&
         root.Set(key + L"\\ToolboxBitmap32", L"", file + L",0") && root.Set(key + L"\\Verb", L"", L"") &&
         root.Set(key + L"\\Verb\\0", L"", L"Properties,0,2") &&
         root.Set(key + L"\\TypeLib", L"", GuidText(LIBID_Vexa)) && root.Set(key + L"\\Version", L"", version);
  }
  return ok;
}

bool UnregisterClassKeys(const TClassesRoot& root, const TVexaClass& c) {
  bool progId = root.Remove(c.progId);
  bool clsid = root.Remove(L"CLSID\\" + GuidText(c.clsid));
  return progId && clsid;
}

bool RegisterTypeLibrary(const std::wstring& file, bool perUser) {
  ComRef<ITypeLib> lib;
  if (FAILED(LoadTypeLibEx(file.c_str(), REGKIND_NONE, lib.Put()))) return false;
  std::wstring path = file;
  HRESULT hr = perUser ? RegisterTypeLibForUser(lib.get(), path.data(), nullptr)
                       : RegisterTypeLib(lib.get(), path.data(), nullptr);
  return SUCCEEDED(hr);
}

bool UnregisterTypeLibrary(const TClassesRoot& root, bool perUser) {
  wchar_t version[16];
  wsprintfW(version, L"%x.%x", static_cast<unsigned>(kVexaMajorVersion), static_cast<unsigned>(kVexaMinorVersion));
  // Not registered (any more): nothing to remove.
  if (!root.Exists(L"TypeLib\\" + GuidText(LIBID_Vexa) + L"\\" + version)) return true;
  const GUID libid = ToGuid(LIBID_Vexa);
  HRESULT hr = perUser ? UnRegisterTypeLibForUser(libid, kVexaMajorVersion, kVexaMinorVersion, 0x409, kModuleSysKind)
                       : UnRegisterTypeLib(libid, kVexaMajorVersion, kVexaMinorVersion, 0x409, kModuleSysKind);
  return SUCCEEDED(hr);
}

// Registers the type library and every class; S_OK, or E_FAIL at the first
// failure (what was written before it stays).
HRESULT Register(bool perUser) {
  TClassesRoot root(perUser);
  const std::wstring file = ModulePath(ComModule::Handle());
  if (!root.ok() || file.empty() || !RegisterTypeLibrary(file, perUser)) return E_FAIL;
  for (const TVexaClass& c : VexaClasses()) {
    if (!RegisterClassKeys(root, c, file)) return E_FAIL;
  }
  return S_OK;
}

// Removes every class and the type library; goes on after a failure and
// answers E_FAIL if any step failed, S_OK otherwise (also when nothing was
// registered).
HRESULT Unregister(bool perUser) {
  TClassesRoot root(perUser);
  if (!root.ok()) return E_FAIL;
  bool ok = true;
  for (const TVexaClass& c : VexaClasses()) ok = UnregisterClassKeys(root, c) && ok;
  ok = UnregisterTypeLibrary(root, perUser) && ok;
  return ok ? S_OK : E_FAIL;
}

}  // namespace

HMODULE VexaModule() { return ComModule::Handle(); }

}  // namespace vexa::automation::com

namespace com = vexa::automation::com;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    vexa::platform::com::ComModule::Attach(instance);
    DisableThreadLibraryCalls(instance);
    // The report component the engine prints and exports receipts with.
    vexa::report::InstallReportComponent();
  }
  return TRUE;
}

// S_OK when no object of this library is alive and no class factory is
// locked; S_FALSE otherwise.
HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  // The type information is loaded again should an object be made before the unload.
  return vexa::platform::com::CanUnloadNow(&com::ReleaseTypeInfoCache);
}

// The class factory of a class this library serves, as `riid`;
// CLASS_E_CLASSNOTAVAILABLE for a class it does not serve, E_NOINTERFACE when
// the factory lacks `riid`.
HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return com::GetClassObject(rclsid, riid, ppv);
}

HRESULT STDAPICALLTYPE DllRegisterServer() { return com::Register(false); }

HRESULT STDAPICALLTYPE DllUnregisterServer() { return com::Unregister(false); }

// bInstall true: registers, and unregisters again when that fails with
// E_FAIL; false: unregisters. A command line equal to "user" (any case)
// acts for the current user only.
HRESULT STDAPICALLTYPE DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) {
  const bool perUser = pszCmdLine != nullptr && lstrcmpiW(pszCmdLine, L"user") == 0;
  if (!bInstall) return com::Unregister(perUser);
  HRESULT hr = com::Register(perUser);
  if (hr == E_FAIL) com::Unregister(perUser);
  return hr;
}

}  // extern "C"
