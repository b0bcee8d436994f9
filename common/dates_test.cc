/*
 * Checks how the WHEN texts become date ranges and note stamps, and which texts are refused with
 * which message. Nearly all cases run from tables against the fixed day kToday instead of the
 * clock, so relative forms such as "1w" have one right answer. Refusals compare the whole of
 * stderr, which also proves that a single message is printed.
 */
#include "dates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const CivilDate kToday = {2024, 3, 1};  // the day after a leap day

struct RangeCase {
  const char* from;
  const char* to;
  const char* want_from;
  const char* want_to;
};

TEST(DateRange, WhenShapesAndCalendarEdges) {
  // The day counts cross the leap day: 366 days before 2024-03-01 is 2023-03-01, and 9 weeks, 63
  // days, is 2023-12-29. 1900 and 2000 cover the century rule, by which only the second has a
  // February 29.
  const RangeCase cases[] = {
      {"2025-01-30", nullptr, "2025-01-30", "9999-12-31"},
      {nullptr, "2025-01-30", "0000-01-01", "2025-01-30"},
      {"2025-02", "2025-02", "2025-02-01", "2025-02-28"},
      {"2024-02", "2024-02", "2024-02-01", "2024-02-29"},
      {"1900-02", "1900-02", "1900-02-01", "1900-02-28"},
      {"2000-02", "2000-02", "2000-02-01", "2000-02-29"},
      {"2025-04", "2025-12", "2025-04-01", "2025-12-31"},
      {"2025", "2025", "2025-01-01", "2025-12-31"},
      {"2024-02-29", "2024-02-29", "2024-02-29", "2024-02-29"},
      {"today", "today", "2024-03-01", "2024-03-01"},
      {"yesterday", nullptr, "2024-02-29", "9999-12-31"},
      {"0d", nullptr, "2024-03-01", "9999-12-31"},
      {"1d", "1d", "2024-02-29", "2024-02-29"},
      {"366d", nullptr, "2023-03-01", "9999-12-31"},
      {"1w", nullptr, "2024-02-23", "9999-12-31"},
      {"9w", "0w", "2023-12-29", "2024-03-01"},
      {"99999d", nullptr, "1750-05-18", "9999-12-31"},
      {"99999w", nullptr, "0107-08-26", "9999-12-31"},
  };
  for (const RangeCase& c : cases) {
    // An end not given is a nullptr, from which no std::string may be built, so the label shows
    // "-" in its place.
    std::string label = std::string(c.from ? c.from : "-") + " .. " +
                        (c.to ? c.to : "-");
    DateRange range;
    ASSERT_EQ(make_date_range(c.from, c.to, kToday, &range), 1) << label;
    EXPECT_TRUE(range.given) << label;
    EXPECT_STREQ(range.from, c.want_from) << label;
    EXPECT_STREQ(range.to, c.want_to) << label;
  }
}

// One day before January 1 has to change day, month and year together.
TEST(DateRange, YesterdayAcrossAYear) {
  DateRange range;
  ASSERT_EQ(make_date_range("yesterday", "0d", {2025, 1, 1}, &range), 1);
  EXPECT_STREQ(range.from, "2024-12-31");
  EXPECT_STREQ(range.to, "2025-01-01");
}

TEST(DateRange, RefusesWhatIsNoDateAndEmptyRanges) {
  // The texts fail at different steps. "202501" has a length no shape has, "2025-13" is completed
  // to "2025-13-01" and then refused as a date, and "-1d" has the length and unit of a day count
  // but no plain digits before the unit.
  const char* invalid[] = {"2025-02-29", "2025-13", "2025-00-10", "2025-04-31",
                           "25-01-01",   "2025/01",  "202501",     "-1d",
                           "100000d",    "d",        "1y",         "Today",
                           "2025-1-1",   "",         "2025-01-01x"};
  for (const char* when : invalid) {
    DateRange range;
    // Capturing starts anew for each text, so a message left from one case cannot satisfy the
    // next.
    testing::internal::CaptureStderr();
    EXPECT_EQ(make_date_range(when, nullptr, kToday, &range), 0) << when;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Invalid date '" + std::string(when) +
                  "' (use YYYY-MM-DD)\n")
        << when;
  }
  DateRange range;
  testing::internal::CaptureStderr();
  // The range would run from 2025-02-01 to 2025-01-31. Both ends are valid alone, so only the
  // comparison of the two can refuse it.
  EXPECT_EQ(make_date_range("2025-02", "2025-01-31", kToday, &range), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Empty date range\n");
}

