#include "platform/Text.h"

#include <gtest/gtest.h>

namespace vexa::platform {
namespace {

TEST(TextTest, Utf8RoundTripsIncludingAstralPlane) {
  std::u16string s = u"Transação € 😀";
  EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
  EXPECT_EQ(ToUtf8(u"ç"), "\xc3\xa7");
}

TEST(TextTest, MalformedUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(FromUtf8("a\xff" "b"), u"a\uFFFDb");
  EXPECT_EQ(FromUtf8("\xc3"), u"\uFFFD");
  EXPECT_EQ(FromUtf8("\xe0\x80\x80"), u"\uFFFD\uFFFD\uFFFD");  // overlong
}

TEST(TextTest, Cp1252MapsPortugueseLettersAndTheEuro) {
  EXPECT_EQ(ToCp1252(u"ÇÃõé€"), "\xc7\xc3\xf5\xe9\x80");
  EXPECT_EQ(FromCp1252("\xc7\xc3\xf5\xe9\x80"), u"ÇÃõé€");
  EXPECT_EQ(ToCp1252(u"Ω"), "?");
}

}  // namespace
}  // namespace vexa::platform
