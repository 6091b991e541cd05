// Small conversions between the portable identifiers and texts and their
// COM forms, shared by the server and its test clients.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <new>
#include <string>
#include <string_view>

#include "automation/VexaIds.h"

namespace vexa::automation::com {

// GUID from the platform-neutral identifier.
inline GUID ToGuid(const TGuid& g) {
  GUID out;
  out.Data1 = g.Data1;
  out.Data2 = g.Data2;
  out.Data3 = g.Data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.Data4[i];
  return out;
}

// The text of `b` (empty for null); frees `b`.
inline std::wstring TakeBstr(BSTR b) {
  std::wstring s = b != nullptr ? std::wstring(b, SysStringLen(b)) : std::wstring();
  SysFreeString(b);
  return s;
}

// A BSTR argument for one call: a copy of the text, freed when it goes.
// Throws std::bad_alloc when the copy cannot be made.
class TBstrArg {
 public:
  explicit TBstrArg(std::wstring_view text) : fText(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (fText == nullptr) throw std::bad_alloc();
  }
  explicit TBstrArg(std::u16string_view text)
      : TBstrArg(std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size())) {}
  ~TBstrArg() { SysFreeString(fText); }
  TBstrArg(const TBstrArg&) = delete;
  TBstrArg& operator=(const TBstrArg&) = delete;
  operator BSTR() const { return fText; }

 private:
  BSTR fText;
};

}  // namespace vexa::automation::com
