// The record of operations in Vexa.dll: zorVexaOperacoes
// (Vexa.zorVexaOperacoes), created on its own and bound with Vincular to a
// control zorVexa of the same apartment, and the items its
// OperacoesInterrompidas hands out (zorOperacaoInterrompidaX, not
// creatable).
#pragma once

#include <windows.h>

namespace vexa::automation::com {

// A new zorVexaOperacoes bound to no control (its members other than
// Vincular fail until it is bound) as `riid` into `*ppv`.
HRESULT CreateOperacoes(REFIID riid, void** ppv);

}  // namespace vexa::automation::com
