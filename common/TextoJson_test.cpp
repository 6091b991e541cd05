/*
 * Checks that both TextoJson overloads build the same quoted, escaped literal for each case, lone
 * surrogates included, and that appending keeps what the string already holds.
 */
#include "common/TextoJson.h"

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace vexa {
namespace {

TEST(TextoJsonTest, EscapesWhatJsonNeedsAndKeepsTheRestAsUtf8) {
  struct Caso {
    std::u16string texto;
    std::string esperado;
  };
  // The expected values are UTF-8 bytes. "\xAD" "da" is split into two literals so that the hex
  // escape does not swallow the letters d and a.
  const Caso casos[] = {
      {u"", "\"\""},
      {u"APROVADA 123", "\"APROVADA 123\""},
      {u"a\"b\\c", "\"a\\\"b\\\\c\""},
      {u"l1\nl2\r\tx", "\"l1\\nl2\\r\\tx\""},
      {u"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {u"Operação não concluída", "\"Opera\xC3\xA7\xC3\xA3o n\xC3\xA3o conclu\xC3\xAD" "da\""},
      {u"\u20AC \U0001F4B3", "\"\xE2\x82\xAC \xF0\x9F\x92\xB3\""},
      // A lone surrogate is replaced, as everywhere Vexa writes UTF-8.
      {std::u16string(1, char16_t(0xD800)) + u"x", "\"\xEF\xBF\xBDx\""},
      {std::u16string(1, char16_t(0xDC00)), "\"\xEF\xBF\xBD\""},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(TextoJson(c.texto), c.esperado);
    // The UTF-8 form of the same text gives the same literal.
    EXPECT_EQ(TextoJson(platform::ToUtf8(c.texto)), c.esperado);
  }
}

TEST(TextoJsonTest, AppendsAfterWhatIsAlreadyThere) {
  std::string linha = "{\"a\":";
  // The literal starts right after the existing "{\"a\":", and the quote inside x"y is escaped.
  AcrescentarTextoJson(linha, u"x\"y");
  linha += ",\"b\":";
  // std::string_view selects the overload that copies bytes as they are.
  AcrescentarTextoJson(linha, std::string_view("z"));
  EXPECT_EQ(linha, "{\"a\":\"x\\\"y\",\"b\":\"z\"");
}

}  // namespace
}  // namespace vexa
