// A Win32 handle closed when it goes out of scope.
#pragma once

#include <windows.h>

namespace vexa::platform {

// Owns one handle (INVALID_HANDLE_VALUE or null: none) and closes it when
// destroyed. Not copyable.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Takes `h`, closing the handle held before.
  void Reset(HANDLE h) {
    Close();
    h_ = h;
  }
  // Closes now; false when CloseHandle reports an error.
  bool Close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h == INVALID_HANDLE_VALUE || h == nullptr || ::CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

}  // namespace vexa::platform
