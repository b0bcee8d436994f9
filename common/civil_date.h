// Days of the proleptic Gregorian calendar: the arithmetic that the date
// ranges, jlcount's weeks and months and its calendar share.
#pragma once

#include <cstddef>

// A day of the calendar: year 0 to 9999, month 1 to 12, day 1 to 31.
struct CivilDate {
  int year;
  int month;
  int day;
};

// Whether year is a leap year.
bool is_leap_year(int year);

// The days of a month (1 to 12) of year.
int days_in_month(int year, int month);

// Days since 1970-01-01 of a valid date, negative before it; and back.
long days_from_civil(const CivilDate& d);
CivilDate civil_from_days(long days);

// The day of the week of a day number: 0 for Monday to 6 for Sunday.
int weekday_of(long days);

// The number of the n digits at p (all readable), or -1 when they are not
// all digits.
int read_digits(const char* p, int n);

// Reads the 10 characters at p (all readable) as YYYY-MM-DD. Returns 1 with
// *date set when they name a day that exists (2025-02-30 does not), else 0.
// The one rule for a date a note is given or a range or a group is made of.
int read_civil_date(const char* p, CivilDate* date);

// Whether the 10 characters at p (all readable) have the shape of a date:
// YYYY-MM-DD in digits, a month from 01 to 12 and a day from 01 to 31
// whatever the month. What -d and a range ask of a stored line, so that a
// line with a day that does not exist can still be found and archived.
bool starts_with_date(const char* p);

// The ISO 8601 week of a date: weeks run from Monday, and week 1 is the
// one that holds the year's first Thursday. Sets *year, which may be the
// year before or after the date's own, and *week (1 to 53).
void iso_week(const CivilDate& d, int* year, int* week);

// Writes the keys of jlcount's weeks and months, zero-ended, into key
// (room for 9 bytes): "2025-W05" for d's ISO week, "2025-01" for its
// month. Return the key's length.
std::size_t week_key(const CivilDate& d, char* key);
std::size_t month_key(const CivilDate& d, char* key);
