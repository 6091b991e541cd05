/*
 * Copies a CR LF receipt line by line and inserts the homologation line after each CONTROLE= line,
 * unless the mark already appears.
 */
#include "simulator/ReciboDeHomologacao.h"

namespace vexa::sim {

std::u16string MarcarReciboDeHomologacao(const std::u16string& cupom) {
  const std::u16string marca = kLinhaDeHomologacao;
  if (cupom.find(marca) != std::u16string::npos) return cupom;
  std::u16string out;
  size_t inicio = 0;
  // The <= lets a trailing CR LF yield an empty last line, so "A\r\n" keeps its final separator.
  while (inicio <= cupom.size()) {
    size_t fim = cupom.find(u"\r\n", inicio);
    const bool ultima = fim == std::u16string::npos;
    if (ultima) fim = cupom.size();
    const std::u16string linha = cupom.substr(inicio, fim - inicio);
    out += linha;
    if (linha.rfind(u"CONTROLE=", 0) == 0) out += u"\r\n" + marca;
    if (ultima) break;
    out += u"\r\n";
    inicio = fim + 2;
  }
  return out;
}

}  // namespace vexa::sim
