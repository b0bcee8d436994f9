// jlcount's calendar: the notes of each day of a period, drawn as one
// column per week and one row per weekday, shaded by how many there are.
#pragma once

#include <cstdint>
#include <cstdio>

#include "civil_date.h"

// The most days a calendar holds: 54 weeks, as a year that begins on a
// Sunday and ends on a Monday spans.
constexpr int CALENDAR_DAYS = 54 * 7;

// Days are day numbers (see days_from_civil).
struct Calendar {
  long first, last;  // the period, both inclusive
  long start;        // the Monday of its first week
  long today;
  int weeks;
  std::int64_t notes[CALENDAR_DAYS];  // per day from start
};

// Sets the period: year's January 1 to December 31 when year is not
// negative, else from the Monday 52 weeks before today's week's Monday
// to today. Every count starts at 0.
void calendar_init(Calendar* calendar, int year, const CivilDate& today);

// Adds count notes to the day that the 10 characters at key (a date
// group's key) name, when it is a day of the period.
void calendar_add(Calendar* calendar, const char* key, std::int64_t count);

// What the calendar's last lines say; a streak's days are day numbers.
struct CalendarFigures {
  std::int64_t entries;
  int days;             // days with notes
  int longest;          // the longest run of days with notes, the first
  long longest_from;    // such run when there are several
  long longest_to;
  int current;          // the run that ends today, or yesterday
};

// The figures of the period.
CalendarFigures calendar_figures(const Calendar& calendar);

// The shade of a day of the period: 0 for no notes, else 1 to 4 by the
// quartiles of the counts of the days with notes; the busiest day 4.
// Days outside the period give -1.
struct CalendarShades {
  std::int64_t quartile[3];  // counts up to each take shades 1 to 3
  std::int64_t busiest;
};
CalendarShades calendar_shades(const Calendar& calendar);
int day_shade(const Calendar& calendar, const CalendarShades& shades,
              long day);

// Prints the calendar to out: the month names, the seven rows of the most
// recent weeks that fit in columns, the legend and the figures. utf8: the
// shades "·░▒▓█", else ".:+*#"; color: each shade green, in SGR.
void print_calendar(std::FILE* out, const Calendar& calendar, int columns,
                    bool utf8, bool color);
