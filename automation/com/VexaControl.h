// The control zorVexa (Vexa.zorVexa) of Vexa.dll.
#pragma once

#include <windows.h>

namespace vexa::automation::com {

// A new control (a new engine with its companions) as `riid` into `*ppv`.
// A failed creation publishes its error information and leaves `*ppv` null.
HRESULT CreateControl(REFIID riid, void** ppv);

}  // namespace vexa::automation::com
