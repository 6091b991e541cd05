/*
 * Validates and parses amounts in reais. Parsing counts integer centavos and divides by 100 only
 * at the end, so "10,50" becomes 1050 centavos and then 10.5.
 */
#include "common/ValorEmReais.h"

#include <cmath>
#include <cstdint>

namespace vexa {

namespace {

bool Digito(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ValorEmReaisValido(double valor) {
  // Rounding to the nearest centavo measures how far valor*100 is from a whole number. For 10.555
  // that distance is about 0.5, so it fails.
  const double centavos = std::round(valor * 100.0);
  return std::isfinite(valor) && valor > 0 && valor <= kMaiorValorEmReais &&
         std::fabs(centavos - valor * 100.0) <= 1e-6;
}

std::optional<double> LerValorEmReais(const std::string& texto) {
  constexpr std::size_t kMaisDigitosInteiros = 9;
  std::size_t i = 0;
  std::int64_t inteiros = 0;
  for (; i < texto.size() && Digito(texto[i]); ++i) {
    // A tenth integer digit is rejected before it is added, even when it follows leading zeros:
    // "0000000001" fails.
    if (i >= kMaisDigitosInteiros) return std::nullopt;
    inteiros = inteiros * 10 + (texto[i] - '0');
  }
  if (i == 0) return std::nullopt;
  std::int64_t centavos = 0;
  if (i < texto.size()) {
    if (texto[i] != ',' && texto[i] != '.') return std::nullopt;
    const std::size_t inicio = ++i;
    for (; i < texto.size() && Digito(texto[i]); ++i) {
      if (i - inicio >= 2) return std::nullopt;
      centavos = centavos * 10 + (texto[i] - '0');
    }
    const std::size_t casas = i - inicio;
    if (casas == 0 || i != texto.size()) return std::nullopt;
    // A single decimal is tenths: "0,5" reads 5 and becomes 50 centavos.
    if (casas == 1) centavos *= 10;
  }
  // Nine integer digits and two decimals stay within kMaiorValorEmReais.
  const std::int64_t total = inteiros * 100 + centavos;
  // Only a zero total can reach this test, as in "0,00", because signs are not digits.
  if (total <= 0) return std::nullopt;
  return static_cast<double>(total) / 100.0;
}

}  // namespace vexa
