/*
 * Table tests for the text parser's accepted forms and its rejections (signs, blanks, exponents,
 * extra digits), and for the numeric check's range, whole-centavo and non-finite cases.
 */
#include "common/ValorEmReais.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vexa {
namespace {

TEST(ValorEmReaisTest, ReadsCommaOrPointWithUpToTwoDecimals) {
  struct Caso {
    const char* texto;
    std::optional<double> valor;
  };
  const Caso casos[] = {
      {"10,50", 10.50},       {"10.50", 10.50},     {"10", 10.0},         {"0,5", 0.5},
      {"0,01", 0.01},         {"007", 7.0},         {"999999999,99", 999999999.99},
      {"", std::nullopt},     {"0", std::nullopt},  {"0,00", std::nullopt}, {"-1", std::nullopt},
      {"+1", std::nullopt},   {",5", std::nullopt}, {"1,", std::nullopt},   {"1,234", std::nullopt},
      {"1,2,3", std::nullopt}, {"1 ", std::nullopt}, {" 1", std::nullopt},  {"1e3", std::nullopt},
      {"1000000000", std::nullopt}, {"0000000001", std::nullopt}, {"R$ 10", std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    // Comparing optionals checks both presence and value. 10.50 parses as 1050/100.0, and
    // correctly rounded division gives the same double as the literal.
    EXPECT_EQ(LerValorEmReais(c.texto), c.valor);
  }
}

TEST(ValorEmReaisTest, ANumberMustBeWholeCentavosInRange) {
  struct Caso {
    double valor;
    bool valido;
  };
  // 0.1 + 0.2 passes within the 1e-6 tolerance. 0.001 and 10.555 hold fractions of a centavo and
  // fail.
  const Caso casos[] = {
      {0.01, true},
      {10.5, true},
      {0.1 + 0.2, true},  // 0.30000000000000004: a binary representation of 0,30
      {999999999.99, true},
      {0, false},
      {-1, false},
      {0.001, false},
      {10.555, false},
      {1000000000, false},
      {std::numeric_limits<double>::infinity(), false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.valor);
    EXPECT_EQ(ValorEmReaisValido(c.valor), c.valido);
  }
}

}  // namespace
}  // namespace vexa
