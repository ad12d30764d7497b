// Civil dates: days from 1970-01-01 both ways, and which dates exist.
#include "base/civil_date.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace pbconv::base {
namespace {

// Checks the conversion between civil dates and day counts against known pairs, refused dates and
// long runs of days. DaysFromCivil answers whether it accepts a date and stores the count through
// a pointer; CivilFromDays goes back from a count to a date. One case type serves both the known
// pairs and the refused dates, where the day count is a filler that is not read.
struct DateCase {
  std::int64_t year;
  unsigned month, day;
  std::int64_t days;
};

// The pairs sit where a slip by one would show: beside the epoch, around a leap day (2000-02-29 is
// 11016, 2000-03-01 is 11017), and in years 0 and -1, since year 0 exists here and is a leap year.
const DateCase kDates[] = {
    {1970, 1, 1, 0},          {1969, 12, 31, -1},      {2000, 2, 29, 11016},   {2000, 3, 1, 11017},
    {1900, 3, 1, -25508},     {2001, 12, 14, 11670},   {1, 1, 1, -719162},     {0, 3, 1, -719468},
    {0, 2, 29, -719469},      {9999, 12, 31, 2932896}, {-1, 12, 31, -719529},  {2038, 1, 19, 24855},
};

TEST(CivilDate, DaysBothWays) {
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(testing::Message() << c.year << '-' << c.month << '-' << c.day);
    std::int64_t days = 42;
    ASSERT_TRUE(DaysFromCivil(c.year, c.month, c.day, &days));
    EXPECT_EQ(days, c.days);
    const CivilDate d = CivilFromDays(c.days);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
  }
}

TEST(CivilDate, RefusesDatesThatDoNotExist) {
  const DateCase bad[] = {
      {1900, 2, 29, 0}, {2001, 2, 29, 0}, {2000, 2, 30, 0}, {2000, 4, 31, 0}, {2000, 13, 1, 0},
      {2000, 0, 1, 0},  {2000, 1, 0, 0},  {2000, 1, 32, 0}, {40000, 1, 1, 0}, {-40000, 1, 1, 0},
  };
  for (const DateCase& c : bad) {
    SCOPED_TRACE(testing::Message() << c.year << '-' << c.month << '-' << c.day);
    // 42 is a marker: a refused date must leave the output as it was.
    std::int64_t days = 42;
    EXPECT_FALSE(DaysFromCivil(c.year, c.month, c.day, &days));
    EXPECT_EQ(days, 42);
  }
}

// Each day of years -32767..32767 reads back as itself, one after the other.
TEST(CivilDate, EveryDayRoundTrips) {
  std::int64_t first = 0, last = 0;
  ASSERT_TRUE(DaysFromCivil(-32767, 1, 1, &first));
  ASSERT_TRUE(DaysFromCivil(32767, 12, 31, &last));
  // The day before the range seeds the comparison, so the first pass is checked as a step over a
  // new year.
  CivilDate prev = CivilFromDays(first - 1);
  for (std::int64_t z = first; z <= last; ++z) {
    const CivilDate d = CivilFromDays(z);
    std::int64_t back = 0;
    ASSERT_TRUE(DaysFromCivil(d.year, d.month, d.day, &back)) << z;
    ASSERT_EQ(back, z);
    const bool next_day = d.year == prev.year && d.month == prev.month && d.day == prev.day + 1;
    const bool next_month = d.year == prev.year && d.month == prev.month + 1 && d.day == 1;
    const bool next_year = d.year == prev.year + 1 && d.month == 1 && d.day == 1 && prev.month == 12;
    ASSERT_TRUE(next_day || next_month || next_year) << z;
    prev = d;
  }
}

// Beyond <chrono>'s years: whole 400-year cycles from 1970-01-01.
TEST(CivilDate, FarDays) {
  const std::int64_t cycle = 146097;  // days in 400 years
  // A million cycles is 146097000000 days, more than 32 bits hold; whole cycles keep month and day
  // at January 1.
  const CivilDate a = CivilFromDays(cycle * 1000000);
  EXPECT_EQ(a.year, 1970 + 400000000);
  EXPECT_EQ(a.month, 1u);
  EXPECT_EQ(a.day, 1u);
  const CivilDate b = CivilFromDays(-cycle * 1000000);
  EXPECT_EQ(b.year, 1970 - 400000000);
  EXPECT_EQ(b.month, 1u);
  EXPECT_EQ(b.day, 1u);
}

}  // namespace
}  // namespace pbconv::base
