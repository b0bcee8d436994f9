// The entry line and the two readers that turn one back into a record.
//
// An entry line as written: "YYYY-MM-DD,HH:MM,<category padded to 10>,"<text>"\n",
// with a text of 1 to 125 characters and nothing escaped.
#pragma once

#include <cstddef>
#include <cstdint>

// The fields of a written line, by position from 0: the date, a comma, the
// time, a comma, the category padded to its width, a comma, then the text
// in double quotes.
constexpr std::size_t DATE_POS = 0;
constexpr int DATE_LEN = 10;
constexpr std::size_t TIME_POS = DATE_POS + DATE_LEN + 1;
constexpr int TIME_LEN = 5;
constexpr std::size_t CATEGORY_POS = TIME_POS + TIME_LEN + 1;
constexpr int CATEGORY_LEN = 10;
// Where the text starts in a written line: after the category's comma and
// the opening quote. A hand-made line with a short category has it sooner,
// at TEXT_POS_MIN at the earliest (an empty category).
constexpr std::size_t TEXT_POS = CATEGORY_POS + CATEGORY_LEN + 2;
constexpr std::size_t TEXT_POS_MIN = CATEGORY_POS + 2;
constexpr int TEXT_LEN = 125;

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
// over-long category is refused; the text runs to the line's last quote,
// or to the end of its line (its break left out) when no quote closes
// it, and is cut to TEXT_LEN.
int parse_entry_strict(const char* line, NoteEntry* entry);

// Where the strict reader finds the fields of line[0, len), a NUL also
// ending it, without copying them. Returns 1 when it accepts the line,
// with the date and the time at DATE_POS and TIME_POS, the category at
// CATEGORY_POS (category_len characters, trailing spaces left out) and the
// text at text_pos (text_len characters); 0 when it rejects the line.
struct StrictFields {
  std::size_t category_len;
  std::size_t text_pos;
  std::size_t text_len;
  std::size_t whole_text_len = 0;  // the text's length before the cut to TEXT_LEN
};
int find_strict_fields(const char* line, std::size_t len, StrictFields* fields);

// find_strict_fields for a line with no NUL in line[0, len) that is
// readable 63 bytes past len, such as a line of a plain run: the same
// result, sooner.
int find_plain_fields(const char* line, std::size_t len, StrictFields* fields);

// The splitting reader: same contract. Category kept as stored (padding
// included, over-long cut to 10); the text runs to the line's last quote,
// which must follow the opening one, and is cut to TEXT_LEN.
int parse_entry_fields(const char* line, NoteEntry* entry);

// Whether the splitting reader accepts a line of len characters without a
// NUL, copying nothing. Returns 1 or 0, as parse_entry_fields would. Only
// commas and quotes decide, so a plain line's bytes on disk give the same
// answer as its piece.
int accepts_entry_fields(const char* line, std::size_t len);

// The category as the strict reader takes it from line[0, len), where a
// NUL also ends the line: from CATEGORY_POS up to a comma, the end or
// CATEGORY_LEN characters, zero-ended in dest (room for CATEGORY_LEN + 1),
// its trailing spaces turned into zeros. Returns how many characters it
// passed from CATEGORY_POS: the one after them stopped it (none when the
// line ends before CATEGORY_POS).
std::size_t read_category(const char* line, std::size_t len, char* dest);

// The category field from CATEGORY_POS of line[0, len), len at least
// CATEGORY_POS and no NUL in it: up to a comma, the end or CATEGORY_LEN
// characters. Returns how many characters that is, with *kept the number
// before its trailing spaces.
std::size_t category_span(const char* line, std::size_t len, std::size_t* kept);

// Where the splitting reader finds the fields of a line: the category from
// CATEGORY_POS to its comma, the text between its quotes (uncut).
struct SplitFields {
  std::size_t category_end;
  std::size_t text_pos;
  std::size_t text_end;
};

// The splitting reader's places on line[0, len), which holds no NUL.
// Returns 1 with *fields set when it accepts the line, 0 when not.
int find_split_fields(const char* line, std::size_t len, SplitFields* fields);
