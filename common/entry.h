// The entry line and the two readers that turn one back into a record.
//
// An entry line as written: "YYYY-MM-DD,HH:MM,<category padded to 10>,"<text>"\n",
// with a text of 1 to 125 characters and nothing escaped.
#pragma once

#include <cstdint>

#include "text_file.h"

constexpr int DATE_LEN = 10;
constexpr int TIME_LEN = 5;
constexpr int CATEGORY_LEN = 10;
constexpr int TEXT_LEN = 125;

// Lines shorter than this, line break included, are no entries: the find,
// archive and count programs skip them and give them no line number.
constexpr int MIN_ENTRY_LINE = 10;

// Whether a piece as read counts as an entry line (and takes a line
// number). Measured as the C string it would be in a line buffer, so a NUL
// byte ends it.
bool is_counted_line(const TextLine& line);

// The run of whole lines from the reader's position to the last line break
// it holds, when each of them is plainly one counted piece (no NUL; 11 to
// LINE_MAX_CHARS bytes on disk). Returns the run's length in bytes, with
// *lines its number of lines, or 0 when there is no such run. Consumes
// nothing. With crlf, also tells whether every line ends in CR LF, so that
// the run may be copied as it stands.
std::size_t plain_run(LineReader* reader, std::int64_t* lines, bool* crlf);

// Counts the pieces from the reader's position to the end of the file that
// is_counted_line accepts, adding them to *count. Runs of ordinary lines
// are counted by their breaks alone. Returns 1, or -1 on a read error
// (errno set; nothing printed).
[[nodiscard]] int count_counted_lines(LineReader* reader, std::int64_t* count);

struct NoteEntry {
  char date[DATE_LEN + 1];
  char time[TIME_LEN + 1];
  char category[CATEGORY_LEN + 1];
  char text[TEXT_LEN + 1];
};

// An entry with its position among the counted lines of its file, from 1.
struct NumberedEntry {
  NoteEntry entry;
  std::int32_t line_number;
};

// The strict reader. line is zero-ended, as read, line break kept. Returns
// 1 with every field filled, 0 when the line is rejected (fields then hold
// whatever was copied so far). Category trailing spaces are removed; an
// over-long category is refused; no closing quote is needed.
int parse_entry_strict(const char* line, NoteEntry* entry);

// The splitting reader: same contract. Category kept as stored (padding
// included, over-long cut to 10); the closing quote is required.
int parse_entry_fields(const char* line, NoteEntry* entry);

// Copies exactly width characters from pos into dest and zero-ends it.
// Returns the position after the separator that must follow, or nullptr
// when fewer than width characters remain or no separator follows.
const char* scan_fixed_field(const char* pos, char* dest, std::int16_t width,
                             char separator);

// Walks from pos to the separator, keeping at most max_len characters in
// dest (zero-ended). Returns the position after the separator, or nullptr
// when the text ends first.
const char* scan_delimited_field(const char* pos, char* dest,
                                 std::int16_t max_len, char separator);
