// What the programs share on their standard streams: dates, the messages
// more than one of them prints, and the prompt.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "civil_date.h"
#include "output.h"

// Whether arg is a date as -d takes it: YYYY-MM-DD in digits, with a month
// from 01 to 12 and a day from 01 to 31 (whatever the month).
bool is_date(const char* arg);

// Whether the 10 characters at line (all readable) are a date as is_date
// takes it, whatever follows them.
bool starts_with_date(const char* line);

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

// Makes the range from the WHENs of --from and --to (nullptr: not given):
// YYYY-MM-DD, YYYY-MM, YYYY (from its first day, to its last), today,
// yesterday, Nd or Nw (N from 0 to 99999 days or weeks before today).
// Returns 1, or 0 after "Error: Invalid date '...' (use YYYY-MM-DD)" or
// "Error: Empty date range".
[[nodiscard]] int make_date_range(const char* from, const char* to,
                                  const CivilDate& today, DateRange* range);

// Today's local date. Returns 1, or 0 after a message.
[[nodiscard]] int local_today(CivilDate* today);

// Whether the 5 characters at p are a time of day, HH:MM from 00:00 to
// 23:59.
bool is_time_of_day(const char* p);

// A note's date and time as its line holds them: YYYY-MM-DD and HH:MM,
// zero-ended.
struct NoteStamp {
  char date[11];
  char time[6];
};

// Reads the WHEN of --at: "YYYY-MM-DD HH:MM" ('T' may stand for the space),
// "YYYY-MM-DD" (at 00:00) or "HH:MM" (on today); the date as is_date takes
// it, the time from 00:00 to 23:59. Returns 1 with *stamp set, or 0 after
// "Error: Invalid time '...' (use YYYY-MM-DD HH:MM)".
[[nodiscard]] int parse_when(const char* when, const CivilDate& today,
                             NoteStamp* stamp);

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

// Whether the first 10 characters of line (all readable) are a date as
// is_date takes it that lies within range, compared as text.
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

// How open_notes went.
enum class NotesOpen { opened, no_archive, failed };

// Opens the notes file at path (the archive when archive) for reading.
// Returns opened with *fd set; no_archive, printing nothing, when it is an
// archive that does not exist yet; failed after print_open_error.
[[nodiscard]] NotesOpen open_notes(const char* path, bool archive, int* fd);

// open_notes for a program that has nothing to show without the file: a
// missing archive is "No archived entries found." on standard error.
// Returns 1 with *fd set, or 0 after the message.
[[nodiscard]] int open_notes_to_show(const char* path, bool archive, int* fd);

// Prints the message of a notes file that could not be opened for reading
// with errno err: for an active file that does not exist, the hint
// for a first-time user; for any other failure, the reason.
void print_open_error(const char* path, bool archive, int err);

// Prints the message of a notes file that could not be read to its end,
// with the reason err.
void print_read_error(const char* path, int err);

// Prints the message of a table that could not be allocated.
void print_no_memory();

// Prints "PROGRAM (jotlog) VERSION" on standard output, the version the
// build was made from. Returns 1, or 0 as finish_output does.
[[nodiscard]] int print_version(const char* program);

// Asks "Are you sure? [y/N]: " on standard output and reads the answer
// from standard input; prints "Aborted." unless it is yes. Returns 1 with
// *yes the answer, or 0 when no answer can be read.
[[nodiscard]] int ask_confirmation(bool* yes);
