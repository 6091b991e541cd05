// A VARIANT cleared when it goes.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace vexa::platform::com {

// Owns one VARIANT (VT_EMPTY at first) and clears it when destroyed. Not
// copyable.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  VARIANT& operator*() { return v_; }
  VARIANT* operator->() { return &v_; }
  // The slot of an out parameter: what was held is cleared first.
  VARIANT* Put() {
    Clear();
    return &v_;
  }
  void Clear() {
    VariantClear(&v_);
    VariantInit(&v_);
  }
  // Hands the value to the caller, who clears it; this one is left empty.
  VARIANT Detach() {
    VARIANT out = v_;
    VariantInit(&v_);
    return out;
  }

 private:
  VARIANT v_;
};

}  // namespace vexa::platform::com
