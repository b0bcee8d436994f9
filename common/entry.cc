#include "entry.h"

#include <cstring>

bool is_counted_line(const TextLine& line) {
  if (line.len < MIN_ENTRY_LINE) return false;
  // Asked of every line: ten compares cost less than a library call.
  for (int i = 0; i < MIN_ENTRY_LINE; i++) {
    if (line.data[i] == '\0') return false;
  }
  return true;
}

int parse_entry_strict(const char* line, NoteEntry* entry) {
  std::size_t len = std::strlen(line);
  if (len < MIN_ENTRY_LINE) return 0;
  std::memcpy(entry->date, line, DATE_LEN);
  entry->date[DATE_LEN] = '\0';
  if (line[10] != ',') return 0;
  if (len - 11 < TIME_LEN) return 0;
  std::memcpy(entry->time, line + 11, TIME_LEN);
  entry->time[TIME_LEN] = '\0';
  if (line[16] != ',') return 0;

  const char* p = line + 17;
  int n = 0;
  while (n < CATEGORY_LEN && *p != ',' && *p != '\0') entry->category[n++] = *p++;
  while (n > 0 && entry->category[n - 1] == ' ') n--;
  entry->category[n] = '\0';
  if (*p != ',') return 0;
  if (p[1] != '"') return 0;

  p += 2;
  n = 0;
  while (n < TEXT_LEN && *p != '"' && *p != '\0') entry->text[n++] = *p++;
  entry->text[n] = '\0';
  return 1;
}

int parse_entry_fields(const char* line, NoteEntry* entry) {
  const char* p = scan_fixed_field(line, entry->date, DATE_LEN, ',');
  if (p == nullptr) return 0;
  p = scan_fixed_field(p, entry->time, TIME_LEN, ',');
  if (p == nullptr) return 0;
  p = scan_delimited_field(p, entry->category, CATEGORY_LEN, ',');
  if (p == nullptr) return 0;
  if (*p != '"') return 0;
  p = scan_delimited_field(p + 1, entry->text, TEXT_LEN, '"');
  return p != nullptr ? 1 : 0;
}

const char* scan_fixed_field(const char* pos, char* dest, std::int16_t width,
                             char separator) {
  // Bounded scan: never read past the terminating zero.
  for (std::int16_t i = 0; i < width; i++) {
    if (pos[i] == '\0') return nullptr;
  }
  std::memcpy(dest, pos, static_cast<std::size_t>(width));
  dest[width] = '\0';
  if (pos[width] != separator) return nullptr;
  return pos + width + 1;
}

const char* scan_delimited_field(const char* pos, char* dest,
                                 std::int16_t max_len, char separator) {
  std::int16_t n = 0;
  while (*pos != separator && *pos != '\0') {
    if (n < max_len) dest[n++] = *pos;
    pos++;
  }
  dest[n] = '\0';
  if (*pos == '\0') return nullptr;
  return pos + 1;
}
