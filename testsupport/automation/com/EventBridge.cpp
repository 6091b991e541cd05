// VexaEventBridge.dll: a test-only in-process server that connects the
// events of a Vexa.zorVexa control to an object of a script, for script
// hosts that cannot connect events themselves (Wine's cscript answers
// WScript.ConnectObject and WScript.CreateObject with a prefix with "not
// implemented", and its VBScript has no GetRef).
//
//   Set ponte = CreateObject("VexaTeste.PonteDeEventos")
//   ponte.Conectar vexa, operador   ' operador: an instance of a script class
//
// From then on, while the bridge object lives, the control's
// OnParametrosRequisitados(aMensagem, aParametro) sets aParametro to the
// text returned by operador.Responder(aMensagem), and OnProgress(aMessage)
// calls operador.Progresso(aMessage). A failure of Responder leaves the
// answer as Vexa passed it. Conectar a second time fails.
//
// Registered with regsvr32 (machine-wide); never shipped.
#include <windows.h>
#include <objbase.h>
#include <dispex.h>
#include <oaidl.h>
#include <ocidl.h>
#include <oleauto.h>
#include <olectl.h>

#include <atomic>
#include <string>

namespace {

// {2B7B53A4-6F0E-4F57-9C61-4E0B7F3D5A21}
const CLSID kClsid = {0x2b7b53a4, 0x6f0e, 0x4f57, {0x9c, 0x61, 0x4e, 0x0b, 0x7f, 0x3d, 0x5a, 0x21}};
const wchar_t kProgId[] = L"VexaTeste.PonteDeEventos";
// The control's event interface (IzorVexaEvents) and its members' ids.
const IID kEventos = {0x33977236, 0xfad0, 0x4da3, {0xa6, 0x69, 0x72, 0x4e, 0x74, 0x9d, 0xc2, 0x89}};
// IDispatchEx (not in MinGW-w64's uuid library).
const IID kDispatchEx = {0xa6ef9860, 0xc720, 0x11d0, {0x93, 0x37, 0x00, 0xa0, 0xc9, 0x0d, 0xca, 0xa9}};
constexpr DISPID kOnProgress = 201;
constexpr DISPID kOnParametrosRequisitados = 202;
constexpr DISPID kConectar = 1;

HMODULE gModule = nullptr;
std::atomic<long> gObjects{0};

// Calls the method `name` of `target` with one text argument; the result in
// `result` (may be null). False when the member is missing or failed. A
// script object is called through IDispatchEx (Wine's VBScript answers
// IDispatch::GetIDsOfNames with "not implemented").
bool CallByName(IDispatch* target, const wchar_t* name, BSTR text, VARIANT* result) {
  VARIANTARG arg;
  VariantInit(&arg);
  V_VT(&arg) = VT_BSTR;
  V_BSTR(&arg) = text;
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  DISPID id = 0;
  IDispatchEx* ex = nullptr;
  if (SUCCEEDED(target->QueryInterface(kDispatchEx, reinterpret_cast<void**>(&ex)))) {
    BSTR member = SysAllocString(name);
    HRESULT hr = member != nullptr ? ex->GetDispID(member, fdexNameCaseInsensitive, &id) : E_OUTOFMEMORY;
    SysFreeString(member);
    if (SUCCEEDED(hr)) hr = ex->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    ex->Release();
    return SUCCEEDED(hr);
  }
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (FAILED(target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
  return SUCCEEDED(target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr,
                                  nullptr));
}

// The base of both objects: IUnknown and IDispatch without type information.
class TDispatch : public IDispatch {
 public:
  TDispatch() { ++gObjects; }
  virtual ~TDispatch() { --gObjects; }
  TDispatch(const TDispatch&) = delete;
  TDispatch& operator=(const TDispatch&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++fRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --fRefs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }

 private:
  std::atomic<ULONG> fRefs{1};
};

// What the control calls: its events, forwarded to the script's object.
class TSink final : public TDispatch {
 public:
  explicit TSink(IDispatch* operador) : fOperador(operador) { fOperador->AddRef(); }
  ~TSink() override { fOperador->Release(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, kEventos)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    if (params == nullptr) return E_INVALIDARG;
    if (id == kOnProgress && params->cArgs == 1 && V_VT(&params->rgvarg[0]) == VT_BSTR) {
      CallByName(fOperador, L"Progresso", V_BSTR(&params->rgvarg[0]), nullptr);
      return S_OK;
    }
    if (id == kOnParametrosRequisitados && params->cArgs == 2 && V_VT(&params->rgvarg[1]) == VT_BSTR &&
        V_VT(&params->rgvarg[0]) == (VT_BSTR | VT_BYREF)) {
      VARIANT result;
      VariantInit(&result);
      if (CallByName(fOperador, L"Responder", V_BSTR(&params->rgvarg[1]), &result) &&
          SUCCEEDED(VariantChangeType(&result, &result, 0, VT_BSTR))) {
        BSTR* answer = V_BSTRREF(&params->rgvarg[0]);
        SysFreeString(*answer);
        *answer = V_BSTR(&result);  // handed over
        V_VT(&result) = VT_EMPTY;
      }
      VariantClear(&result);
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  IDispatch* fOperador;
};

// The object the script creates: Conectar(controle, operador).
class TPonte final : public TDispatch {
 public:
  ~TPonte() override {
    if (fPoint != nullptr) {
      fPoint->Unadvise(fCookie);
      fPoint->Release();
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count != 1) return E_INVALIDARG;
    if (lstrcmpiW(names[0], L"Conectar") != 0) {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[0] = kConectar;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    if (id != kConectar) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
    IDispatch* controle = Objeto(params->rgvarg[1]);
    IDispatch* operador = Objeto(params->rgvarg[0]);
    if (controle == nullptr || operador == nullptr) return DISP_E_TYPEMISMATCH;
    if (fPoint != nullptr) return E_UNEXPECTED;
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = controle->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr)) return hr;
    hr = container->FindConnectionPoint(kEventos, &fPoint);
    container->Release();
    if (FAILED(hr)) {
      fPoint = nullptr;
      return hr;
    }
    TSink* sink = new TSink(operador);
    hr = fPoint->Advise(sink, &fCookie);
    sink->Release();
    if (FAILED(hr)) {
      fPoint->Release();
      fPoint = nullptr;
    }
    return hr;
  }

 private:
  // The object a script passes: by value or by reference.
  static IDispatch* Objeto(const VARIANT& v) {
    if (V_VT(&v) == VT_DISPATCH) return V_DISPATCH(&v);
    if (V_VT(&v) == (VT_DISPATCH | VT_BYREF) && V_DISPATCHREF(&v) != nullptr) return *V_DISPATCHREF(&v);
    if (V_VT(&v) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(&v) != nullptr) return Objeto(*V_VARIANTREF(&v));
    return nullptr;
  }

  IConnectionPoint* fPoint = nullptr;
  DWORD fCookie = 0;
};

class TFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    TPonte* ponte = new TPonte();
    HRESULT hr = ponte->QueryInterface(riid, out);
    ponte->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++gObjects;
    } else {
      --gObjects;
    }
    return S_OK;
  }
};

TFactory gFactory;

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40];
  int n = StringFromGUID2(guid, text, 40);
  return n > 0 ? std::wstring(text, n - 1) : std::wstring();
}

bool SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

bool RemoveKey(const std::wstring& key) {
  LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return false;
  rc = RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModule = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return gFactory.QueryInterface(riid, ppv);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return gObjects == 0 ? S_OK : S_FALSE; }

HRESULT STDAPICALLTYPE DllRegisterServer() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(gModule, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return SELFREG_E_CLASS;
  std::wstring clsid = GuidText(kClsid);
  std::wstring key = L"CLSID\\" + clsid;
  bool ok = SetValue(key, nullptr, L"Vexa: ponte de eventos para testes") &&
            SetValue(key + L"\\InprocServer32", nullptr, path) &&
            SetValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
            SetValue(key + L"\\ProgID", nullptr, kProgId) && SetValue(std::wstring(kProgId) + L"\\CLSID", nullptr, clsid);
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
  bool ok = RemoveKey(L"CLSID\\" + GuidText(kClsid)) && RemoveKey(kProgId);
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // extern "C"
