// Amounts in reais as a POS gives them: greater than zero, whole centavos
// (at most 2 decimals), at most R$ 999.999.999,99.
#pragma once

#include <optional>
#include <string>

namespace vexa {

// The largest amount accepted.
inline constexpr double kMaiorValorEmReais = 999999999.99;

// True when `valor` is finite, greater than zero, at most kMaiorValorEmReais
// and a whole number of centavos (within 1e-6 of a centavo, the binary
// representation's error).
bool ValorEmReaisValido(double valor);

// An amount typed as text: digits (at most 9), then optionally one decimal
// separator (comma or point) followed by one or two digits: "10,50",
// "10.50", "10", "0,5"; greater than zero. std::nullopt for anything else.
// What it reads is the exact number of centavos over 100.
std::optional<double> LerValorEmReais(const std::string& texto);

}  // namespace vexa
