// The class factory of one class of an in-process server, and
// DllGetClassObject over a table of them.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <span>

#include "platform/win32/com/ComModule.h"

namespace vexa::platform::com {

// A class factory of static lifetime over a creator function. Its
// references either are not counted (the module may unload while a client
// holds it) or keep the module loaded while any is held. LockServer counts
// towards DllCanUnloadNow; aggregation is refused.
class ClassFactory final : public IClassFactory {
 public:
  // Makes a new object of `clsid` and answers its interface `riid`.
  using Creator = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);
  enum class References { Uncounted, KeepModule };

  ClassFactory(const CLSID& clsid, Creator create, References references)
      : clsid_(clsid), create_(create), references_(references) {}

  const CLSID& Clsid() const { return clsid_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (references_ == References::Uncounted) return 2;
    ComModule::Lock();
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    if (references_ == References::Uncounted) return 1;
    ComModule::Unlock();
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create_(clsid_, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ComModule::Lock();
    else
      ComModule::Unlock();
    return S_OK;
  }

 private:
  CLSID clsid_;
  Creator create_;
  References references_;
};

// DllGetClassObject over `factories`: the factory of `clsid` as `riid`;
// CLASS_E_CLASSNOTAVAILABLE for a class none serves.
inline HRESULT GetClassObject(std::span<ClassFactory* const> factories, REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  for (ClassFactory* factory : factories) {
    if (IsEqualCLSID(clsid, factory->Clsid())) return factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// DllCanUnloadNow: S_OK when no object is alive and no lock held (then
// `release`, when given, lets go of what the module keeps for its objects);
// S_FALSE otherwise.
inline HRESULT CanUnloadNow(void (*release)() = nullptr) {
  if (!ComModule::CanUnload()) return S_FALSE;
  if (release != nullptr) release();
  return S_OK;
}

}  // namespace vexa::platform::com
