// The dates and times the command lines give and the lines hold: --at,
// --from and --to, -d, and the clock. Every date named on a command line
// is read by read_civil_date (civil_date.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "civil_date.h"

// Whether arg is a date as -d takes it: exactly 10 characters that
// starts_with_date takes (a day from 01 to 31 whatever the month).
bool is_date(const char* arg);

// Whether the 5 characters at p are a time of day, HH:MM from 00:00 to
// 23:59.
bool is_time_of_day(const char* p);

// A note's date and time as its line holds them: YYYY-MM-DD and HH:MM,
// zero-ended.
struct NoteStamp {
  char date[11];
  char time[6];
};

// The local date and time of now: the one place the programs read the
// clock. Returns 1, or 0 after "Error: Cannot get current time" or
// "Error: Cannot convert time".
[[nodiscard]] int local_now(NoteStamp* now);

// Today's local date, as local_now reads it. Returns 1, or 0 after its
// message.
[[nodiscard]] int local_today(CivilDate* today);

// Reads the WHEN of --at: "YYYY-MM-DD HH:MM" ('T' may stand for the space),
// "YYYY-MM-DD" (at 00:00) or "HH:MM" (on today); the date a day that
// exists, the time from 00:00 to 23:59. Returns 1 with *stamp set, or 0
// after "Error: Invalid time '...' (use YYYY-MM-DD HH:MM)".
[[nodiscard]] int parse_when(const char* when, const CivilDate& today,
                             NoteStamp* stamp);

// Reads a WHEN of --from or --to: YYYY-MM-DD, YYYY-MM, YYYY (*first its
// first day, *last its last), today, yesterday, Nd or Nw (N from 0 to
// 99999 days or weeks before today). Returns 1, or 0 when it has none of
// the shapes or names a day that does not exist; prints nothing.
[[nodiscard]] int read_when_days(const char* when, const CivilDate& today,
                                 CivilDate* first, CivilDate* last);

// The dates of --from and --to, both inclusive, as the 10 characters
// YYYY-MM-DD, zero-ended; an end not given is the first or the last date
// there is. given: either was. hi and lo hold the ends' bytes as numbers
// that compare as the text does (first 8 bytes, last 2).
struct DateRange {
  bool given = false;
  char from[11] = "0000-01-01";
  char to[11] = "9999-12-31";
  std::uint64_t from_hi = 0, to_hi = 0;
  std::uint16_t from_lo = 0, to_lo = 0;
};

// Makes the range from the WHENs of --from and --to (nullptr: not given),
// as read_when_days reads them. Returns 1, or 0 after "Error: Invalid date
// '...' (use YYYY-MM-DD)" or "Error: Empty date range".
[[nodiscard]] int make_date_range(const char* from, const char* to,
                                  const CivilDate& today, DateRange* range);

// The first 8 and the next 2 bytes at p as numbers that compare as the
// bytes do as text.
inline void date_key(const char* p, std::uint64_t* hi, std::uint16_t* lo) {
  std::memcpy(hi, p, 8);
  std::memcpy(lo, p + 8, 2);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  *hi = __builtin_bswap64(*hi);
  *lo = __builtin_bswap16(*lo);
#elif !defined(__GNUC__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
  std::uint64_t h = 0;
  for (int k = 0; k < 8; k++) h = h << 8 | static_cast<unsigned char>(p[k]);
  *hi = h;
  *lo = static_cast<std::uint16_t>(static_cast<unsigned char>(p[8]) << 8 |
                                   static_cast<unsigned char>(p[9]));
#endif
}

// Whether the first 10 characters of line (all readable) have the shape
// starts_with_date takes and lie within range, compared as text.
inline bool in_date_range(const DateRange& range, const char* line) {
  std::uint64_t hi;
  std::uint16_t lo;
  date_key(line, &hi, &lo);
  if (hi < range.from_hi || (hi == range.from_hi && lo < range.from_lo))
    return false;
  if (hi > range.to_hi || (hi == range.to_hi && lo > range.to_lo))
    return false;
  return starts_with_date(line);
}
