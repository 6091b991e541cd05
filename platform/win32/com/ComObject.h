// The base of a heap COM object: IUnknown from a table of its interfaces,
// an atomic reference count, and the module's object count.
//
//   class TThing : public ComObject<Iface<IThing, IThing, IDispatch>, Iface<ISupportErrorInfo>> {...};
//
// Each row of the table is an interface the object derives from and the
// identities QueryInterface answers it for; IUnknown is the first row's
// interface. A class adds identities that depend on its state by
// overriding QueryMore.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <new>
#include <utility>

#include "platform/win32/com/ComModule.h"

namespace vexa::platform::com {

// A row: the interface `Itf`, answered for the identity of each of `Ids`
// (no Ids: for `Itf`'s own).
template <class Itf, class... Ids>
struct Iface {
  using Type = Itf;
  static bool Answers(REFIID riid) { return (IsEqualGUID(riid, __uuidof(Ids)) || ...); }
};
template <class Itf>
struct Iface<Itf> {
  using Type = Itf;
  static bool Answers(REFIID riid) { return IsEqualGUID(riid, __uuidof(Itf)); }
};
// A row the table answers for no identity: an interface the object derives
// from but hands out only through QueryMore.
template <class Itf>
struct HiddenIface {
  using Type = Itf;
  static bool Answers(REFIID) { return false; }
};

template <class... Rows>
class ComObject : public Rows::Type... {
 public:
  ComObject() { ComModule::ObjectCreated(); }
  virtual ~ComObject() { ComModule::ObjectDestroyed(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = Find(riid);
    if (*ppv == nullptr) return E_NOINTERFACE;
    ++refs_;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) Destroy();
    return left;
  }

  // The object as IUnknown (its first row's interface; no reference added).
  IUnknown* Unknown() { return static_cast<First*>(this); }

 protected:
  // An interface the table does not answer (no reference added), or null.
  virtual void* QueryMore(REFIID) { return nullptr; }
  // Runs when the last reference goes.
  virtual void Destroy() { delete this; }

 private:
  template <class Row, class...>
  struct FirstOf {
    using Type = typename Row::Type;
  };
  using First = typename FirstOf<Rows...>::Type;

  void* Find(REFIID riid) {
    if (IsEqualGUID(riid, IID_IUnknown)) return static_cast<First*>(this);
    void* found = nullptr;
    ((found == nullptr && Rows::Answers(riid) ? (found = static_cast<typename Rows::Type*>(this)) : nullptr), ...);
    return found != nullptr ? found : QueryMore(riid);
  }

  std::atomic<ULONG> refs_{1};
};

// Makes a `T` with `args`, answers its interface `riid` in `*ppv` and drops
// the creator's reference (the object goes when the query fails).
template <class T, class... Args>
HRESULT CreateComObject(REFIID riid, void** ppv, Args&&... args) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (object == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace vexa::platform::com
