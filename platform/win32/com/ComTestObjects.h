// Test objects of the COM toolkit's tests: an IUnknown that counts its
// references and says when it goes.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace vexa::platform::com::testing {

// An IUnknown whose count the test reads; answers IUnknown only. Sets
// `*gone` when its last reference goes; the test owns it.
class CountedUnknown final : public IUnknown {
 public:
  explicit CountedUnknown(bool* gone = nullptr) : gone_(gone) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = IsEqualGUID(riid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      if (gone_ != nullptr) *gone_ = true;
    }
    return left;
  }
  ULONG refs() const { return refs_; }

 private:
  ULONG refs_ = 1;
  bool* gone_;
};

}  // namespace vexa::platform::com::testing
