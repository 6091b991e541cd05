// The control zorVexa (Vexa.zorVexa) of Vexa.dll.
#pragma once

#include <windows.h>

namespace vexa::automation::com {

// A new control (a new engine with its companions) as `riid` into `*ppv`.
// A failed creation shows its message in a message box, publishes its error
// information, leaves `*ppv` null and answers E_UNEXPECTED.
HRESULT CreateControl(REFIID riid, void** ppv);

}  // namespace vexa::automation::com
