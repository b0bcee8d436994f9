#include "preview_line.h"

#include <cstdio>
#include <cstring>

#include "entry.h"
#include "text_chars.h"

// Prints a listed field, or a whole line whose own break stays: on a
// terminal, its control characters as "?".
static void put_listed(LazyCharMode* chars, const char* p, std::size_t len) {
  static const bool mask = masks_controls(1);
  bool ends = len > 0 && p[len - 1] == '\n';
  write_note_text(stdout, p, ends ? len - 1 : len, mask, chars);
  if (ends) std::fputc('\n', stdout);
}

static void print_number(std::int32_t number) {
  if (number > 0)
    std::printf("  Line %d: ", number);
  else
    std::fputs("  ", stdout);
}

void print_preview_line(std::int32_t number, const TextLine& piece, bool ends) {
  static LazyCharMode chars = lazy_char_mode();
  // A character that starts within max bytes ends at most 3 bytes later.
  auto whole = [](const char* p, std::size_t len, std::size_t max) {
    if (len > max + 3) len = max + 3;
    return whole_chars_within(char_mode_for(&chars, p, len), p, len, max);
  };
  char line[LINE_BUF_SIZE];
  copy_line(piece, line);
  std::size_t len = std::strlen(line);
  if (len < TIME_POS + TIME_LEN) return;
  print_number(number);
  // The fields as the dump reads them; any other line as it stands.
  SplitFields fields;
  if (!find_split_fields(line, len, &fields)) {
    put_listed(&chars, line, len);
    if (!ends) std::fputc('\n', stdout);
    return;
  }
  const char* category = line + CATEGORY_POS;
  std::size_t n = whole(category, fields.category_end - CATEGORY_POS,
                        CATEGORY_LEN);
  while (n > 0 && category[n - 1] == ' ') n--;
  std::fputc('[', stdout);
  put_listed(&chars, line + DATE_POS, whole(line + DATE_POS, len, DATE_LEN));
  std::fputc(' ', stdout);
  put_listed(&chars, line + TIME_POS,
             whole(line + TIME_POS, len - TIME_POS, TIME_LEN));
  std::fputs("] [", stdout);
  put_listed(&chars, category, n);
  std::fputs("] ", stdout);
  put_listed(&chars, line + fields.text_pos, fields.text_end - fields.text_pos);
  std::fputc('\n', stdout);
}
