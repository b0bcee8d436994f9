// What the programs share on their command lines and standard streams, and
// the messages more than one of them prints.
#pragma once

#include "output.h"

// Whether arg is exactly the short or the long form of an option.
bool is_option(const char* arg, const char* short_form, const char* long_form);

// Opens a notes file for reading, when it is a regular file (see
// open_data_file). Returns the descriptor, or -1 with errno set: ENOENT
// when nothing is there, which for an archive means there is none yet.
[[nodiscard]] int open_notes_for_reading(const char* path);

// Prints the message of a notes file that cannot be opened; for the active
// file with the hint for a first-time user.
void print_open_error(const char* path, bool archive);

// Prints the message of a notes file whose reading failed part way.
void print_read_error(const char* path);

// Prints the message of a table that could not be allocated.
void print_no_memory();
