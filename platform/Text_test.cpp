/*
 * Checks the conversions against exact byte strings. It covers UTF-8 round trips, the replacement
 * of lone surrogates and of malformed UTF-8, and the code page 1252 mapping of Portuguese letters,
 * the euro sign and an unmappable letter.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace vexa::platform {
namespace {

TEST(TextTest, Utf8RoundTripsIncludingAstralPlane) {
  std::u16string s = u"Transação € 😀";
  EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
  EXPECT_EQ(ToUtf8(u"ç"), "\xc3\xa7");
}

TEST(TextTest, Utf16ToUtf8ReplacesLoneSurrogates) {
  struct Caso {
    std::u16string texto;
    std::string esperado;
  };
  const char16_t alta = 0xD83D, baixa = 0xDE00;
  // In the last case two high surrogates come in a row. The first becomes U+FFFD, and the second
  // still pairs with the low surrogate after it.
  const Caso casos[] = {
      {u"", ""},
      {u"C:/Vexa/Log/vexa-chamadas.jsonl", "C:/Vexa/Log/vexa-chamadas.jsonl"},
      {u"€€€", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},  // every unit at its longest
      {std::u16string{alta, baixa}, "\xf0\x9f\x98\x80"},
      {std::u16string{alta}, "\xef\xbf\xbd"},
      {std::u16string{baixa, u'a'}, "\xef\xbf\xbd" "a"},
      {std::u16string{alta, u'a', baixa}, "\xef\xbf\xbd" "a\xef\xbf\xbd"},
      {std::u16string{alta, alta, baixa}, "\xef\xbf\xbd\xf0\x9f\x98\x80"},
  };
  for (const Caso& c : casos) EXPECT_EQ(ToUtf8(c.texto), c.esperado);
}

TEST(TextTest, MalformedUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(FromUtf8("a\xff" "b"), u"a\uFFFDb");
  EXPECT_EQ(FromUtf8("\xc3"), u"\uFFFD");
  // The lead byte decodes to an overlong value, so each of the three bytes is replaced on its own.
  EXPECT_EQ(FromUtf8("\xe0\x80\x80"), u"\uFFFD\uFFFD\uFFFD");  // overlong
}

TEST(TextTest, Cp1252MapsPortugueseLettersAndTheEuro) {
  EXPECT_EQ(ToCp1252(u"ÇÃõé€"), "\xc7\xc3\xf5\xe9\x80");
  EXPECT_EQ(FromCp1252("\xc7\xc3\xf5\xe9\x80"), u"ÇÃõé€");
  EXPECT_EQ(ToCp1252(u"Ω"), "?");
}

}  // namespace
}  // namespace vexa::platform
