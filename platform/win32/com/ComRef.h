// A counted COM reference: releases the interface it holds when it goes.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace vexa::platform::com {

// Holds one reference to `T` (or none). Copying adds a reference, moving
// hands it over, destruction and Reset release it. Not thread-safe itself;
// the interface's own count is.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(std::nullptr_t) {}
  ~ComRef() { Reset(); }
  ComRef(const ComRef& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Takes over the reference the caller holds on `p` (no AddRef).
  static ComRef Adopt(T* p) {
    ComRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own to `p` (null: none).
  static ComRef Share(T* p) {
    if (p != nullptr) p->AddRef();
    return Adopt(p);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // The slot of an out parameter: what was held is released first.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // Hands the reference to the caller, who releases it.
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  // The interface `iid` of the object held, as `U`; null when the object
  // lacks it (or nothing is held).
  template <class U>
  ComRef<U> As(REFIID iid) const {
    ComRef<U> out;
    if (p_ != nullptr && FAILED(p_->QueryInterface(iid, out.PutVoid()))) out.Reset();
    return out;
  }
  template <class U>
  ComRef<U> As() const {
    return As<U>(__uuidof(U));
  }

  // A new reference for an out parameter `*out` (null when nothing is held).
  void CopyTo(T** out) const {
    *out = p_;
    if (p_ != nullptr) p_->AddRef();
  }

 private:
  T* p_ = nullptr;
};

}  // namespace vexa::platform::com
