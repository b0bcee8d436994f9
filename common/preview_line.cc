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
  char category[CATEGORY_LEN + 1];
  std::size_t raw = read_category(line, len, category);
  const char* at = line + CATEGORY_POS;
  std::size_t n =
      len > CATEGORY_POS ? whole(at, std::strcspn(at, ","), CATEGORY_LEN) : 0;
  // read_category turned the trailing spaces into zeros; a cut may leave
  // more before it.
  while (n > 0 && (category[n - 1] == ' ' || category[n - 1] == '\0')) n--;
  category[n] = '\0';
  std::size_t from = CATEGORY_POS + raw < len ? CATEGORY_POS + raw : len;
  const char* open_quote = std::strchr(line + from, '"');
  // The text runs to the line's last quote, quotes inside it kept.
  const char* close_quote =
      open_quote != nullptr ? std::strrchr(open_quote + 1, '"') : nullptr;
  print_number(number);
  if (close_quote == nullptr) {
    put_listed(&chars, line, len);
    if (!ends) std::fputc('\n', stdout);
    return;
  }
  std::fputc('[', stdout);
  put_listed(&chars, line + DATE_POS, whole(line + DATE_POS, len, DATE_LEN));
  std::fputc(' ', stdout);
  put_listed(&chars, line + TIME_POS,
             whole(line + TIME_POS, len - TIME_POS, TIME_LEN));
  std::fputs("] [", stdout);
  put_listed(&chars, category, std::strlen(category));
  std::fputs("] ", stdout);
  put_listed(&chars, open_quote + 1,
             static_cast<std::size_t>(close_quote - open_quote - 1));
  std::fputc('\n', stdout);
}
