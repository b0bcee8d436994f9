#include "results_table.h"

#include <cstdio>
#include <cstring>

constexpr std::int16_t k_min_text_width = 20;
constexpr std::int16_t k_max_text_width = TEXT_LEN;

ResultsTable make_results_table(TableVariant variant) {
  return ResultsTable{variant, 0, k_max_text_width};
}

std::int16_t terminal_width() { return 80; }

std::int16_t text_column_width(TableVariant variant, std::int16_t width) {
  int fixed = variant == TableVariant::numbered ? 50 : 41;
  int text = width - fixed;
  if (text < k_min_text_width) text = k_min_text_width;
  if (text > k_max_text_width) text = k_max_text_width;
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
  static const int k_fixed_fills[] = {DATE_LEN + 2, TIME_LEN + 2,
                                       CATEGORY_LEN + 2};
  for (int width : k_fixed_fills) {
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

// The cells after the line number, in the layout of the table.
static void print_entry_cells(const ResultsTable& table,
                              const NoteEntry& entry) {
  char shown[TEXT_LEN + 1];
  shown_text(table, entry.text, shown);
  if (table.simple_output) {
    std::printf("%-*s  %-*s  %-*s  %s\n", DATE_LEN, entry.date, TIME_LEN,
                entry.time, CATEGORY_LEN, entry.category, shown);
  } else {
    std::printf("%-*s | %-*s | %-*s | %-*s |\n", DATE_LEN, entry.date,
                TIME_LEN, entry.time, CATEGORY_LEN, entry.category,
                table.text_width, shown);
  }
}

void print_table_row(const ResultsTable& table, const NoteEntry& entry) {
  if (!table.simple_output) std::fputs("| ", stdout);
  print_entry_cells(table, entry);
}

void print_table_row(const ResultsTable& table, const NumberedEntry& entry) {
  if (table.simple_output)
    std::printf("%3ld  ", static_cast<long>(entry.line_number));
  else
    std::printf("| %3ld | ", static_cast<long>(entry.line_number));
  print_entry_cells(table, entry.entry);
}

void print_table_footer(const ResultsTable& table) {
  if (!table.simple_output) print_table_border(table, '+', '+', '+', '-');
}
