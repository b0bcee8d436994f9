/*
 * Turns command line dates and times, and the clock, into the zero-padded text that note lines
 * hold. Today's date is handed to parse_when and make_date_range as an argument, so neither looks
 * at the clock. make_date_range reads each end through read_when_days, which tries the relative
 * forms of days_back before the calendar forms, and set_end then stores the end as text and as
 * numbers.
 */
#include "dates.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "host.h"

bool is_date(const char* arg) {
  return std::strlen(arg) == 10 && starts_with_date(arg);
}

// All 5 characters at p must be readable, as both digit pairs are read before the colon is
// checked. The >= 0 tests refuse the negative number read_digits gives when it finds no digits.
bool is_time_of_day(const char* p) {
  int hours = read_digits(p, 2);
  int minutes = read_digits(p + 3, 2);
  return p[2] == ':' && hours >= 0 && hours <= 23 && minutes >= 0 &&
         minutes <= 59;
}

// Reads the clock as local time. Returns 1, or 0 after a message.
static int read_clock(std::tm* local) {
  std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) {
    std::fputs("Error: Cannot get current time\n", stderr);
    return 0;
  }
  if (!local_time(now, local)) {
    std::fputs("Error: Cannot convert time\n", stderr);
    return 0;
  }
  return 1;
}

int local_now(NoteStamp* now) {
  std::tm local;
  if (!read_clock(&local)) return 0;
  std::strftime(now->date, sizeof now->date, "%Y-%m-%d", &local);
  std::strftime(now->time, sizeof now->time, "%H:%M", &local);
  return 1;
}

int local_today(CivilDate* today) {
  std::tm local;
  if (!read_clock(&local)) return 0;
  *today = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  return 1;
}

int parse_when(const char* when, const CivilDate& today, NoteStamp* stamp) {
  std::size_t len = std::strlen(when);
  CivilDate date = today;
  const char* hhmm = when;
  bool ok = false;
  if (len == 5) {
    ok = is_time_of_day(when);
  } else if (len == 10 || len == 16) {
    hhmm = len == 10 ? "00:00" : when + 11;
    ok = read_civil_date(when, &date) &&
         (len == 10 ||
          ((when[10] == ' ' || when[10] == 'T') && is_time_of_day(hhmm)));
  }
  if (!ok) {
    std::fprintf(stderr, "Error: Invalid time '%s' (use YYYY-MM-DD HH:MM)\n",
                 when);
    return 0;
  }
  std::snprintf(stamp->date, sizeof stamp->date, "%04d-%02d-%02d", date.year,
                date.month, date.day);
  std::memcpy(stamp->time, hhmm, 5);
  stamp->time[5] = '\0';
  return 1;
}

// The days before today that today, yesterday, Nd or Nw name, or -1 for a
// WHEN of another shape.
static long days_back(const char* when, std::size_t len) {
  if (std::strcmp(when, "today") == 0) return 0;
  if (std::strcmp(when, "yesterday") == 0) return 1;
  // Two to six characters leave one to five digits before the unit, so the largest result is 99999
  // * 7 = 699993. "100000d" is too long to get a unit and falls through to the calendar shapes,
  // which refuse it.
  char unit = len >= 2 && len <= 6 ? when[len - 1] : '\0';
  if (unit != 'd' && unit != 'w') return -1;
  long n = read_digits(when, static_cast<int>(len - 1));
  if (n < 0) return -1;
  return unit == 'w' ? n * 7 : n;
}

int read_when_days(const char* when, const CivilDate& today, CivilDate* first,
                   CivilDate* last) {
  std::size_t len = std::strlen(when);
  long back = days_back(when, len);
  if (back >= 0) {
    *first = civil_from_days(days_from_civil(today) - back);
    *last = *first;
    // Counting back can pass year 0, which the four-digit text cannot write. Such a day is
    // refused, though *first and *last are already set.
    return first->year >= 0;
  }
  if (len != 4 && len != 7 && len != 10) return 0;
  // A year or a month is read as its first day, by the one date rule.
  char text[11] = "0000-01-01";
  std::memcpy(text, when, len);
  if (!read_civil_date(text, first)) return 0;
  *last = *first;
  // "2025" passes through both lines and ends at 2025-12-31; "2024-02" takes only the second and
  // ends at 2024-02-29.
  if (len == 4) last->month = 12;
  if (len <= 7) last->day = days_in_month(last->year, last->month);
  return 1;
}

// Sets a range end: its text, and the numbers that compare as it does.
static void set_end(const CivilDate& d, char (&text)[11], std::uint64_t* hi,
                    std::uint16_t* lo) {
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  date_key(text, hi, lo);
}

int make_date_range(const char* from, const char* to, const CivilDate& today,
                    DateRange* range) {
  CivilDate first = {0, 1, 1};
  CivilDate last = {9999, 12, 31};
  CivilDate unused;
  const char* whens[] = {from, to};
  // Only the outer day of each WHEN is kept: "2025-02" gives the 1st as from and the 28th as to.
  // The other day goes to unused.
  for (int end = 0; end < 2; end++) {
    if (whens[end] == nullptr) continue;
    if (!read_when_days(whens[end], today, end == 0 ? &first : &unused,
                        end == 0 ? &unused : &last)) {
      std::fprintf(stderr, "Error: Invalid date '%s' (use YYYY-MM-DD)\n",
                   whens[end]);
      return 0;
    }
  }
  set_end(first, range->from, &range->from_hi, &range->from_lo);
  set_end(last, range->to, &range->to_hi, &range->to_lo);
  range->given = from != nullptr || to != nullptr;
  // Zero-padded dates sort as text in calendar order. Equal ends pass as a range of one day.
  if (std::strcmp(range->from, range->to) > 0) {
    std::fputs("Error: Empty date range\n", stderr);
    return 0;
  }
  return 1;
}
