// A new note as jladd forms it from what the user gave: the text joined
// and cut, the category cut and padded, and the entry line.
#pragma once

#include <cstddef>

#include "entry.h"

// A note's text as given, kept only as far as a cut needs to see: the
// first TEXT_LEN bytes and the rest of a character that crosses that
// limit.
struct NoteText {
  char text[TEXT_LEN + 4];
  std::size_t len;
  bool longer;  // more was given than text holds
};

// The text of the words as echo would print them: joined by single spaces.
void join_words(char** words, int count, NoteText* message);

// The text of data[0, len), as much as NoteText keeps.
void note_text_of(const char* data, std::size_t len, NoteText* message);

// The longest entry line, its line break included.
constexpr std::size_t NOTE_LINE_MAX =
    DATE_LEN + TIME_LEN + CATEGORY_LEN + TEXT_LEN + 6;

// An entry line ready to be written, and the cuts that made it. The line
// ends with LF, as it reads; the text writer puts it on disk as CR LF.
struct NewNote {
  char line[NOTE_LINE_MAX + 1];  // zero-ended, LF before the zero
  std::size_t len;
  bool category_cut;
  bool text_cut;
};

// Whether category can be stored: a comma would split the line anywhere.
// Returns 1, or 0 after "Error: Category cannot contain a comma".
[[nodiscard]] int check_category(const char* category);

// Forms the entry line of a note at date (YYYY-MM-DD) and time (HH:MM):
// each CR, LF or NUL of category and text a space, the category cut to
// CATEGORY_LEN bytes and padded, the text cut to TEXT_LEN bytes, each a
// run of whole characters of the locale (looked up only for a cut). The
// category must have passed check_category.
void form_note(const char* date, const char* time, const char* category,
               const NoteText& text, NewNote* note);

// Prints on standard error the notices of the cuts that made note, as
// "PROGRAM: category cut to 10 bytes".
void print_cut_notices(const char* program, const NewNote& note);
