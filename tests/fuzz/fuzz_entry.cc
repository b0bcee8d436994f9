// The two entry readers on arbitrary lines: no read outside the line, every
// field zero-ended within its buffer, each reader's text and verdict as its
// rule says them, plainly, the splitting reader's verdict as its copy-free
// check's, and the quick field finder of plain lines as the strict one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The text a reader takes from line (up to its NUL): from the quote after
// the category's comma to the line's last quote, cut to TEXT_LEN. The
// strict reader's category ends within CATEGORY_LEN characters and its
// text may run to the end of the line, its break left out; the splitting reader's category
// runs to the first comma and its text needs a closing quote. Returns
// whether the reader accepts the line.
static bool oracle_text(const std::string& line, bool strict,
                        std::string* text) {
  if (line.size() <= 16 || line[10] != ',' || line[16] != ',') return false;
  std::size_t comma = line.find(',', 17);
  if (comma == std::string::npos || (strict && comma > 17 + CATEGORY_LEN))
    return false;
  std::size_t open = comma + 1;
  if (open >= line.size() || line[open] != '"') return false;
  std::size_t last = line.rfind('"');
  if (last == open && !strict) return false;
  std::size_t end = last > open ? last : line.size();
  if (last == open && end > open + 1 && line[end - 1] == '\n') end--;
  *text = line.substr(open + 1, end - open - 1).substr(0, TEXT_LEN);
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A line as a line buffer holds it, exactly sized so that ASan sees any
  // read past its zero.
  std::size_t n = size < LINE_MAX_CHARS ? size : LINE_MAX_CHARS;
  char* line = static_cast<char*>(std::malloc(n + 1));
  std::memcpy(line, data, n);
  line[n] = '\0';

  const std::string as_read(line);
  std::string text;
  NoteEntry entry;
  std::memset(&entry, 'x', sizeof entry);
  int ok = parse_entry_strict(line, &entry);
  if (ok != oracle_text(as_read, true, &text)) std::abort();
  if (ok) {
    check_entry(entry);
    if (text != entry.text) std::abort();
  }
  std::memset(&entry, 'x', sizeof entry);
  ok = parse_entry_fields(line, &entry);
  if (ok != oracle_text(as_read, false, &text)) std::abort();
  if (accepts_entry_fields(line, as_read.size()) != ok) std::abort();
  if (ok) {
    check_entry(entry);
    if (text != entry.text) std::abort();
  }

  // A line without a NUL, with room past it as in a plain run: the quick
  // field finder must agree with the strict one.
  if (std::memchr(line, '\0', n) == nullptr) {
    char* room = static_cast<char*>(std::malloc(n + 64));
    std::memcpy(room, line, n);
    std::memset(room + n, '"', 64);
    StrictFields strict, plain;
    int found = find_strict_fields(line, n, &strict);
    if (find_plain_fields(room, n, &plain) != found) std::abort();
    if (found && (plain.category_len != strict.category_len ||
                  plain.text_pos != strict.text_pos ||
                  plain.text_len != strict.text_len))
      std::abort();
    std::free(room);
  }

  TextLine piece{line, n};
  (void)is_counted_line(piece);
  std::free(line);
  return 0;
}
