/*
 * Turns calendar dates into a count of days from 1970-01-01 and back, and derives weekdays, ISO
 * weeks and month and week keys. Both conversions count years from March, so that a leap day comes
 * last in its year. read_date_shape does the reading for both text checks, and read_civil_date
 * adds the length of the month.
 */
#include "civil_date.h"

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// In eras of 400 years, which repeat the calendar exactly.
long days_from_civil(const CivilDate& d) {
  // January and February belong to the year that began the March before: 1970-01-01 counts in
  // 1969.
  long y = d.month <= 2 ? d.year - 1 : d.year;
  // Division truncates toward zero, so a negative year is shifted first: -1 gives era -1 and year
  // 399 of it.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long mp = (d.month + 9) % 12;
  // The fraction yields the days before a month counted from March: April has mp 1 and 155 / 5 =
  // 31.
  long doy = (153 * mp + 2) / 5 + d.day - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(long z) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  // Takes out the leap days before dividing. On an era's last day, 146096, this is (146096 - 100 +
  // 4 - 1) / 365 = 399; without the last term it would be 400.
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long day = doy - (153 * mp + 2) / 5 + 1;
  long month = mp < 10 ? mp + 3 : mp - 9;
  long year = yoe + era * 400 + (month <= 2);
  return {static_cast<int>(year), static_cast<int>(month),
          static_cast<int>(day)};
}

int weekday_of(long days) {
  // 1970-01-01 was a Thursday.
  long w = (days + 3) % 7;
  // The remainder is negative before 1969-12-29: day -4 gives -1, which becomes 6, a Sunday.
  return static_cast<int>(w < 0 ? w + 7 : w);
}

int read_digits(const char* p, int n) {
  int value = 0;
  for (int k = 0; k < n; k++) {
    if (p[k] < '0' || p[k] > '9') return -1;
    value = value * 10 + (p[k] - '0');
  }
  return value;
}

// The fields of the shape starts_with_date takes. Returns 1, or 0 when the
// characters have another.
static int read_date_shape(const char* p, CivilDate* date) {
  if (p[4] != '-' || p[7] != '-') return 0;
  int year = read_digits(p, 4);
  int month = read_digits(p + 5, 2);
  int day = read_digits(p + 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  *date = {year, month, day};
  return 1;
}

bool starts_with_date(const char* p) {
  CivilDate date;
  return read_date_shape(p, &date) == 1;
}

int read_civil_date(const char* p, CivilDate* date) {
  CivilDate d;
  // The shape check comes first, as days_in_month indexes its table with the month unchecked.
  if (!read_date_shape(p, &d) || d.day > days_in_month(d.year, d.month))
    return 0;
  *date = d;
  return 1;
}

void iso_week(const CivilDate& d, int* year, int* week) {
  long days = days_from_civil(d);
  // The week's Thursday decides its year.
  long thursday = days - weekday_of(days) + 3;
  int y = civil_from_days(thursday).year;
  // For 2024-12-30 the Thursday is 2025-01-02, one day after first, so the week is 1 / 7 + 1 = 1.
  long first = days_from_civil({y, 1, 1});
  *year = y;
  *week = static_cast<int>((thursday - first) / 7 + 1);
}

// Writes value as n digits at p, zeros first.
static void put_digits(char* p, int value, int n) {
  for (int k = n - 1; k >= 0; k--) {
    p[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

std::size_t week_key(const CivilDate& d, char* key) {
  int year, week;
  iso_week(d, &year, &week);
  // The first days of year 0 fall in a week of the year before: as 9999's.
  put_digits(key, (year + 10000) % 10000, 4);
  key[4] = '-';
  key[5] = 'W';
  put_digits(key + 6, week, 2);
  key[8] = '\0';
  return 8;
}

std::size_t month_key(const CivilDate& d, char* key) {
  put_digits(key, d.year, 4);
  key[4] = '-';
  put_digits(key + 5, d.month, 2);
  key[7] = '\0';
  return 7;
}
