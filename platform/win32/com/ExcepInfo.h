// The exception information of IDispatch::Invoke, its texts freed when it
// goes.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace vexa::platform::com {

// An EXCEPINFO, zeroed at first, whose source, description and help file are
// freed when it is destroyed. Not copyable.
class ExcepInfo {
 public:
  ExcepInfo() = default;
  ~ExcepInfo() {
    SysFreeString(e_.bstrSource);
    SysFreeString(e_.bstrDescription);
    SysFreeString(e_.bstrHelpFile);
  }
  ExcepInfo(const ExcepInfo&) = delete;
  ExcepInfo& operator=(const ExcepInfo&) = delete;

  EXCEPINFO* get() { return &e_; }
  EXCEPINFO* operator->() { return &e_; }
  // Forgets its texts without freeing them: what a callee that failed
  // abnormally may have left there is not to be trusted.
  void Abandon() { e_ = EXCEPINFO{}; }
  // Fills in what the callee left to be filled in later.
  void Complete() {
    if (e_.pfnDeferredFillIn != nullptr) {
      e_.pfnDeferredFillIn(&e_);
      e_.pfnDeferredFillIn = nullptr;
    }
  }

 private:
  EXCEPINFO e_{};
};

}  // namespace vexa::platform::com
