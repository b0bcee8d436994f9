#include "results_table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "color.h"
#include "text_chars.h"

constexpr std::int16_t MIN_TEXT_WIDTH = 10;
constexpr std::int16_t MAX_TEXT_WIDTH = TEXT_LEN;

ResultsTable make_results_table(TableVariant variant) {
  return ResultsTable{variant, 0, MAX_TEXT_WIDTH, nullptr, false, false, false};
}

std::int16_t terminal_width() {
  static_assert(MAX_TERMINAL_COLUMNS <= INT16_MAX);
  return static_cast<std::int16_t>(terminal_columns(1));  // standard output
}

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

// Ends the title line, bold with color.
static void end_titles(const ResultsTable& table) {
  if (table.color) std::fputs(SGR_RESET, stdout);
  std::fputc('\n', stdout);
}

void print_table_header(const ResultsTable& table, int archived) {
  const char* title = archived ? "Free Text (ARCHIVED)" : "Free Text";
  if (table.simple_output) {
    if (table.color) std::fputs(SGR_BOLD, stdout);
    if (numbered(table)) std::printf("%-3s  ", "Ln");
    std::printf("%-*s  %-*s  %-*s  %s", DATE_LEN, "Date", TIME_LEN, "Time",
                CATEGORY_LEN, "Category", title);
    end_titles(table);
    print_simple_rule(table);
    return;
  }
  print_table_border(table, '+', '+', '+', '=');
  if (table.color) std::fputs(SGR_BOLD, stdout);
  std::fputs("| ", stdout);
  if (numbered(table)) std::printf("%-3s | ", "Ln");
  std::printf("%-*s | %-*s | %-*s | %-*s |", DATE_LEN, "Date", TIME_LEN,
              "Time", CATEGORY_LEN, "Category", table.text_width, title);
  end_titles(table);
  print_table_border(table, '+', '+', '+', '=');
}

// One row as it is put together before it is written in one call: rows
// come by the ten thousand, and formatted printing costs more than the
// search that found them. Fields never exceed their NoteEntry sizes; a
// cell pads with at most as many spaces as its column is wide.
struct RowText {
  char data[512];
  std::size_t len;
  std::size_t text_at;   // where the text cell's text starts
  std::size_t text_len;  // its bytes, a "..." not counted
};

static void put_text(RowText* row, const char* text, std::size_t n) {
  std::memcpy(row->data + row->len, text, n);
  row->len += n;
}

static void put_spaces(RowText* row, std::size_t n) {
  std::memset(row->data + row->len, ' ', n);
  row->len += n;
}

// As "%-*s", by the columns the text takes in mode: the text, then
// spaces up to width; never cut.
static void put_padded(RowText* row, CharMode mode, const char* text,
                       std::size_t width) {
  std::size_t n = std::strlen(text);
  put_text(row, text, n);
  std::size_t used = mode == CharMode::bytes ? n : display_width(mode, text, n);
  if (used < width) put_spaces(row, width - used);
}

// The text text[0, n) as its cell shows it: whole when it fits, else its
// whole characters within the column less three, then "..."; padded to the
// column when pad. Returns whether it was cut.
static bool put_text_cell(RowText* row, const ResultsTable& table,
                          CharMode mode, const char* text, std::size_t n,
                          bool pad) {
  row->text_at = row->len;
  row->text_len = n;
  auto width = static_cast<std::size_t>(table.text_width);
  std::size_t used = mode == CharMode::bytes ? n : display_width(mode, text, n);
  bool cut = used > width;
  if (cut) {
    std::size_t kept = width - 3;
    if (mode == CharMode::bytes)
      used = kept;
    else
      kept = cut_to_columns(mode, text, n, kept, &used);
    put_text(row, text, kept);
    row->text_len = kept;
    put_text(row, "...", 3);
    used += 3;
  } else {
    put_text(row, text, n);
  }
  if (pad && used < width) put_spaces(row, width - used);
  return cut;
}

// As "%3ld".
static void put_number(RowText* row, long number) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  (void)error;  // 24 places hold every long
  auto n = static_cast<std::size_t>(end - digits);
  if (n < 3) put_spaces(row, 3 - n);
  put_text(row, digits, n);
}

