// Small conversions between the portable identifiers and texts and their
// COM forms, and the system's message texts, shared by the server and its
// test clients.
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

// The text of `text` (empty for null); `text` stays the caller's.
inline std::u16string FromBstr(BSTR text) {
  if (text == nullptr) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

// A new BSTR holding `text`, which the caller frees; null when out of memory.
inline BSTR NewBstr(std::u16string_view text) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

// The text of `b` (empty for null); frees `b`.
inline std::wstring TakeBstr(BSTR b) {
  std::wstring s = b != nullptr ? std::wstring(b, SysStringLen(b)) : std::wstring();
  SysFreeString(b);
  return s;
}

// The system's message table text of `code` without its line end (trailing
// CR, LF and blanks); empty when the system has none.
inline std::u16string SystemMessageText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  if (n > 0 && buffer != nullptr) text.assign(reinterpret_cast<const char16_t*>(buffer), n);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  return text;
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
