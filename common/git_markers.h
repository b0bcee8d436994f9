// git's conflict markers: the lines git writes into a file it could not
// merge ("<<<<<<< HEAD", "||||||| base", "=======", ">>>>>>> origin/main").
// They are never notes: the readers count none of them, and every program
// points them out.
#pragma once

#include <cstddef>

// The kinds of marker line, in the order they stand in a hunk.
enum class MarkerKind { none, ours, base, split, theirs };

// What the line data[0, len) is, its line end (LF or CR LF) included or
// not: seven '<', '|', '=' or '>' alone or followed by a blank and a
// label ('=' alone only).
MarkerKind marker_kind(const char* data, std::size_t len);

// The length of the longest stretch of data[0, len) that holds no marker
// line other than split ones, from its start, cut at the start of the
// first such line. data[0] starts a line.
std::size_t marker_free_len(const char* data, std::size_t len);

// marker_free_len without the vector scan, whatever the processor has.
std::size_t marker_free_len_baseline(const char* data, std::size_t len);

// Whether the bytes data[0, len) hold a marker line (any kind but split).
bool holds_markers(const char* data, std::size_t len);

// Prints the hint that the notes file at path holds git's markers, naming
// it by its last part, on standard error.
void print_markers_hint(const char* path);

// Reads the notes file at path and prints the hint when it holds markers
// (once: a watched file's hint is not printed again); a file that cannot
// be read says nothing (the program says why, or works as ever). For a
// program that does not read the file. Returns whether it holds them.
bool notice_git_markers(const char* path);

// Watches the notes files of the folder dir: a reader of either that meets
// a marker prints the hint, once per file. The programs watch the folder
// they point out conflict copies in (notice_conflict_copies).
void watch_git_markers(const char* dir);

// For the line engine: a reader of fd met a marker. Prints the hint when
// fd holds one of the watched files, once for each. Returns whether it is
// one of them.
bool notice_git_markers_at(int fd);
