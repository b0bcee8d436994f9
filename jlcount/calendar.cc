/*
 * Keeps a period's notes as one count per day in a flat array that begins on a Monday, so an index
 * divided by 7 gives the week's column and the remainder gives the weekday's row. calendar_init
 * has to run first, since it fixes the day range that calendar_add and the readers check against
 * before they index. Once the counts are in, print_calendar derives shades and figures from them
 * and draws the grid row by row. Shades and figures cover the whole period, even when only its
 * latest weeks fit the width.
 */
#include "calendar.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "color.h"

void calendar_init(Calendar* calendar, int year, const CivilDate& today) {
  long now = days_from_civil(today);
  calendar->today = now;
  if (year >= 0) {
    calendar->first = days_from_civil({year, 1, 1});
    calendar->last = days_from_civil({year, 12, 31});
  } else {
    // Going back to this week's Monday first makes the period start on a Monday, so here start
    // equals first and at most 53 weeks are spanned.
    calendar->first = now - weekday_of(now) - 52 * 7;
    calendar->last = now;
  }
  calendar->start = calendar->first - weekday_of(calendar->first);
  // For 2012 the start is 2011-12-26 and the last day lies 371 days later: 371 / 7 + 1 = 54 weeks,
  // the most that notes has room for.
  calendar->weeks =
      static_cast<int>((calendar->last - calendar->start) / 7 + 1);
  std::memset(calendar->notes, 0, sizeof calendar->notes);
}

void calendar_add(Calendar* calendar, const char* key, std::int64_t count) {
  CivilDate date;
  if (!read_civil_date(key, &date)) return;
  long day = days_from_civil(date);
  // This check also keeps the index below within notes. Days between start and first have slots,
  // but those stay 0.
  if (day < calendar->first || day > calendar->last) return;
  calendar->notes[day - calendar->start] += count;
}

// Does no range check: callers must pass a day from first to last.
static std::int64_t notes_on(const Calendar& calendar, long day) {
  return calendar.notes[day - calendar.start];
}

CalendarFigures calendar_figures(const Calendar& calendar) {
  long today = calendar.today;
  CalendarFigures figures = {0, 0, 0, 0, 0, 0};
  int run = 0;
  for (long day = calendar.first; day <= calendar.last; day++) {
    std::int64_t n = notes_on(calendar, day);
    figures.entries += n;
    // A day without notes ends the run, so the next day with notes starts again at 1.
    run = n > 0 ? run + 1 : 0;
    if (n > 0) figures.days++;
    // Strictly greater, so that a later run of equal length does not replace the first.
    if (run > figures.longest) {
      figures.longest = run;
      figures.longest_from = day - run + 1;
      figures.longest_to = day;
    }
  }
  if (today < calendar.first || today > calendar.last) return figures;
  // A day without notes yet does not break the run until it is over.
  long day = today;
  // This may step to the day before first, which can lie before the array too; the loop below
  // therefore tests the bound before it reads the count.
  if (notes_on(calendar, day) == 0) day--;
  for (; day >= calendar.first && notes_on(calendar, day) > 0; day--)
    figures.current++;
  return figures;
}

CalendarShades calendar_shades(const Calendar& calendar) {
  // Being static, the buffer is shared between calls, so two threads must not run this at once.
  static std::int64_t counts[CALENDAR_DAYS];
  int n = 0;
  for (long day = calendar.first; day <= calendar.last; day++) {
    if (notes_on(calendar, day) > 0) counts[n++] = notes_on(calendar, day);
  }
  CalendarShades shades = {{0, 0, 0}, 0};
  // Without this return, the busiest count would be read from index -1.
  if (n == 0) return shades;
  std::sort(counts, counts + n);
  // With the counts 1 to 8, n is 8 and the indexes are 7 / 4 = 1, 14 / 4 = 3 and 21 / 4 = 5,
  // giving the quartiles 2, 4 and 6.
  for (int k = 1; k <= 3; k++) shades.quartile[k - 1] = counts[k * (n - 1) / 4];
  shades.busiest = counts[n - 1];
  return shades;
}

int day_shade(const Calendar& calendar, const CalendarShades& shades,
              long day) {
  if (day < calendar.first || day > calendar.last) return -1;
  std::int64_t n = notes_on(calendar, day);
  if (n == 0) return 0;
  // Comes before the quartiles because with equal counts none exceeds a quartile: two days of 3
  // notes would both get shade 1 instead of 4.
  if (n == shades.busiest) return 4;
  int shade = 1;
  // Each quartile passed adds one: with quartiles 2, 4 and 6, a count of 5 passes two and gets
  // shade 3.
  for (std::int64_t q : shades.quartile) shade += n > q;
  return shade;
}

static const char* const MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr",
                                          "May", "Jun", "Jul", "Aug",
                                          "Sep", "Oct", "Nov", "Dec"};
// Each label is four columns wide, the same margin that print_month_names and print_calendar allow
// for.
static const char* const DAY_LABELS[] = {"Mon ", "    ", "Wed ", "    ",
                                         "Fri ", "    ", "    "};
static const char* const UTF8_SHADES[] = {"\u00b7", "\u2591", "\u2592",
                                          "\u2593", "\u2588"};
