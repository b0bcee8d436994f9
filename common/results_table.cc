#include "results_table.h"

#include <charconv>
#include <cstdio>
#include <cstring>

constexpr std::int16_t MIN_TEXT_WIDTH = 20;
constexpr std::int16_t MAX_TEXT_WIDTH = TEXT_LEN;

ResultsTable make_results_table(TableVariant variant) {
  return ResultsTable{variant, 0, MAX_TEXT_WIDTH};
}

std::int16_t terminal_width() { return 80; }

std::int16_t text_column_width(TableVariant variant, std::int16_t width) {
  int fixed = variant == TableVariant::numbered ? 50 : 41;
  int text = width - fixed;
  if (text < MIN_TEXT_WIDTH) text = MIN_TEXT_WIDTH;
  if (text > MAX_TEXT_WIDTH) text = MAX_TEXT_WIDTH;
  return static_cast<std::int16_t>(text);
}

static bool numbered(const ResultsTable& table) {
  return table.variant == TableVariant::numbered;
}

static void print_fill(char fill, int count) {
  for (int i = 0; i < count; i++) std::putchar(fill);
}

void print_table_border(const ResultsTable& table, char left, char junction,
                        char right, char fill) {
  std::putchar(left);
  if (numbered(table)) {
    print_fill(fill, 5);
    std::putchar(junction);
  }
  // Each column's width plus the space on either side of its cell.
  static const int FIXED_FILLS[] = {DATE_LEN + 2, TIME_LEN + 2,
                                       CATEGORY_LEN + 2};
  for (int width : FIXED_FILLS) {
    print_fill(fill, width);
    std::putchar(junction);
  }
  print_fill(fill, table.text_width + 2);
  std::putchar(right);
  std::putchar('\n');
}

void print_simple_rule(const ResultsTable& table) {
  print_fill('-', table.text_width + (numbered(table) ? 42 : 34));
  std::putchar('\n');
}

void print_table_header(const ResultsTable& table, int archived) {
  const char* title = archived ? "Free Text (ARCHIVED)" : "Free Text";
  if (table.simple_output) {
    if (numbered(table)) std::printf("%-3s  ", "Ln");
    std::printf("%-*s  %-*s  %-*s  %s\n", DATE_LEN, "Date", TIME_LEN, "Time",
                CATEGORY_LEN, "Category", title);
    print_simple_rule(table);
    return;
  }
  print_table_border(table, '+', '+', '+', '=');
  std::fputs("| ", stdout);
  if (numbered(table)) std::printf("%-3s | ", "Ln");
  std::printf("%-*s | %-*s | %-*s | %-*s |\n", DATE_LEN, "Date", TIME_LEN,
              "Time", CATEGORY_LEN, "Category", table.text_width, title);
  print_table_border(table, '+', '+', '+', '=');
}

// The text as its cell shows it: whole when it fits, else cut to the
// column with "..." as its last three characters.
static void shown_text(const ResultsTable& table, const char* text,
                       char (&shown)[TEXT_LEN + 1]) {
  std::size_t n = std::strlen(text);
  std::size_t width = static_cast<std::size_t>(table.text_width);
  if (n > width) {
    std::memcpy(shown, text, width - 3);
    std::memcpy(shown + width - 3, "...", 4);
  } else {
    std::memcpy(shown, text, n + 1);
  }
}

// One row as it is put together before it is written in one call: rows
// come by the ten thousand, and formatted printing costs more than the
// search that found them. Fields never exceed their NoteEntry sizes.
struct RowText {
  char data[320];
  std::size_t len;
};

static void put_text(RowText* row, const char* text, std::size_t n) {
  std::memcpy(row->data + row->len, text, n);
  row->len += n;
}

// As "%-*s": the text, then spaces up to width; never cut.
static void put_padded(RowText* row, const char* text, std::size_t width) {
  std::size_t n = std::strlen(text);
  put_text(row, text, n);
  if (n < width) {
    std::memset(row->data + row->len, ' ', width - n);
    row->len += width - n;
  }
}

// As "%3ld".
static void put_number(RowText* row, long number) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  (void)error;  // 24 places hold every long
  auto n = static_cast<std::size_t>(end - digits);
  if (n < 3) {
    std::memset(row->data + row->len, ' ', 3 - n);
    row->len += 3 - n;
  }
  put_text(row, digits, n);
}

// The cells after the line number, in the layout of the table.
static void put_entry_cells(RowText* row, const ResultsTable& table,
                            const NoteEntry& entry) {
  char shown[TEXT_LEN + 1];
  shown_text(table, entry.text, shown);
  const char* gap = table.simple_output ? "  " : " | ";
  std::size_t gap_len = table.simple_output ? 2 : 3;
  put_padded(row, entry.date, DATE_LEN);
  put_text(row, gap, gap_len);
  put_padded(row, entry.time, TIME_LEN);
  put_text(row, gap, gap_len);
  put_padded(row, entry.category, CATEGORY_LEN);
  put_text(row, gap, gap_len);
  if (table.simple_output) {
    put_padded(row, shown, 0);
    put_text(row, "\n", 1);
  } else {
    put_padded(row, shown, static_cast<std::size_t>(table.text_width));
    put_text(row, " |\n", 3);
  }
}

static void write_row(const RowText& row) {
  std::fwrite(row.data, 1, row.len, stdout);
}

void print_table_row(const ResultsTable& table, const NoteEntry& entry) {
  RowText row;
  row.len = 0;
  if (!table.simple_output) put_text(&row, "| ", 2);
  put_entry_cells(&row, table, entry);
  write_row(row);
}

void print_table_row(const ResultsTable& table, const NumberedEntry& entry) {
  RowText row;
  row.len = 0;
  if (!table.simple_output) put_text(&row, "| ", 2);
  put_number(&row, static_cast<long>(entry.line_number));
  put_text(&row, table.simple_output ? "  " : " | ",
           table.simple_output ? 2 : 3);
  put_entry_cells(&row, table, entry.entry);
  write_row(row);
}

void print_table_footer(const ResultsTable& table) {
  if (!table.simple_output) print_table_border(table, '+', '+', '+', '-');
}
