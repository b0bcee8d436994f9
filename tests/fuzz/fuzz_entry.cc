// The two entry readers and their field scanners on arbitrary lines: no
// read outside the line, every field zero-ended within its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "entry.h"
#include "line_engine.h"

template <std::size_t N>
static void check_field(const char (&field)[N]) {
  if (std::memchr(field, '\0', N) == nullptr) std::abort();
}

static void check_entry(const NoteEntry& entry) {
  check_field(entry.date);
  check_field(entry.time);
  check_field(entry.category);
  check_field(entry.text);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A line as a line buffer holds it, exactly sized so that ASan sees any
  // read past its zero.
  std::size_t n = size < LINE_MAX_CHARS ? size : LINE_MAX_CHARS;
  char* line = static_cast<char*>(std::malloc(n + 1));
  std::memcpy(line, data, n);
  line[n] = '\0';

  NoteEntry entry;
  std::memset(&entry, 'x', sizeof entry);
  if (parse_entry_strict(line, &entry)) check_entry(entry);
  std::memset(&entry, 'x', sizeof entry);
  if (parse_entry_fields(line, &entry)) check_entry(entry);

  TextLine piece{line, n};
  (void)is_counted_line(piece);
  if (n > 0) {
    char dest[TEXT_LEN + 1];
    auto width = static_cast<std::int16_t>(data[0] % (TEXT_LEN + 1));
    (void)scan_fixed_field(line + 1, dest, width, ',');
    std::memset(dest, 'x', sizeof dest);
    (void)scan_delimited_field(line + 1, dest, width, '"');
    if (std::memchr(dest, '\0', sizeof dest) == nullptr) std::abort();
  }
  std::free(line);
  return 0;
}
