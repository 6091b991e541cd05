// IDispatch served from type information: the type library a module embeds
// (loaded on first use, with the vtable views of its dual interfaces
// cached), and GetIDsOfNames/Invoke through an ITypeInfo.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/com/ComModule.h"
#include "platform/win32/com/ComRef.h"
#include "platform/win32/com/ComRegistration.h"

namespace vexa::platform::com {

// The type library resource `resource` of this module and the vtable views
// of its dual interfaces, loaded on first use and kept until Release.
// Threads: safe; the lock is held while the library loads and never while a
// caller's code runs.
class ModuleTypeLib {
 public:
  explicit ModuleTypeLib(int resource) : resource_(resource) {}
  ModuleTypeLib(const ModuleTypeLib&) = delete;
  ModuleTypeLib& operator=(const ModuleTypeLib&) = delete;

  // The library itself (a new reference), or null when it cannot be loaded.
  ComRef<ITypeLib> Library() {
    AcquireSRWLockExclusive(&lock_);
    Load();
    ComRef<ITypeLib> lib = ComRef<ITypeLib>::Share(lib_);
    ReleaseSRWLockExclusive(&lock_);
    return lib;
  }

  // The type information of `guid` (AddRef'd into `*info`).
  HRESULT TypeInfo(const GUID& guid, ITypeInfo** info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    AcquireSRWLockExclusive(&lock_);
    HRESULT hr = Load();
    if (SUCCEEDED(hr)) hr = lib_->GetTypeInfoOfGuid(guid, info);
    ReleaseSRWLockExclusive(&lock_);
    return hr;
  }

  // The vtable view of the dual interface `iid` (what DispInvoke calls
  // through): `*info` is borrowed, valid until Release.
  HRESULT VtableTypeInfo(const IID& iid, ITypeInfo** info) {
    AcquireSRWLockShared(&lock_);
    *info = Cached(iid);
    ReleaseSRWLockShared(&lock_);
    if (*info != nullptr) return S_OK;

    ComRef<ITypeInfo> dispatch;
    HRESULT hr = TypeInfo(iid, dispatch.Put());
    if (FAILED(hr)) return hr;
    ComRef<ITypeInfo> vtable;
    HREFTYPE ref = 0;
    hr = dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref);
    if (SUCCEEDED(hr)) hr = dispatch->GetRefTypeInfo(ref, vtable.Put());
    if (FAILED(hr)) return hr;

    AcquireSRWLockExclusive(&lock_);
    *info = Cached(iid);
    if (*info == nullptr) {  // else another thread cached it first
      vtables_.emplace_back(iid, vtable.get());
      *info = vtable.Detach();
    }
    ReleaseSRWLockExclusive(&lock_);
    return S_OK;
  }

  // Lets go of the library and the cached type information (they load again
  // on next use); called when the module may unload.
  void Release() {
    AcquireSRWLockExclusive(&lock_);
    for (const auto& [iid, info] : vtables_) info->Release();
    vtables_.clear();
    if (lib_ != nullptr) lib_->Release();
    lib_ = nullptr;
    ReleaseSRWLockExclusive(&lock_);
  }

 private:
  // Under the exclusive lock.
  HRESULT Load() {
    if (lib_ != nullptr) return S_OK;
    const std::wstring file = ModulePath(ComModule::Handle());
    if (file.empty()) return E_UNEXPECTED;
    const std::wstring path = resource_ == 1 ? file : file + L"\\" + std::to_wstring(resource_);
    return LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib_);
  }
  // Under the lock, shared or exclusive.
  ITypeInfo* Cached(const IID& iid) const {
    for (const auto& [cached, info] : vtables_) {
      if (IsEqualGUID(cached, iid)) return info;
    }
    return nullptr;
  }

  int resource_;
  SRWLOCK lock_ = SRWLOCK_INIT;
  ITypeLib* lib_ = nullptr;
  // Owned references, released by Release only: a static object must not
  // call into other modules while the process exits.
  std::vector<std::pair<IID, ITypeInfo*>> vtables_;
};

// IDispatch::GetIDsOfNames of an object whose dual interface `vtable`
// describes.
inline HRESULT GetIDsOfNamesFrom(ITypeInfo* vtable, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return DispGetIDsOfNames(vtable, names, count, ids);
}

// IDispatch::Invoke on `object`, the dual interface `vtable` describes.
inline HRESULT InvokeFrom(void* object, ITypeInfo* vtable, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return DispInvoke(object, vtable, id, flags, params, result, exception, argError);
}

}  // namespace vexa::platform::com
