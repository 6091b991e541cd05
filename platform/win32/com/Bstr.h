// A BSTR freed when it goes.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace vexa::platform::com {

// Owns one BSTR (null: the empty text). Not copyable.
class Bstr {
 public:
  Bstr() = default;
  // A copy of `text`; throws std::bad_alloc when it cannot be made.
  explicit Bstr(std::u16string_view text)
      : b_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {
    if (b_ == nullptr) throw std::bad_alloc();
  }
  explicit Bstr(std::wstring_view text)
      : Bstr(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size())) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }

  // Takes over `b`, which the caller no longer frees.
  static Bstr Adopt(BSTR b) {
    Bstr out;
    out.b_ = b;
    return out;
  }

  BSTR get() const { return b_; }
  // The slot of an out parameter: what was held is freed first.
  BSTR* Put() {
    Reset();
    return &b_;
  }
  // The slot itself, for a callee that may replace the text it holds
  // (freeing the one it replaces): a BSTR passed by reference.
  BSTR* Slot() { return &b_; }
  // Hands the BSTR to the caller, who frees it (or abandons it).
  BSTR Detach() { return std::exchange(b_, nullptr); }
  void Reset() { SysFreeString(std::exchange(b_, nullptr)); }

  UINT size() const { return SysStringLen(b_); }
  std::u16string Text() const {
    return b_ != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(b_), size()) : std::u16string();
  }
  std::wstring WText() const { return std::wstring(b_ != nullptr ? b_ : L"", size()); }

 private:
  BSTR b_ = nullptr;
};

}  // namespace vexa::platform::com
