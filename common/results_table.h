// The results table of the find and dump programs: one entry per line in
// fixed-width columns, boxed or simple, with or without a line-number column.
#pragma once

#include <cstdint>

#include "entry.h"
#include "text_chars.h"

// The find program numbers its rows; the dump program does not.
enum class TableVariant { numbered, unnumbered };

// Fixed for a run once the arguments are read and the text width is set.
// Widths count terminal columns: bytes, unless chars says UTF-8 for a cell
// that is not all ASCII.
struct ResultsTable {
  TableVariant variant;
  std::int16_t simple_output;  // 0: boxed layout; otherwise simple
  std::int16_t text_width;     // width of the text column
  LazyCharMode* chars;         // null: a byte is a column
  bool hide_controls;          // a note's control characters shown as "?"
                               // (see mask_controls): output is a terminal
  bool wrap = false;           // a text wider than its column goes on in
                               // the rows below, its other cells empty
  bool color = false;          // headers bold, marks in colour (SGR)
};

// Bytes [from, to) of an entry's text to be marked in colour.
struct TextSpan {
  std::uint16_t from;
  std::uint16_t to;
};

// A table of the given variant in the boxed layout, text column still at
// its widest (125), a byte a column, every byte shown as stored, cut and
// without colour.
ResultsTable make_results_table(TableVariant variant);

// The width of the terminal that standard output is, in columns; 80 when
// it is none (see terminal_columns).
std::int16_t terminal_width();

// The width left to the text column on a terminal of width columns: width
// less 50 (numbered) or 41 (unnumbered), kept within 10 to 125.
std::int16_t text_column_width(TableVariant variant, std::int16_t width);

// Prints one border line: left, then each column's fill between junctions,
// then right.
void print_table_border(const ResultsTable& table, char left, char junction,
                        char right, char fill);

// Prints the dashes under the column titles of the simple layout.
void print_simple_rule(const ResultsTable& table);

// Prints the column titles, in bold with color; archived nonzero titles
// the text column "Free Text (ARCHIVED)".
void print_table_header(const ResultsTable& table, int archived);

// Prints one row of the unnumbered table. A text wider than the column is
// cut after whole characters and ends in "...".
void print_table_row(const ResultsTable& table, const NoteEntry& entry);

// Prints one row of the numbered table; numbers of four digits and more
// widen their row.
void print_table_row(const ResultsTable& table, const NumberedEntry& entry);

// print_table_row with marks[0, mark_count) of the text, in order and
// apart, shown in the match colour as far as the column shows them (a
// "..." never); with wrap, a text wider than its column is broken at the
// last space that fits, else after the whole characters that fit, and goes
// on in the rows below.
void print_table_row(const ResultsTable& table, const NumberedEntry& entry,
                     const TextSpan* marks, int mark_count);
void print_table_row(const ResultsTable& table, const NoteEntry& entry,
                     const TextSpan* marks, int mark_count);

// Prints the closing line of the boxed layout; nothing in the simple one.
void print_table_footer(const ResultsTable& table);

// A quick form of the numbered print_table_row, for the find program's
// rows: prints the row of the entry whose fields the strict reader found
// in line, numbered number, exactly as print_table_row prints it, when
// line[0, text end) is all ASCII, where a byte is a column in every
// locale, or when the table's characters are known to be bytes. Returns 1
// when it printed the row, 0 (printing nothing) when it did not: the entry
// is not all ASCII where that matters, or holds a control character to
// hide, or the table colours, or wraps a text that is too wide. line holds
// no NUL before its text's end and is readable 63 bytes past it, as a
// plain run's line is.
int print_ascii_row(const ResultsTable& table, std::int32_t number,
                    const char* line, const StrictFields& fields);
