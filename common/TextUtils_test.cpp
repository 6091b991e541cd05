/*
 * Checks Format's placeholders, zero padding and missing arguments, Trim on control characters,
 * and locale case folding of accented letters.
 */
#include "common/TextUtils.h"

#include <gtest/gtest.h>

#include "testsupport/TestHost.h"

namespace vexa {
namespace {

TEST(FormatTest, FillsPlaceholdersInOrder) {
  struct Case {
    std::u16string format;
    std::vector<FormatArg> args;
    std::string expected;
  } cases[] = {
      {u"%d,%s", {std::int64_t{5}, std::u16string(u"Transação")}, "5,Transação"},
      {u"%.2d", {std::int64_t{5}}, "05"},
      {u"%.2d", {std::int64_t{30}}, "30"},
      {u"%.2d", {std::int64_t{0}}, "00"},
      {u"%.2d", {std::int64_t{123}}, "123"},
      {u"%d", {std::int64_t{-15}}, "-15"},
      {u"100%% %s", {std::u16string(u"x")}, "100% x"},
      {u"sem %s", {}, "sem "},
  };
  // The format is streamed as the failure message, so a failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(U8(Format(c.format, c.args)), c.expected) << U8(c.format);
}

TEST(TrimTest, RemovesControlCharactersAndBlanks) {
  EXPECT_EQ(Trim(u"\r\n 1 \t"), u"1");
  EXPECT_EQ(Trim(u"   "), u"");
  EXPECT_EQ(Trim(u"a b"), u"a b");
}

TEST(CaseTest, ComparesAccentedLettersWithoutRegardToCase) {
  // Kept alive across the comparisons below, which upper-case through platform::CurrentEnv().
  testing::TestHost host;
  EXPECT_TRUE(SameText(u"TRANSAÇÃO", u"transação"));
  EXPECT_TRUE(ContainsText(u"o último pagamento de R$ 10", u"O ÚLTIMO PAGAMENTO DE"));
  EXPECT_FALSE(ContainsText(u"abc", u"abd"));
  // SameAsciiText folds only ASCII letters, which is enough for an identifier like this one.
  EXPECT_TRUE(SameAsciiText(u"TzorCachedStrings", u"TZORCACHEDSTRINGS"));
}

}  // namespace
}  // namespace vexa
