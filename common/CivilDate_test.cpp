#include "common/CivilDate.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(CivilDateTest, KnownDaysBothWays) {
  struct Case {
    int year, month, day;
    std::int64_t days;
  } const cases[] = {
      {1970, 1, 1, 0},        {1969, 12, 31, -1},      {1899, 12, 30, -25569},
      {2000, 2, 29, 11016},   {2000, 3, 1, 11017},     {1900, 3, 1, -25508},
      {100, 1, 1, -683003},   {9999, 12, 31, 2932896}, {2026, 12, 13, 20800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.day << '/' << c.month << '/' << c.year);
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days);
    const CivilDate d = CivilFromDays(c.days);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
  }
}

TEST(CivilDateTest, OutOfRangeDaysRollOver) {
  // 31/04 and 29/02 of a common year are the next month's first day: callers
  // tell a real date by the round trip.
  EXPECT_EQ(CivilFromDays(DaysFromCivil(2026, 4, 31)).day, 1);
  EXPECT_EQ(CivilFromDays(DaysFromCivil(2026, 2, 29)).month, 3);
  EXPECT_EQ(CivilFromDays(DaysFromCivil(2024, 2, 29)).day, 29);
}

}  // namespace
}  // namespace vexa
