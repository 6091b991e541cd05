// Automation dates in the general form.
#include "automation/DataHoraTexto.h"

#include <gtest/gtest.h>

#include <limits>

#include "automation/AutomationError.h"
#include "common/TextUtils.h"

namespace vexa::automation {
namespace {

// 01/01/2020 counted from 30/12/1899.
constexpr double k2020 = 43831.0;
// A double, so 1 / kMsDia is the fraction of a day that one millisecond makes.
constexpr double kMsDia = 86400000.0;

// Default regional formats; the table's expected texts show them as day/month/four-digit year with
// '/' and hours:minutes:seconds with ':'.
platform::RegionalFormats Brasil() { return {}; }

// '/' and ':' in the patterns are replaced by these separators, so "yyyy/mm/dd" with '-' prints
// dashes.
platform::RegionalFormats Formatos(char16_t sepData, char16_t sepHora, std::u16string data, std::u16string hora) {
  platform::RegionalFormats f;
  f.dateSeparator = sepData;
  f.timeSeparator = sepHora;
  f.shortDateFormat = std::move(data);
  f.longTimeFormat = std::move(hora);
  return f;
}

// Worked values: 86399999.6 ms rounds to 86400000, a whole day, so the time is zero and only the
// next date prints. -1.25 gives -108000000 ms; the division truncates to day -1, and the remainder
// of the absolute value is 21600000 ms, or 06:00:00.
TEST(FormatarDataHoraGeral, Table) {
  struct Case {
    const char* name;
    double value;
    platform::RegionalFormats formats;
    std::string expected;
  } cases[] = {
      {"exact midnight shows no time", k2020, Brasil(), "01/01/2020"},
      {"noon", k2020 + 0.5, Brasil(), "01/01/2020 12:00:00"},
      {"time of day", k2020 + (10 * 3600 + 15 * 60 + 30) / 86400.0, Brasil(), "01/01/2020 10:15:30"},
      {"one millisecond after midnight is not midnight", k2020 + 1 / kMsDia, Brasil(), "01/01/2020 00:00:00"},
      {"last millisecond of the day", k2020 + 86399999.0 / kMsDia, Brasil(), "01/01/2020 23:59:59"},
      {"rounds to the millisecond, into the next day", k2020 + 86399999.6 / kMsDia, Brasil(), "02/01/2020"},
      {"day zero", 0.0, Brasil(), "30/12/1899"},
      {"before day zero the fraction counts forward", -1.25, Brasil(), "29/12/1899 06:00:00"},
      {"leap day", 43890.75, Brasil(), "29/02/2020 18:00:00"},
      {"first representable day", -657434.0, Brasil(), "01/01/0100"},
      {"last representable day", 2958465.5, Brasil(), "31/12/9999 12:00:00"},
      {"ISO-like with other separators", k2020 + 0.5, Formatos(u'-', u'.', u"yyyy/mm/dd", u"hh:nn:ss"),
       "2020-01-01 12.00.00"},
      {"short fields", 43834.0 + (9 * 3600 + 5 * 60) / 86400.0, Formatos(u'/', u':', u"m/d/yy", u"h:nn"),
       "1/4/20 9:05"},
      {"milliseconds", k2020 + 1234.0 / kMsDia, Formatos(u'/', u':', u"dd/mm/yyyy", u"hh:nn:ss.zzz"),
       "01/01/2020 00:00:01.234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U8(FormatarDataHoraGeral(c.value, c.formats)), c.expected) << c.name;
  }
}

// The range test is written as a negation, so NaN, which fails both comparisons, is refused as
// well. Infinity and 1e300 fail the upper bound, and -657435 is one day before the first. 2958467
// equals kUltimoDia + 1, which the strict bound excludes.
TEST(FormatarDataHoraGeral, ValuesThatAreNoDateAreRefused) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -657435.0,
                   2958467.0, 1e300}) {
    try {
      FormatarDataHoraGeral(v, Brasil());
      ADD_FAILURE() << "accepted " << v;
    } catch (const EzorAutomacaoException& e) {
      EXPECT_EQ(U8(e.Message()), "A data e hora da autorização recebida do provedor é inválida.");
    }
  }
}

}  // namespace
}  // namespace vexa::automation
