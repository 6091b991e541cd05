// What an operation handed back, as vexa-pos shows it.
#pragma once

#include <array>
#include <string>

#include "common/TextUtils.h"
#include "tools/vexa-pos/Sessao.h"

namespace vexa::pos {

// Prints a result text on standard output: the receipt (kSaidaOk) or the
// denial (kSaidaNegada; LerNegacao, engine/Negacao.h), with the verdict on
// standard error.
int MostrarResultado(const std::u16string& texto);

// Bandeira, DataHora, Valor and NumeroControle of a copy, in this order.
template <class Retorno>
std::array<std::string, 4> CamposDaVia(Sessao& s, Retorno& r) {
  std::u16string campos[4];
  s.Checar(r.get_Bandeira(campos[0]));
  s.Checar(r.get_DataHora(campos[1]));
  s.Checar(r.get_Valor(campos[2]));
  s.Checar(r.get_NumeroControle(campos[3]));
  return {U8(campos[0]), U8(campos[1]), U8(campos[2]), U8(campos[3])};
}

// "crédito", "débito" or "crediário".
const char* NomePagamento(automation::TPagamento p);

}  // namespace vexa::pos
