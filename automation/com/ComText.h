// Small conversions between the portable identifiers and texts and their
// COM forms, shared by the server and its test clients.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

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

}  // namespace vexa::automation::com
