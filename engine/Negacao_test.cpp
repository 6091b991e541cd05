/*
 * Checks that LerNegacao reads back every text TextoDaNegacao writes, and rejects any text that is
 * not a denial or that holds a receipt copy.
 */
#include "engine/Negacao.h"

#include <gtest/gtest.h>

#include <limits>

namespace vexa {
namespace {

TEST(NegacaoTest, ReadsWhatTheEngineWrites) {
  // The int32 extremes reach ten digits, the most LerNegacao reads; for min that is '-' followed
  // by 2147483648.
  const std::int32_t codigos[] = {0, 6, 9, -1, 12345, std::numeric_limits<std::int32_t>::max(),
                                  std::numeric_limits<std::int32_t>::min()};
  // Only the first comma ends the code, so a reason with commas and line breaks must come back
  // whole.
  const std::u16string motivos[] = {u"", u"Negada", u"Saldo insuficiente, tente outro cartão", u"1,2\r\n3"};
  for (std::int32_t codigo : codigos) {
    for (const std::u16string& motivo : motivos) {
      const std::u16string texto = TextoDaNegacao(codigo, motivo);
      const std::optional<Negacao> lida = LerNegacao(texto);
      ASSERT_TRUE(lida.has_value()) << codigo;
      EXPECT_EQ(lida->codigo, codigo);
      EXPECT_EQ(lida->motivo, motivo);
    }
  }
  EXPECT_EQ(TextoDaNegacao(-7, u"x"), u"-7,x");
}

TEST(NegacaoTest, AnyOtherTextIsNotADenial) {
  // With eleven digits the scan stops before the comma, and reasons naming a copy in either letter
  // case count as receipts.
  const std::u16string textos[] = {
      u"",
      u",motivo",
      u"-,motivo",
      u"6",
      u"6;motivo",
      u" 6,motivo",
      u"a6,motivo",
      u"12345678901,onze digitos",
      u"6,negada mas com VIA CLIENTE",
      u"1,via lojista",
      u"LOJA\r\nVIA CLIENTE\r\nCONTROLE=12345678901\r\n",
  };
  for (const std::u16string& t : textos) EXPECT_FALSE(LerNegacao(t).has_value());
}

}  // namespace
}  // namespace vexa
