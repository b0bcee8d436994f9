// The messages of files that cannot be opened, read or written, each with
// its reason, that more than one program prints; and the version.
#pragma once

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

// Prints the message of a notes file that could not be opened for reading
// with errno err: for an active file that does not exist, the hint
// for a first-time user; for any other failure, the reason.
void print_open_error(const char* path, bool archive, int err);

// Prints the message of a notes file that could not be read to its end,
// with the reason err.
void print_read_error(const char* path, int err);

// Prints "Error: Cannot STEP 'PATH': REASON" for a step of a replacement
// that failed with errno err: step "create temporary file", "write
// temporary file" or "write archive file".
void print_write_error(const char* step, const char* path, int err);

// Prints the message of a temporary not renamed into place.
void print_rename_error(int err);

// Prints the message of a table that could not be allocated.
void print_no_memory();

// Prints "PROGRAM (jotlog) VERSION" on standard output, the version the
// build was made from. Returns 1, or 0 as finish_output does.
[[nodiscard]] int print_version(const char* program);
