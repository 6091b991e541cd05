/*
 * Hides secrets in text in two passes: Aplicar first swaps each known secret for its masked form,
 * then sends the result through OcultarNumerosDeCartao, so card numbers are hidden even when they
 * were never given to Conhecer.
 */
#include "tools/vexa-servidor/Ocultacao.h"

#include <algorithm>

#include "common/Mascara.h"
#include "common/TextUtils.h"

namespace vexa::servidor {

std::string OcultarNumerosDeCartao(const std::string& texto) {
  std::string r = texto;
  std::size_t i = 0;
  while (i < r.size()) {
    if (r[i] < '0' || r[i] > '9') {
      ++i;
      continue;
    }
    std::size_t fim = i;
    while (fim < r.size() && r[fim] >= '0' && r[fim] <= '9') ++fim;
    const std::size_t n = fim - i;
    // A run of 16 digits becomes 12 asterisks followed by its last 4 digits; runs of 12 or 20
    // digits are left as they are.
    if (n >= 13 && n <= 19) std::fill(r.begin() + static_cast<std::ptrdiff_t>(i), r.begin() + static_cast<std::ptrdiff_t>(fim - 4), '*');
    i = fim;
  }
  return r;
}

void Ocultador::Conhecer(const std::string& segredo) {
  if (segredo.size() >= 4 && std::find(segredos_.begin(), segredos_.end(), segredo) == segredos_.end())
    segredos_.push_back(segredo);
}

std::string Ocultador::Aplicar(const std::string& texto) const {
  std::string r = texto;
  for (const std::string& s : segredos_) {
    const std::string m = U8(MascararSegredo(U16(s)));
    // The next search starts after the inserted mask, so a mask that still contains the secret is
    // not matched again.
    for (std::size_t p = r.find(s); p != std::string::npos; p = r.find(s, p + m.size())) r.replace(p, s.size(), m);
  }
  return OcultarNumerosDeCartao(r);
}

}  // namespace vexa::servidor
