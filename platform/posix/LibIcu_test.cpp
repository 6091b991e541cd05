/*
 * Checks that IcuUpperCase applies full case mapping, including twelve "ß" whose 24-unit result
 * outgrows the first 20-unit buffer, and that IcuDefaultLanguage matches the language ICU's own
 * default locale reports.
 */
#include "platform/posix/LibIcu.h"

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace vexa::platform {
namespace {

TEST(LibIcu, UpperCasesWithFullCaseMapping) {
  struct Case {
    std::u16string text, upper;
  } cases[] = {
      {u"", u""},
      {u"transação aprovada", u"TRANSAÇÃO APROVADA"},
      {u"straße", u"STRASSE"},
      // Longer than the first buffer once upper-cased.
      {u"ßßßßßßßßßßßß", u"SSSSSSSSSSSSSSSSSSSSSSSS"},
  };
  for (const Case& c : cases) EXPECT_EQ(IcuUpperCase(c.text), c.upper) << ToUtf8(c.text);
}

TEST(LibIcu, DefaultLanguageIsTheOneIcuChooses) {
  EXPECT_EQ(IcuDefaultLanguage(), icu::Locale::getDefault().getLanguage());
}

}  // namespace
}  // namespace vexa::platform