static const char* const ASCII_SHADES[] = {".", ":", "+", "*", "#"};
// From grey for a day without notes to a bright green.
static const char* const SHADE_COLORS[] = {
    "\x1b[90m", "\x1b[38;5;22m", "\x1b[38;5;28m", "\x1b[38;5;34m",
    "\x1b[38;5;46m"};

// Prints line[0, len) without its trailing spaces, and a line break.
static void put_line(std::FILE* out, const char* line, std::size_t len) {
  while (len > 0 && line[len - 1] == ' ') len--;
  std::fwrite(line, 1, len, out);
  std::fputc('\n', out);
}

// The names of the months whose first day lies in the weeks shown, from
// week `from` on, each above its week where it fits beside the last.
static void print_month_names(std::FILE* out, const Calendar& calendar,
                              int from, int shown) {
  char line[4 + CALENDAR_DAYS / 7 + 4];
  std::memset(line, ' ', sizeof line);
  int free_from = 0;  // the first column a name may take
  CivilDate first = civil_from_days(calendar.first);
  CivilDate month = {first.year, first.month, 1};
  // A period that begins inside a month has no first day of that month to name; a 13 that results
  // is wrapped in the loop.
  if (first.day != 1) month.month++;
  for (;; month.month++) {
    if (month.month > 12) month = {month.year + 1, 1, 1};
    long day = days_from_civil(month);
    if (day > calendar.last) break;
    int column = static_cast<int>((day - calendar.start) / 7) - from;
    // The first test also drops months from weeks before `from`, whose column is negative; the
    // second drops a name that would run past the last week.
    if (column < free_from || column + 3 > shown) continue;
    std::memcpy(line + 4 + column, MONTH_NAMES[month.month - 1], 3);
    // Three letters and a blank: after a name at column 0, the next may start at column 4.
    free_from = column + 4;
  }
  put_line(out, line, static_cast<std::size_t>(4 + shown));
}

// One weekday's row; shades are written as they are, so the row's spaces
// (days outside the period) are trimmed only at its end.
static void print_day_row(std::FILE* out, const Calendar& calendar,
                          const CalendarShades& shades, int weekday, int from,
                          int shown, bool utf8, bool color) {
  const char* const* marks = utf8 ? UTF8_SHADES : ASCII_SHADES;
  int last_shown = -1;
  for (int w = 0; w < shown; w++) {
    // This first pass finds where the row ends, because the marks go straight to out and trailing
    // spaces could not be taken back.
    if (day_shade(calendar, shades, calendar.start + (from + w) * 7L + weekday) >= 0)
      last_shown = w;
  }
  if (last_shown < 0) {
    // A row with no day of the period: its label alone, trimmed.
    put_line(out, DAY_LABELS[weekday], 4);
    return;
  }
  std::fputs(DAY_LABELS[weekday], out);
  int painted = -1;
  for (int w = 0; w <= last_shown; w++) {
    int shade =
        day_shade(calendar, shades, calendar.start + (from + w) * 7L + weekday);
    if (shade < 0) {
      std::fputc(' ', out);
      continue;
    }
    // The color code is written only when the shade changes, so a run of equal days shares one.
    if (color && shade != painted) std::fputs(SHADE_COLORS[shade], out);
    painted = shade;
    std::fputs(marks[shade], out);
  }
  if (color) std::fputs(SGR_RESET, out);
  std::fputc('\n', out);
}

static void print_day_number(std::FILE* out, long day) {
  CivilDate d = civil_from_days(day);
  std::fprintf(out, "%04d-%02d-%02d", d.year, d.month, d.day);
}

void print_calendar(std::FILE* out, const Calendar& calendar, int columns,
                    bool utf8, bool color) {
  // Four columns go to the labels, and at least one week is drawn however narrow the output is.
  // With 53 weeks and 24 columns, 20 are shown, from week 33 on.
  int shown = std::max(1, std::min(calendar.weeks, columns - 4));
  int from = calendar.weeks - shown;
  print_month_names(out, calendar, from, shown);
  CalendarShades shades = calendar_shades(calendar);
  for (int weekday = 0; weekday < 7; weekday++)
    print_day_row(out, calendar, shades, weekday, from, shown, utf8, color);
  std::fputs("\nLess ", out);
  const char* const* marks = utf8 ? UTF8_SHADES : ASCII_SHADES;
  for (int shade = 0; shade < 5; shade++) {
    if (color) std::fputs(SHADE_COLORS[shade], out);
    std::fputs(marks[shade], out);
  }
  if (color) std::fputs(SGR_RESET, out);
  std::fputs(" More\n", out);
  CalendarFigures figures = calendar_figures(calendar);
  std::fprintf(out, "%" PRId64 " entries on %d days\n", figures.entries,
               figures.days);
  std::fprintf(out, "longest streak %d days", figures.longest);
  if (figures.longest > 0) {
    std::fputs(" (", out);
    print_day_number(out, figures.longest_from);
    std::fputs(" to ", out);
    print_day_number(out, figures.longest_to);
    std::fputs(")", out);
  }
  std::fprintf(out, "; current streak %d days\n", figures.current);
}
