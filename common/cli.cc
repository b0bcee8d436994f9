/*
 * Parses the dates and times given on the command line, opens notes files with the matching error
 * messages, and handles the version line and the confirmation prompt. A range starts in
 * make_date_range, which has when_days turn each WHEN into a first and a last day and set_end
 * store the end as text and as numbers. parse_when checks positions in the text instead and takes
 * today only for a bare time. Failures are reported on standard error where they are found, so a
 * caller has only the result to act on.
 */
#include "cli.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "data_file.h"
#include "host.h"

// The number of the two digits at p, or -1 when they are not both digits.
static int two_digits(const char* p) {
  // Both characters are tested before any arithmetic, so a caller can catch a bad pair with a
  // lower bound alone.
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

bool starts_with_date(const char* line) {
  if (line[4] != '-' || line[7] != '-') return false;
  if (two_digits(line) < 0 || two_digits(line + 2) < 0) return false;
  int month = two_digits(line + 5);
  int day = two_digits(line + 8);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool is_date(const char* arg) {
  // The length is tested first, because starts_with_date reads ten characters without looking for
  // the end.
  return std::strlen(arg) == 10 && starts_with_date(arg);
}

// The number of the n digits at p, or -1 when they are not all digits.
static long digits(const char* p, std::size_t n) {
  long value = 0;
  for (std::size_t k = 0; k < n; k++) {
    if (p[k] < '0' || p[k] > '9') return -1;
    value = value * 10 + (p[k] - '0');
  }
  return value;
}

// The first and last day that when names. Returns 1, or 0 when it is
// none of the shapes or no date that exists.
static int when_days(const char* when, const CivilDate& today,
                     CivilDate* first, CivilDate* last) {
  std::size_t len = std::strlen(when);
  long back = -1;  // days before today
  if (std::strcmp(when, "today") == 0) back = 0;
  if (std::strcmp(when, "yesterday") == 0) back = 1;
  // At most five digits fit before the letter, which keeps n * 7 small: 99999w is 699993 days.
  if (len >= 2 && len <= 6 && (when[len - 1] == 'd' || when[len - 1] == 'w')) {
    long n = digits(when, len - 1);
    // A word such as "abcd" gets here through its last letter and is refused at once.
    if (n < 0) return 0;
    back = when[len - 1] == 'w' ? n * 7 : n;
  }
  if (back >= 0) {
    *first = civil_from_days(days_from_civil(today) - back);
    *last = *first;
    // The text form has four digits and no sign, so a day before year 0 is refused.
    return first->year >= 0;
  }
  // From here the length alone picks the shape: 4 for a year, 7 for a month, 10 for a day. The
  // span starts as the whole year and each further part narrows it.
  if (len != 4 && len != 7 && len != 10) return 0;
  long year = digits(when, 4);
  if (year < 0) return 0;
  *first = {static_cast<int>(year), 1, 1};
  *last = {static_cast<int>(year), 12, 31};
  if (len == 4) return 1;
  if (when[4] != '-') return 0;
  long month = digits(when + 5, 2);
  if (month < 1 || month > 12) return 0;
  first->month = last->month = static_cast<int>(month);
  // Needs the month set just above: "2024-02" ends on the 29th, "2025-02" on the 28th.
  last->day = days_in_month(last->year, last->month);
  if (len == 7) return 1;
  if (when[7] != '-') return 0;
  long day = digits(when + 8, 2);
  // last->day still holds the month's length here, so this test must come before the day is
  // stored; it refuses 2025-02-30.
  if (day < 1 || day > last->day) return 0;
  first->day = last->day = static_cast<int>(day);
  return 1;
}

// Sets a range end: its text, and the numbers that compare as it does.
static void set_end(const CivilDate& d, char (&text)[11], std::uint64_t* hi,
                    std::uint16_t* lo) {
  // The ten characters and the zero fill text exactly, for years 0 to 9999.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  date_key(text, hi, lo);
}

int make_date_range(const char* from, const char* to, const CivilDate& today,
                    DateRange* range) {
  CivilDate first = {0, 1, 1};
  CivilDate last = {9999, 12, 31};
  CivilDate unused;
  const char* whens[] = {from, to};
  for (int end = 0; end < 2; end++) {
    if (whens[end] == nullptr) continue;
    // Each WHEN yields two days but only one is kept: the first for --from, the last for --to.
    // With 2024 for both, the range runs from 2024-01-01 to 2024-12-31.
    if (!when_days(whens[end], today, end == 0 ? &first : &unused,
                   end == 0 ? &unused : &last)) {
      std::fprintf(stderr, "Error: Invalid date '%s' (use YYYY-MM-DD)\n",
                   whens[end]);
      return 0;
    }
  }
  set_end(first, range->from, &range->from_hi, &range->from_lo);
  set_end(last, range->to, &range->to_hi, &range->to_lo);
  range->given = from != nullptr || to != nullptr;
  // Comparing text gives date order because every field has a fixed width with leading zeros.
  // Equal ends pass, as a range of one day.
  if (std::strcmp(range->from, range->to) > 0) {
    std::fputs("Error: Empty date range\n", stderr);
    return 0;
  }
  return 1;
}

int local_today(CivilDate* today) {
  std::time_t now = std::time(nullptr);
  std::tm local;
  if (now == static_cast<std::time_t>(-1) || !local_time(now, &local)) {
    std::fputs("Error: Cannot get current time\n", stderr);
    return 0;
  }
  *today = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  return 1;
}

bool is_time_of_day(const char* p) {
  // All five characters are read before the colon is tested, so they must be readable even when
  // p[2] is something else.
  int hours = two_digits(p);
  int minutes = two_digits(p + 3);
  return p[2] == ':' && hours >= 0 && hours <= 23 && minutes >= 0 &&
         minutes <= 59;
}

int parse_when(const char* when, const CivilDate& today, NoteStamp* stamp) {
  std::size_t len = std::strlen(when);
  bool ok = false;
  // The length decides which positions may be read, so it is settled before any other check.
  if (len == 5) {
    ok = is_time_of_day(when);
    if (ok) {
      std::snprintf(stamp->date, sizeof stamp->date, "%04d-%02d-%02d",
                    today.year, today.month, today.day);
      // Six bytes: the five characters and the zero that ends when.
      std::memcpy(stamp->time, when, 6);
    }
  } else if (len == 10 || len == 16) {
    // Only the shape is checked, so 2025-02-30 passes here though when_days refuses it for a
    // range.
    ok = starts_with_date(when) &&
         (len == 10 || ((when[10] == ' ' || when[10] == 'T') &&
                        is_time_of_day(when + 11)));
    if (ok) {
      std::memcpy(stamp->date, when, 10);
      stamp->date[10] = '\0';
      std::memcpy(stamp->time, len == 10 ? "00:00" : when + 11, 5);
      stamp->time[5] = '\0';
    }
  }
  if (!ok)
    std::fprintf(stderr, "Error: Invalid time '%s' (use YYYY-MM-DD HH:MM)\n",
                 when);
  return ok ? 1 : 0;
}

NotesOpen open_notes(const char* path, bool archive, int* fd) {
  // The tests below rely on the errno of this call, so nothing that could change it may come in
  // between.
  if (open_data_file(path, OpenFor::reading, fd)) return NotesOpen::opened;
  *fd = -1;
  // Only an archive that does not exist yet means none; one that exists
  // but cannot be read is an error like any other.
  if (archive && errno == ENOENT) return NotesOpen::no_archive;
  print_open_error(path, archive, errno);
  return NotesOpen::failed;
}

int open_notes_to_show(const char* path, bool archive, int* fd) {
  NotesOpen got = open_notes(path, archive, fd);
  if (got == NotesOpen::no_archive)
    std::fputs("No archived entries found.\n", stderr);
  return got == NotesOpen::opened ? 1 : 0;
}

void print_open_error(const char* path, bool archive, int err) {
  if (err != ENOENT) {
    std::fprintf(stderr, "Error: Cannot open file '%s': %s\n", path,
                 data_file_reason(err));
    return;
  }
  std::fprintf(stderr, "Error: Cannot open file '%s'\n", path);
  if (!archive)
    std::fputs("Hint: Use 'jladd' to create your first entry\n", stderr);
}

void print_read_error(const char* path, int err) {
  std::fprintf(stderr, "Error: Cannot read file '%s': %s\n", path,
               std::strerror(err));
}

void print_no_memory() { std::fputs("Error: Cannot allocate memory\n", stderr); }

int print_version(const char* program) {
  std::printf("%s (jotlog) %s\n", program, JOTLOG_VERSION);
  return finish_output();
}

int ask_confirmation(bool* yes) {
  std::fputs("Are you sure? [y/N]: ", stdout);
  // The prompt ends without a newline and could otherwise stay in the buffer while the program
  // waits.
  std::fflush(stdout);
  char answer[10];
  *yes = false;
  // End of input returns 0, while a plain no returns 1 with *yes false; both print the same word.
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fputs("Aborted.\n", stdout);
    return 0;
  }
  // Only an answer that begins with y or Y goes on; the rest of the line
  // is left unread, as the program ends.
  *yes = answer[0] == 'y' || answer[0] == 'Y';
  if (!*yes) std::fputs("Aborted.\n", stdout);
  return 1;
}