// The whole row in the layout of the table, measured in mode; the line
// number first when there is one; its text cell shows text[0, n) (the
// entry's whole text when text is null). A row that goes on a wrapped
// text (more) leaves its other cells empty. Returns whether the text was
// cut.
static bool put_row(RowText* row, const ResultsTable& table, CharMode mode,
                    const NoteEntry& entry, const std::int32_t* number,
                    const char* text = nullptr, std::size_t n = 0,
                    bool more = false) {
  const char* gap = table.simple_output ? "  " : " | ";
  std::size_t gap_len = table.simple_output ? 2 : 3;
  row->len = 0;
  if (!table.simple_output) put_text(row, "| ", 2);
  if (number != nullptr) {
    std::size_t at = row->len;
    put_number(row, static_cast<long>(*number));
    // As wide as the first row's number, so the bars line up.
    if (more) std::memset(row->data + at, ' ', row->len - at);
    put_text(row, gap, gap_len);
  }
  put_padded(row, mode, more ? "" : entry.date, DATE_LEN);
  put_text(row, gap, gap_len);
  put_padded(row, mode, more ? "" : entry.time, TIME_LEN);
  put_text(row, gap, gap_len);
  put_padded(row, mode, more ? "" : entry.category, CATEGORY_LEN);
  put_text(row, gap, gap_len);
  if (text == nullptr) {
    text = entry.text;
    n = std::strlen(text);
  }
  bool cut = put_text_cell(row, table, mode, text, n, !table.simple_output);
  put_text(row, table.simple_output ? "\n" : " |\n",
           table.simple_output ? 1 : 3);
  return cut;
}

// Puts the row together a byte a column and, where that may be wrong (the
// entry is not all ASCII and the locale is UTF-8), once more by columns:
// one check of the finished row, and of the text where it was cut, costs
// less than one for each cell.
static void print_row(const ResultsTable& table, const NoteEntry& entry,
                      const std::int32_t* number) {
  RowText row;
  bool cut = put_row(&row, table, CharMode::bytes, entry, number);
  CharMode mode = CharMode::bytes;
  LazyCharMode* chars = table.chars;
  if (chars != nullptr && !(chars->known && chars->mode == CharMode::bytes)) {
    bool ascii = is_ascii(row.data, row.len) &&
                 (!cut || is_ascii(entry.text, std::strlen(entry.text)));
    if (!ascii && char_mode_of(chars) == CharMode::utf8) {
      mode = CharMode::utf8;
      put_row(&row, table, mode, entry, number);
    }
  }
  // Measured as they stand, shown as "?" of the same column; the row's
  // own line break stays.
  if (table.hide_controls) {
    std::size_t n = mask_controls(mode, row.data, row.len - 1, row.data);
    row.data[n] = '\n';
    row.len = n + 1;
  }
  std::fwrite(row.data, 1, row.len, stdout);
}

void print_table_row(const ResultsTable& table, const NoteEntry& entry) {
  print_row(table, entry, nullptr);
}

void print_table_row(const ResultsTable& table, const NumberedEntry& entry) {
  print_row(table, entry.entry, &entry.line_number);
}

// The rows that wrap or mark their text, kept apart from the plain ones
// above, whose bytes stay as they were.

// The mode an entry's cells are measured in: as print_row finds it.
static CharMode entry_mode(const ResultsTable& table, const NoteEntry& entry) {
  LazyCharMode* chars = table.chars;
  if (chars == nullptr || (chars->known && chars->mode == CharMode::bytes))
    return CharMode::bytes;
  const char* fields[] = {entry.date, entry.time, entry.category, entry.text};
  for (const char* field : fields) {
    if (!is_ascii(field, std::strlen(field))) return char_mode_of(chars);
  }
  return CharMode::bytes;
}

