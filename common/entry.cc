#include "entry.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "byte_scan.h"

std::size_t category_span(const char* line, std::size_t len,
                          std::size_t* kept) {
  const char* p = line + CATEGORY_POS;
  std::size_t left = len - CATEGORY_POS;
  static_assert(CATEGORY_LEN < 16);
  if (left >= 16) {
    // Where the line goes on past them, the field's bytes at once: bit i
    // of a mask stands for byte i.
    constexpr std::uint32_t field = (std::uint32_t{1} << CATEGORY_LEN) - 1;
    std::uint32_t commas = byte_mask16(p, ',') & field;
    std::size_t n = commas != 0 ? static_cast<std::size_t>(std::countr_zero(commas))
                                : CATEGORY_LEN;
    std::uint32_t solid = ~byte_mask16(p, ' ') & ((std::uint32_t{1} << n) - 1);
    *kept = solid != 0 ? 32 - static_cast<std::size_t>(std::countl_zero(solid)) : 0;
    return n;
  }
  std::size_t n = 0;
  while (n < CATEGORY_LEN && n < left && p[n] != ',') n++;
  std::size_t k = n;
  while (k > 0 && p[k - 1] == ' ') k--;
  *kept = k;
  return n;
}

// The length of line[0, len) as a C string.
static std::size_t string_len(const char* line, std::size_t len) {
  const void* nul = std::memchr(line, '\0', len);
  return nul != nullptr ? static_cast<std::size_t>(
                              static_cast<const char*>(nul) - line)
                        : len;
}

// The last double quote in from[0, n), or nullptr when there is none. A
// text mostly ends in its closing quote, so the search back is short.
static const char* last_quote(const char* from, std::size_t n) {
  while (n > 0) {
    if (from[--n] == '"') return from + n;
  }
  return nullptr;
}

// find_strict_fields on line[0, len), which holds no NUL.
static int strict_fields(const char* line, std::size_t len,
                         StrictFields* fields) {
  if (len <= DATE_POS + DATE_LEN || line[DATE_POS + DATE_LEN] != ',')
    return 0;
  if (len <= TIME_POS + TIME_LEN || line[TIME_POS + TIME_LEN] != ',')
    return 0;
  std::size_t at = CATEGORY_POS + category_span(line, len, &fields->category_len);
  // The category must end in a comma, and the text open with a quote.
  if (at + 1 >= len || line[at] != ',' || line[at + 1] != '"') return 0;
  fields->text_pos = at + 2;
  // A quote inside the text is part of it: the text runs to the line's
  // last quote, or to the end of its line when none closes it, the line
  // break left out.
  const char* text = line + fields->text_pos;
  std::size_t rest = len - fields->text_pos;
  const char* quote = last_quote(text, rest);
  std::size_t n = rest;
  if (quote != nullptr) {
    n = static_cast<std::size_t>(quote - text);
  } else if (n > 0 && text[n - 1] == '\n') {
    n--;
  }
  fields->text_len = n < TEXT_LEN ? n : TEXT_LEN;
  fields->whole_text_len = n;
  return 1;
}

int find_strict_fields(const char* line, std::size_t len,
                       StrictFields* fields) {
  return strict_fields(line, string_len(line, len), fields);
}

int find_plain_fields(const char* line, std::size_t len, StrictFields* fields) {
  return strict_fields(line, len, fields);
}

// Copies n characters from from into a field and zero-ends it.
static void copy_field(char* field, const char* from, std::size_t n) {
  std::memcpy(field, from, n);
  field[n] = '\0';
}

int parse_entry_strict(const char* line, NoteEntry* entry) {
  StrictFields fields;
  if (!find_strict_fields(line, std::strlen(line), &fields)) return 0;
  copy_field(entry->date, line + DATE_POS, DATE_LEN);
  copy_field(entry->time, line + TIME_POS, TIME_LEN);
  copy_field(entry->category, line + CATEGORY_POS, fields.category_len);
  copy_field(entry->text, line + fields.text_pos, fields.text_len);
  return 1;
}

std::size_t read_category(const char* line, std::size_t len, char* dest) {
  len = string_len(line, len);
  std::size_t kept = 0;
  std::size_t passed = len < CATEGORY_POS ? 0 : category_span(line, len, &kept);
  std::memcpy(dest, line + CATEGORY_POS, kept);
  std::memset(dest + kept, 0, passed + 1 - kept);
  return passed;
}

// Whether the 8 bytes from p hold a comma.
static bool holds_comma(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  x ^= 0x2c2c2c2c2c2c2c2cULL;
  return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

// The splitting reader's verdict on line[0, len), which holds no NUL, with
// the places of its fields when it accepts the line. Only commas and quotes
// decide.
static int split_fields(const char* line, std::size_t len,
                        SplitFields* fields) {
  if (len <= TIME_POS + TIME_LEN || line[DATE_POS + DATE_LEN] != ',' ||
      line[TIME_POS + TIME_LEN] != ',')
    return 0;
  // Asked of every line of a large file, so a written line's category
  // (a comma after its padded width, none within) is tested in two words.
  // The category runs to the first comma, however long.
  constexpr std::size_t padded_end = CATEGORY_POS + CATEGORY_LEN;
  static_assert(CATEGORY_LEN >= 8 && CATEGORY_LEN <= 16);
  std::size_t comma = CATEGORY_POS;
  if (len > padded_end && line[padded_end] == ',' &&
      !holds_comma(line + CATEGORY_POS) && !holds_comma(line + padded_end - 8))
    comma = padded_end;
  else
    while (comma < len && line[comma] != ',') comma++;
  std::size_t open = comma + 1;
  if (open >= len || line[open] != '"') return 0;
  // The text runs to the line's last quote, which must follow the opening
  // one.
  const char* quote = last_quote(line + open + 1, len - open - 1);
  if (quote == nullptr) return 0;
  fields->category_end = comma;
  fields->text_pos = open + 1;
  fields->text_end = static_cast<std::size_t>(quote - line);
  return 1;
}

int parse_entry_fields(const char* line, NoteEntry* entry) {
  SplitFields fields;
  if (!split_fields(line, std::strlen(line), &fields)) return 0;
  copy_field(entry->date, line + DATE_POS, DATE_LEN);
  copy_field(entry->time, line + TIME_POS, TIME_LEN);
  std::size_t n = fields.category_end - CATEGORY_POS;
  copy_field(entry->category, line + CATEGORY_POS,
             n < CATEGORY_LEN ? n : CATEGORY_LEN);
  n = fields.text_end - fields.text_pos;
  copy_field(entry->text, line + fields.text_pos, n < TEXT_LEN ? n : TEXT_LEN);
  return 1;
}

int accepts_entry_fields(const char* line, std::size_t len) {
  SplitFields fields;
  return split_fields(line, len, &fields);
}

int find_split_fields(const char* line, std::size_t len, SplitFields* fields) {
  return split_fields(line, len, fields);
}
