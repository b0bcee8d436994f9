// The note a run of jledit changes: found by its line number, checked, and
// written back in a copy of the active file, the old line out and the new
// one in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry.h"
#include "line_engine.h"
#include "ordered_merge.h"
#include "text_file.h"

// The physical line that holds a counted piece, as found on disk.
struct FoundLine {
  std::int32_t number;       // the line number asked for
  std::int64_t place;        // the entry lines before it (lines whose
                             // first piece is counted)
  long long start;           // the offset of its first byte
  long long end;             // one past its last byte, its break included
  int pieces;                // the pieces it reads as: 1 unless it is long
  char line[LINE_BUF_SIZE];  // its first piece, zero-ended, break as LF
  std::size_t len;           // of that piece, which may hold a NUL
};

// Reads the file at reader from its start to the physical line that holds
// counted piece number (from 1). Returns 1 with *found set; 0 when the
// file has fewer, with *count their number; -1 on a read error (errno set,
// nothing printed).
[[nodiscard]] int find_line(LineReader* reader, std::int32_t number,
                            FoundLine* found, std::int32_t* count);

// The fields of a line that is a note jledit can change: one piece of
// YYYY-MM-DD,HH:MM,CATEGORY,"TEXT" with a valid date and time, a category
// of at most 10 characters and a text that its last character closes.
struct NoteFields {
  char date[DATE_LEN + 1];
  char time[TIME_LEN + 1];
  char category[CATEGORY_LEN + 1];  // its padding left out
  const char* text;                 // within the line read, not zero-ended
  std::size_t text_len;
};

// Takes the fields of found's line. Returns 1, or 0 when it is not such a
// note (a long line never is).
[[nodiscard]] int read_note_fields(const FoundLine& found, NoteFields* fields);

// Whether the entry line new_line[0, new_len) (its LF included) holds
// exactly what found's line holds, whatever its break.
bool same_note(const FoundLine& found, const char* new_line,
               std::size_t new_len);

// The edits of merge_ordered that take found's line out of the file it
// was found in (found.place names it), with the entry line
// new_line[0, new_len) in its place, or with nothing when new_line is
// nullptr.
struct LineReplacement {
  BaseEdits edits;
  std::int64_t left;  // entry lines before the one that goes; -1: passed
  const char* line;
  std::size_t len;
};
void replace_found_line(LineReplacement* r, const FoundLine& found,
                        const char* new_line, std::size_t new_len);
