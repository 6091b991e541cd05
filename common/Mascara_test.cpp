/*
 * Table-driven checks of MascararSegredo at its length thresholds, with and without mostrarFinal,
 * and with non-ASCII text.
 */
#include "common/Mascara.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(MascaraTest, KeepsAtMostTheLastFourCharacters) {
  struct Caso {
    std::u16string segredo;
    bool mostrarFinal;
    std::u16string esperado;
  };
  const Caso casos[] = {
      {u"", true, u""},
      {u"", false, u""},
      {u"1", true, u"*"},
      {u"1234", true, u"****"},
      {u"12345678", true, u"********"},
      {u"123456789", true, u"*****6789"},
      {u"4111111111111111", true, u"************1111"},
      {u"4111111111111111", false, u"****************"},
      {u"123", false, u"***"},
      // Characters, not bytes: a letter outside ASCII counts once and is
      // never cut in half.
      {u"chave-de-acesso-é", true, u"*************so-é"},
      {u"ééééééééé", true, u"*****éééé"},
  };
  for (const Caso& c : casos) EXPECT_EQ(MascararSegredo(c.segredo, c.mostrarFinal), c.esperado);
}

TEST(MascaraTest, ALongKeyShowsOnlyItsLastFour) {
  // 44 units in all: the 40 leading ones become stars and only "WXYZ" stays.
  const std::u16string chave(40, u'k');
  const std::u16string m = MascararSegredo(chave + u"WXYZ");
  EXPECT_EQ(m, std::u16string(40, u'*') + u"WXYZ");
}

}  // namespace
}  // namespace vexa
