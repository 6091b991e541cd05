// The control zorVexa (Vexa.zorVexa) of Vexa.dll.
#pragma once

#include <windows.h>

#include <memory>

#include <vexa/vexa.h>

namespace vexa::automation::com {

// A new control (a new engine with its companions) as `riid` into `*ppv`.
// A failed creation shows its message in a message box, publishes its error
// information, leaves `*ppv` null and answers E_UNEXPECTED.
HRESULT CreateControl(REFIID riid, void** ppv);

// Answered by QueryInterface of a control of this library, in its own
// apartment only (it is in no type library and has no proxy): the portable
// control, for the objects of this library that bind to it.
// {FDC3464F-D4E9-4217-A261-6F15311E7CE9}
inline constexpr GUID IID_IVexaControleInterno = {
    0xfdc3464f, 0xd4e9, 0x4217, {0xa2, 0x61, 0x6f, 0x15, 0x31, 0x1e, 0x7c, 0xe9}};
class IVexaControleInterno : public IUnknown {
 public:
  virtual std::shared_ptr<IzorVexaControl> Controle() = 0;
};

}  // namespace vexa::automation::com
