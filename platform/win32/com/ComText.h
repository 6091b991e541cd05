// Small conversions between texts and their COM forms, the system's message
// texts and the thread's error information, shared by the servers, the
// provider client and their test clients.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/SystemMessage.h"
#include "platform/win32/com/ComRef.h"

namespace vexa::platform::com {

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

// The system's message texts (platform/win32/SystemMessage.h).
using vexa::platform::SystemMessageText;

// Makes the thread's error information (what a caller's GetErrorInfo and
// script hosts' Err object read): the interface, the source and the
// description, and the help file and context when a help file is given.
// Nothing is set when the record cannot be made.
inline void SetComErrorInfo(REFGUID iid, std::u16string_view source, std::u16string_view description,
                            std::optional<std::u16string_view> helpFile = std::nullopt,
                            DWORD helpContext = 0) {
  ComRef<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.Put()))) return;
  // The setters take NUL-terminated texts.
  auto text = [](std::u16string_view s) { return std::wstring(s.begin(), s.end()); };
  std::wstring sourceText = text(source), descriptionText = text(description);
  create->SetGUID(iid);
  create->SetSource(sourceText.data());
  create->SetDescription(descriptionText.data());
  if (helpFile) {
    std::wstring helpFileText = text(*helpFile);
    create->SetHelpFile(helpFileText.data());
    create->SetHelpContext(helpContext);
  }
  if (ComRef<IErrorInfo> info = create.As<IErrorInfo>(IID_IErrorInfo)) SetErrorInfo(0, info.get());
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

}  // namespace vexa::platform::com
