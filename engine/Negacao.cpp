#include "engine/Negacao.h"

#include "common/TextUtils.h"
#include "receipts/zorTEFVias.h"

namespace vexa {

std::u16string TextoDaNegacao(std::int32_t codigo, const std::u16string& motivo) {
  return Format(u"%d,%s", {std::int64_t{codigo}, motivo});
}

std::optional<Negacao> LerNegacao(const std::u16string& texto) {
  constexpr std::size_t kMaisDigitos = 10;
  const bool negativo = !texto.empty() && texto[0] == u'-';
  const std::size_t inicio = negativo ? 1 : 0;
  std::size_t i = inicio;
  std::int64_t n = 0;
  while (i < texto.size() && texto[i] >= u'0' && texto[i] <= u'9' && i - inicio < kMaisDigitos)
    n = n * 10 + (texto[i++] - u'0');
  if (i == inicio || i >= texto.size() || texto[i] != u',') return std::nullopt;
  // A receipt is never a denial, whatever it starts with (looked at last: it
  // reads the whole text).
  if (ContemVia(texto)) return std::nullopt;
  return Negacao{static_cast<std::int32_t>(negativo ? -n : n), texto.substr(i + 1)};
}

}  // namespace vexa
