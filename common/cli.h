// What the programs share on their command lines and standard streams, and
// the messages more than one of them prints.
#pragma once

#include <cstdio>

#include "output.h"

// Whether arg is exactly the short or the long form of an option.
bool is_option(const char* arg, const char* short_form, const char* long_form);

// Whether arg is a date as -d takes it: YYYY-MM-DD in digits, with a month
// from 01 to 12 and a day from 01 to 31 (whatever the month).
bool is_date(const char* arg);

// A program's usage text, printed to out under the name prog.
using PrintUsage = void (*)(std::FILE* out, const char* prog);

// Takes the date that follows the -d at argv[*i] into *date, moving *i on
// to it. Returns 1, or 0 after "PROGRAM: -d requires a date (YYYY-MM-DD)"
// and usage(stderr, argv[0]) when none follows, or "PROGRAM: invalid date
// format '...' (use YYYY-MM-DD)" when it is not one.
[[nodiscard]] int take_date_arg(const char* program, PrintUsage usage, int argc,
                                char** argv, int* i, const char** date);

// Opens a notes file for reading, when it is a regular file (see
// open_data_file). Returns the descriptor, or -1 with errno set: ENOENT
// when nothing is there, which for an archive means there is none yet.
[[nodiscard]] int open_notes_for_reading(const char* path);

// How open_notes went.
enum class NotesOpen { opened, no_archive, failed };

// Opens the notes file at path (the archive when archive) for reading.
// Returns opened with *fd set; no_archive, printing nothing, when it is an
// archive that does not exist yet; failed after print_open_error.
[[nodiscard]] NotesOpen open_notes(const char* path, bool archive, int* fd);

// open_notes for a program that has nothing to show without the file: a
// missing archive is "No archived entries found." on standard error.
// Returns 1 with *fd set, or 0 after the message.
[[nodiscard]] int open_notes_to_show(const char* path, bool archive, int* fd);

// Prints the message of a notes file that open_notes_for_reading could not
// open with errno err: for an active file that does not exist, the hint
// for a first-time user; for any other failure, the reason.
void print_open_error(const char* path, bool archive, int err);

// Prints the message of a notes file that could not be read to its end,
// with the reason err.
void print_read_error(const char* path, int err);

// Prints the message of a table that could not be allocated.
void print_no_memory();

// Prints "PROGRAM (jotlog) VERSION" on standard output, the version the
// build was made from. Returns 1, or 0 as finish_output does.
[[nodiscard]] int print_version(const char* program);
