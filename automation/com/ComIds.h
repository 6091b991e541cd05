// The library's platform-neutral identifiers in their COM form, and the COM
// toolkit (platform/win32/com) as the binding and its test clients name it.
#pragma once

#include <windows.h>

#include <string>

#include "vexa/VexaIds.h"
#include "platform/win32/com/Bstr.h"
#include "platform/win32/com/ComRef.h"
#include "platform/win32/com/ComRegistration.h"
#include "platform/win32/com/ComText.h"
#include "platform/win32/com/ExcepInfo.h"
#include "platform/win32/com/Variant.h"

namespace vexa::automation::com {

using platform::com::Bstr;
using platform::com::ComRef;
using platform::com::ExcepInfo;
using platform::com::FromBstr;
using platform::com::GuidText;
using platform::com::kModuleSysKind;
using platform::com::ModulePath;
using platform::com::NewBstr;
using platform::com::SetComErrorInfo;
using platform::com::SystemMessageText;
using platform::com::TakeBstr;
using platform::com::TBstrArg;
using platform::com::TClassesRoot;
using platform::com::Variant;

// GUID from the platform-neutral identifier.
inline GUID ToGuid(const TGuid& g) {
  GUID out;
  out.Data1 = g.Data1;
  out.Data2 = g.Data2;
  out.Data3 = g.Data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.Data4[i];
  return out;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
inline std::wstring GuidText(const TGuid& guid) { return GuidText(ToGuid(guid)); }

}  // namespace vexa::automation::com