TEST(DateRange, LinesInTheRangeComparedAsText) {
  DateRange range;
  ASSERT_EQ(make_date_range("2025-01", "2025-03", kToday, &range), 1);
  // "2025-01-1x" and "2025-01-32" sort between the two ends, so only the shape test turns them
  // away. "2025-01-00" sorts before the first day, and "2025_01-15" after the last because '_' is
  // greater than '-', so the bounds already exclude them.
  struct {
    const char* line;
    bool in;
  } cases[] = {
      {"2025-01-01,09:00", true},  {"2025-03-31,23:59", true},
      {"2024-12-31,23:59", false}, {"2025-04-01,00:00", false},
      {"2025-02-29,10:00", true},  // only the shape is asked of a line
      {"2025-01-1x,10:00", false}, {"2025-01-32,10:00", false},
      {"2025-01-00,10:00", false}, {"2025_01-15,10:00", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(in_date_range(range, c.line), c.in) << c.line;
  DateRange open;
  // "9999" as the last end means 9999-12-31, so this range spans every date. The month 13 below is
  // therefore refused for its shape, not for its place.
  ASSERT_EQ(make_date_range(nullptr, "9999", kToday, &open), 1);
  EXPECT_TRUE(in_date_range(open, "0000-01-01"));
  EXPECT_FALSE(in_date_range(open, "2025-13-01"));
}

TEST(When, ShapesOfAt) {
  // A time alone takes its date from kToday, and a date alone gets 00:00.
  const struct {
    const char* when;
    const char* date;
    const char* time;
  } cases[] = {
      {"2025-01-30 09:05", "2025-01-30", "09:05"},
      {"2025-01-30T23:59", "2025-01-30", "23:59"},
      {"2025-01-30", "2025-01-30", "00:00"},
      {"00:00", "2024-03-01", "00:00"},
      {"17:30", "2024-03-01", "17:30"},
      {"0000-01-01 00:00", "0000-01-01", "00:00"},
      {"2028-02-29 12:00", "2028-02-29", "12:00"},
      {"2000-02-29", "2000-02-29", "00:00"},
  };
  for (const auto& c : cases) {
    NoteStamp stamp;
    ASSERT_EQ(parse_when(c.when, kToday, &stamp), 1) << c.when;
    EXPECT_STREQ(stamp.date, c.date) << c.when;
    EXPECT_STREQ(stamp.time, c.time) << c.when;
  }
}

TEST(When, RefusesWhatIsNoTime) {
  // Some texts miss the lengths 5, 10 and 16, as "9:05" with 4 characters or "2025-01-30 0905"
  // with 15. Others have a right length but a wrong character or value: "09-05" lacks the colon,
  // and a small 't' is no separator.
  const char* invalid[] = {"24:00",          "12:60",
                           "9:05",           "09:5",
                           "09-05",          "",
                           "today",          "2025-13-01",
                           "2025-01-00",     "2025-01-30 24:00",
                           "2025-01-30t09:05", "2025-01-30  09:05",
                           "2025-01-30 09:05:00", "2025-01-30 0905",
                           "2025-01-3009:05", "2025-01",
                           "2025-01-30 ",    " 09:05",
                           // days that do not exist, though -d takes them
                           "2025-02-29 10:00", "2025-02-30 10:00",
                           "2026-04-31T10:00", "1900-02-29",
                           "2025-06-31"};
  for (const char* when : invalid) {
    NoteStamp stamp;
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_when(when, kToday, &stamp), 0) << when;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Invalid time '" + std::string(when) +
                  "' (use YYYY-MM-DD HH:MM)\n")
        << when;
  }
}

}  // namespace
