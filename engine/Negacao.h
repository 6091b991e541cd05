// The result text of a denied payment, cancellation or reprint: the
// provider's code and reason as "code,reason" (the code in decimal, a minus
// sign when negative). An approval's result is the receipt text instead,
// which always holds a copy ("VIA CLIENTE" or "VIA LOJISTA").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexa {

struct Negacao {
  std::int32_t codigo = 0;
  std::u16string motivo;
};

// The result text of a denial.
std::u16string TextoDaNegacao(std::int32_t codigo, const std::u16string& motivo);

// The denial a result text reads: an optional minus sign, 1 to 10 digits, a
// comma and the reason (any text, possibly empty), in a text that holds no
// copy. std::nullopt for any other text (a receipt).
std::optional<Negacao> LerNegacao(const std::u16string& texto);

}  // namespace vexa
