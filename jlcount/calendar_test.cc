#include "calendar.h"

#include <gtest/gtest.h>

namespace {

long day_of(int y, int m, int d) { return days_from_civil({y, m, d}); }

TEST(Calendar, PeriodsAndTheirWeeks) {
  static Calendar c;
  // A leap year from a Sunday to a Monday: the most weeks there are.
  calendar_init(&c, 2012, {2025, 6, 1});
  EXPECT_EQ(c.first, day_of(2012, 1, 1));
  EXPECT_EQ(c.last, day_of(2012, 12, 31));
  EXPECT_EQ(c.start, day_of(2011, 12, 26));
  EXPECT_EQ(c.weeks, 54);
  calendar_init(&c, 2023, {2025, 6, 1});  // from a Sunday to a Sunday
  EXPECT_EQ(c.weeks, 53);
  calendar_init(&c, -1, {2025, 1, 30});  // a Thursday
  EXPECT_EQ(c.first, day_of(2024, 1, 29));  // the Monday 52 weeks before
  EXPECT_EQ(c.last, day_of(2025, 1, 30));
  EXPECT_EQ(c.weeks, 53);
}

struct StreakCase {
  const char* what;
  CivilDate today;
  const char* days[6];  // with notes; null ends
  int longest;
  CivilDate longest_from;
  int current;
};

TEST(Calendar, Streaks) {
  const StreakCase cases[] = {
      {"today has notes", {2025, 3, 10},
       {"2025-03-08", "2025-03-09", "2025-03-10"}, 3, {2025, 3, 8}, 3},
      {"today has none yet: the run up to yesterday", {2025, 3, 11},
       {"2025-03-08", "2025-03-09", "2025-03-10"}, 3, {2025, 3, 8}, 3},
      {"a day missed breaks it", {2025, 3, 12},
       {"2025-03-08", "2025-03-09", "2025-03-10"}, 3, {2025, 3, 8}, 0},
      {"the first of two equal runs", {2025, 6, 1},
       {"2025-01-01", "2025-01-02", "2025-02-01", "2025-02-02"}, 2,
       {2025, 1, 1}, 0},
      {"a period that ends before today", {2026, 1, 1},
       {"2025-12-30", "2025-12-31"}, 2, {2025, 12, 30}, 0},
      {"no notes", {2025, 3, 10}, {}, 0, {0, 1, 1}, 0},
  };
  static Calendar c;
  for (const StreakCase& k : cases) {
    calendar_init(&c, 2025, k.today);
    for (const char* day : k.days)
      if (day != nullptr) calendar_add(&c, day, 2);
    calendar_add(&c, "2024-12-31", 5);  // outside: not counted
    calendar_add(&c, "2025-02-30", 5);  // no such day
    CalendarFigures f = calendar_figures(c);
    EXPECT_EQ(f.longest, k.longest) << k.what;
    EXPECT_EQ(f.current, k.current) << k.what;
    EXPECT_EQ(f.entries, 2 * f.days) << k.what;
    if (k.longest > 0) {
      EXPECT_EQ(f.longest_from, days_from_civil(k.longest_from)) << k.what;
      EXPECT_EQ(f.longest_to, f.longest_from + k.longest - 1) << k.what;
    }
  }
}

// Counts 1 to 8 on eight days: two days for each shade, the busiest in the
// last; equal counts share a shade, and the busiest always takes the last.
TEST(Calendar, ShadesByQuartiles) {
  static Calendar c;
  calendar_init(&c, 2025, {2025, 6, 1});
  for (int n = 1; n <= 8; n++) {
    char key[] = "2025-01-0X";
    key[9] = static_cast<char>('0' + n);
    calendar_add(&c, key, n);
  }
  CalendarShades s = calendar_shades(c);
  const int want[] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
  for (int n = 0; n <= 8; n++)
    EXPECT_EQ(day_shade(c, s, day_of(2025, 1, 1) + n - 1 + (n == 0 ? 20 : 0)),
              want[n])
        << n;
  EXPECT_EQ(day_shade(c, s, day_of(2024, 12, 31)), -1);
  calendar_init(&c, 2025, {2025, 6, 1});
  calendar_add(&c, "2025-05-05", 3);
  calendar_add(&c, "2025-05-06", 3);
  s = calendar_shades(c);
  EXPECT_EQ(day_shade(c, s, day_of(2025, 5, 5)), 4);
  EXPECT_EQ(day_shade(c, s, day_of(2025, 5, 6)), 4);
}

}  // namespace
