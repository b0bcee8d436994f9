#include "civil_date.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct WeekCase {
  const char* date;
  const char* week;
};

// The year edges where the ISO week's year is not the date's.
TEST(CivilDate, IsoWeeksAtYearEdges) {
  const WeekCase cases[] = {
      {"2025-01-01", "2025-W01"},  // a Wednesday: its week is 2025's first
      {"2024-12-30", "2025-W01"},  // the Monday of that week, a year before
      {"2024-12-29", "2024-W52"},  // the Sunday before it
      {"2021-01-03", "2020-W53"},  // 2020 began on a Thursday: 53 weeks
      {"2021-01-04", "2021-W01"},
      {"2020-12-31", "2020-W53"},
      {"2016-01-01", "2015-W53"},  // 2015 began on a Thursday too
      {"2027-01-01", "2026-W53"},  // a Friday after a year of 53 weeks
      {"2023-01-01", "2022-W52"},  // a Sunday closes the year before's last
      {"2023-01-02", "2023-W01"},
      {"2026-12-31", "2026-W53"},
      {"2025-01-30", "2025-W05"},
      {"2000-02-29", "2000-W09"},
  };
  for (const WeekCase& c : cases) {
    CivilDate d;
    ASSERT_TRUE(read_civil_date(c.date, &d)) << c.date;
    char key[9];
    EXPECT_EQ(week_key(d, key), 8u);
    EXPECT_STREQ(key, c.week) << c.date;
  }
}

TEST(CivilDate, MonthKeys) {
  char key[9];
  EXPECT_EQ(month_key({2025, 1, 31}, key), 7u);
  EXPECT_STREQ(key, "2025-01");
  (void)month_key({999, 12, 1}, key);
  EXPECT_STREQ(key, "0999-12");
}

TEST(CivilDate, ReadsOnlyDaysThatExist) {
  const char* valid[] = {"2024-02-29", "2000-02-29", "2025-12-31", "0000-01-01",
                         "9999-12-31"};
  const char* invalid[] = {"2025-02-29", "1900-02-29", "2025-04-31",
                           "2025-13-01", "2025-00-10", "2025-01-00",
                           "2025/01/30", "2025-1-30x", "abcd-01-30"};
  CivilDate d;
  for (const char* text : valid) EXPECT_TRUE(read_civil_date(text, &d)) << text;
  for (const char* text : invalid)
    EXPECT_FALSE(read_civil_date(text, &d)) << text;
  // The shape of a stored line asks only 01 to 31 of a day.
  const char* shaped[] = {"2025-02-29", "2025-02-31", "2025-04-31"};
  for (const char* text : shaped) EXPECT_TRUE(starts_with_date(text)) << text;
  const char* unshaped[] = {"2025-01-32", "2025-13-01", "2025-01-00",
                            "2025/01/30", "abcd-01-30"};
  for (const char* text : unshaped)
    EXPECT_FALSE(starts_with_date(text)) << text;
  ASSERT_TRUE(read_civil_date("2024-02-29", &d));
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
}

// Day numbers go back to the same date and step one weekday a day, across
// month, leap and century edges and before 1970.
TEST(CivilDate, DayNumbersAndWeekdays) {
  EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
  EXPECT_EQ(weekday_of(0), 3);  // a Thursday
  EXPECT_EQ(weekday_of(days_from_civil({2025, 1, 27})), 0);  // a Monday
  EXPECT_EQ(weekday_of(days_from_civil({1969, 12, 29})), 0);
  long from = days_from_civil({1899, 12, 25});
  long to = days_from_civil({2101, 1, 5});
  for (long z = from; z < to; z++) {
    CivilDate d = civil_from_days(z);
    ASSERT_EQ(days_from_civil(d), z);
    CivilDate next = civil_from_days(z + 1);
    bool month_end = d.day == days_in_month(d.year, d.month);
    ASSERT_EQ(next.day, month_end ? 1 : d.day + 1);
    ASSERT_EQ(weekday_of(z + 1), (weekday_of(z) + 1) % 7);
  }
}

}  // namespace
