/*
 * Prints an operation's result text and turns it into the exit code, and gives the display name of
 * a payment kind.
 */
#include "tools/vexa-pos/Resultado.h"

#include <cstdio>

#include "engine/Negacao.h"
#include "tools/vexa-pos/Saida.h"
#include "tools/vexa-pos/Texto.h"

namespace vexa::pos {

using namespace automation;

int MostrarResultado(const std::u16string& texto) {
  std::string s = ParaTerminal(texto);
  std::fwrite(s.data(), 1, s.size(), stdout);
  // Adds a final newline only when the text lacks one.
  if (!s.empty() && s.back() != '\n') std::fputc('\n', stdout);
  if (LerNegacao(texto)) {
    std::fprintf(stderr, "Operação negada.\n");
    return kSaidaNegada;
  }
  std::fprintf(stderr, "Operação aprovada.\n");
  return kSaidaOk;
}

const char* NomePagamento(TPagamento p) {
  switch (p) {
    case pgDebito: return "débito";
    case pgCrediario: return "crediário";
    // Any value not listed, credit included, is named "crédito".
    default: return "crédito";
  }
}

}  // namespace vexa::pos