// The first row's part of text[0, n) in a column of width columns: the
// whole text when it fits; else up to the last space that fits (the
// space itself left out), or the whole characters that fit when no space
// does. Returns the bytes shown; *next is where the next row's part
// starts.
static std::size_t wrap_part(CharMode mode, const char* text, std::size_t n,
                             std::size_t width, std::size_t* next) {
  std::size_t used;
  std::size_t fit = cut_to_columns(mode, text, n, width, &used);
  *next = fit;
  if (fit >= n) return n;
  if (fit == 0) {  // a character wider than the column: shown all the same
    *next = char_length(mode, text, n);
    return *next;
  }
  for (std::size_t i = fit + 1; i-- > 1;) {
    if (text[i] == ' ') {
      *next = i + 1;
      return i;
    }
  }
  return fit;
}

// Puts bytes [from, to) of the row into out at *n, its control characters
// as "?" where the table hides them.
static void put_shown(const ResultsTable& table, CharMode mode,
                      const RowText& row, std::size_t from, std::size_t to,
                      char* out, std::size_t* n) {
  if (table.hide_controls) {
    *n += mask_controls(mode, row.data + from, to - from, out + *n);
  } else {
    std::memcpy(out + *n, row.data + from, to - from);
    *n += to - from;
  }
}

// Writes the row, with the parts of marks that fall in its text, which
// begins at byte offset of the entry's text, in the match colour.
static void write_marked_row(const ResultsTable& table, CharMode mode,
                             const RowText& row, std::size_t offset,
                             const TextSpan* marks, int mark_count) {
  // Each mark adds two sequences of a few bytes.
  static char out[sizeof row.data + 16 * (TEXT_LEN + 1)];
  std::size_t n = 0;
  std::size_t at = row.text_at;
  put_shown(table, mode, row, 0, at, out, &n);
  std::size_t end = row.text_at + row.text_len;
  for (int k = 0; k < mark_count; k++) {
    std::size_t from = marks[k].from >= offset ? marks[k].from - offset : 0;
    std::size_t to = marks[k].to >= offset ? marks[k].to - offset : 0;
    from = std::min(row.text_at + from, end);
    to = std::min(row.text_at + to, end);
    if (to <= from || from < at) continue;
    put_shown(table, mode, row, at, from, out, &n);
    std::memcpy(out + n, SGR_MATCH, std::strlen(SGR_MATCH));
    n += std::strlen(SGR_MATCH);
    put_shown(table, mode, row, from, to, out, &n);
    std::memcpy(out + n, SGR_RESET, std::strlen(SGR_RESET));
    n += std::strlen(SGR_RESET);
    at = to;
  }
  // The row's own line break stays.
  put_shown(table, mode, row, at, row.len - 1, out, &n);
  out[n++] = '\n';
  std::fwrite(out, 1, n, stdout);
}

static void print_marked_row(const ResultsTable& table, const NoteEntry& entry,
                             const std::int32_t* number, const TextSpan* marks,
                             int mark_count) {
  if (!table.wrap && mark_count == 0) {
    print_row(table, entry, number);
    return;
  }
  CharMode mode = entry_mode(table, entry);
  RowText row;
  const char* text = entry.text;
  std::size_t n = std::strlen(text);
  if (!table.wrap) {
    (void)put_row(&row, table, mode, entry, number);
    write_marked_row(table, mode, row, 0, marks, mark_count);
    return;
  }
  auto width = static_cast<std::size_t>(table.text_width);
  std::size_t at = 0;
  do {
    std::size_t next;
    std::size_t part = wrap_part(mode, text + at, n - at, width, &next);
    (void)put_row(&row, table, mode, entry, number, text + at, part, at > 0);
    write_marked_row(table, mode, row, at, marks, mark_count);
    at += next;
  } while (at < n);
}

void print_table_row(const ResultsTable& table, const NumberedEntry& entry,
                     const TextSpan* marks, int mark_count) {
  print_marked_row(table, entry.entry, &entry.line_number, marks, mark_count);
}

void print_table_row(const ResultsTable& table, const NoteEntry& entry,
                     const TextSpan* marks, int mark_count) {
  print_marked_row(table, entry, nullptr, marks, mark_count);
}

void print_table_footer(const ResultsTable& table) {
  if (!table.simple_output) print_table_border(table, '+', '+', '+', '-');
}

// The quick row of ASCII entries, kept apart from the general one above:
// its fields are copied straight from the line at their fixed widths, with
// no entry to fill and no lengths to measure.

