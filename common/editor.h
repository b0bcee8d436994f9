// A text changed in the user's editor.
#pragma once

#include <cstddef>

// The editor's command line: $VISUAL, else $EDITOR (an empty value counts
// as none), else vi (Windows: notepad).
const char* editor_command();

// Runs editor_command() on a new temporary file holding text (zero-ended,
// perhaps empty; a line break is added after it), with the terminal as
// its standard input and output, then reads the first line saved, its
// line break (LF or CR LF) left out, into line (capacity > 0 bytes,
// zero-ended, cut to capacity - 1 bytes, each NUL a space) and removes
// the temporary. *empty tells whether that line holds nothing but spaces
// and tabs (a NUL's included).
// Returns 1, or 0 after a message when the editor cannot be run or ends
// with a status other than 0, or the file cannot be written or read.
[[nodiscard]] int edit_text(const char* text, char* line,
                            std::size_t capacity, bool* empty);