// The low n bytes of word (n <= 8), and spaces above them.
static std::uint64_t spaced_after(std::uint64_t word, std::size_t n) {
  std::uint64_t keep = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << 8 * n) - 1;
  return (word & keep) | (0x2020202020202020ULL & ~keep);
}

// width bytes from to: the n characters of from (n <= width <= 16), then
// spaces, as two words. from is readable 16 bytes on, and the row has room
// past the field.
static char* put_ascii_field(char* to, const char* from, std::size_t n,
                             std::size_t width) {
  std::uint64_t lo, hi;
  std::memcpy(&lo, from, 8);
  std::memcpy(&hi, from + 8, 8);
  lo = spaced_after(lo, n);
  hi = spaced_after(hi, n > 8 ? n - 8 : 0);
  std::memcpy(to, &lo, 8);
  std::memcpy(to + 8, &hi, 8);
  return to + width;
}

static char* put_ascii(char* to, const char* text, std::size_t n) {
  std::memcpy(to, text, n);
  return to + n;
}

// The row of print_ascii_row in one layout, into row; returns its end.
template <bool boxed>
static char* ascii_row(char* row, std::int16_t text_width, std::int32_t number,
                       const char* line, const StrictFields& fields) {
  // "| " number " | " date " | " time " | " category " | " text " |\n",
  // or the same with two spaces between cells and no borders.
  constexpr const char* gap = boxed ? " | " : "  ";
  constexpr std::size_t gap_len = boxed ? 3 : 2;
  char* at = row;
  if constexpr (boxed) at = put_ascii(at, "| ", 2);
  // As "%3ld": spaces first, then the digits, copied as one word or two.
  char digits[24] = "   ";
  char* from = digits + 3;
  auto [end, error] = std::to_chars(from, digits + sizeof digits,
                                    static_cast<long>(number));
  (void)error;  // 21 places hold every long
  if (end - from < 3) from = end - 3;
  at = put_ascii(at, from, 16);
  at += (end - from) - 16;
  at = put_ascii(at, gap, gap_len);
  at = put_ascii_field(at, line + DATE_POS, DATE_LEN, DATE_LEN);
  at = put_ascii(at, gap, gap_len);
  at = put_ascii_field(at, line + TIME_POS, TIME_LEN, TIME_LEN);
  at = put_ascii(at, gap, gap_len);
  at = put_ascii_field(at, line + CATEGORY_POS, fields.category_len, CATEGORY_LEN);
  at = put_ascii(at, gap, gap_len);
  auto width = static_cast<std::size_t>(text_width);
  const char* text = line + fields.text_pos;
  if (fields.text_len > width) {
    at = put_ascii(at, text, width - 3);
    at = put_ascii(at, "...", 3);
  } else {
    at = put_ascii(at, text, fields.text_len);
    if constexpr (boxed) {
      std::memset(at, ' ', width - fields.text_len);
      at += width - fields.text_len;
    }
  }
  return boxed ? put_ascii(at, " |\n", 3) : put_ascii(at, "\n", 1);
}

int print_ascii_row(const ResultsTable& table, std::int32_t number,
                    const char* line, const StrictFields& fields) {
  std::size_t shown = fields.text_pos + fields.text_len;
  // Where a byte is a column, any byte will do.
  LazyCharMode* chars = table.chars;
  bool bytes = chars == nullptr || (chars->known && chars->mode == CharMode::bytes);
  if (!bytes && !is_ascii(line, shown)) return 0;
  if (table.color ||
      (table.wrap && fields.text_len > static_cast<std::size_t>(table.text_width)))
    return 0;
  if (table.hide_controls) {
    for (std::size_t i = 0; i < shown; i++) {
      if (control_length(CharMode::bytes, line + i, shown - i) > 0) return 0;
    }
  }
  char row[2 + 24 + 3 * 4 + DATE_LEN + TIME_LEN + 16 + TEXT_LEN + 3 + 16];
  char* end = table.simple_output == 0
                  ? ascii_row<true>(row, table.text_width, number, line, fields)
                  : ascii_row<false>(row, table.text_width, number, line, fields);
  std::fwrite(row, 1, static_cast<std::size_t>(end - row), stdout);
  return 1;
}
