// Conflict copies: the files a sync service leaves beside the notes when
// two machines changed them at once. The programs that read or write the
// notes point them out; jlmerge merges them.
#pragma once

#include <cstddef>

// The longest name kept, its terminating zero included, and the most names
// kept in one listing.
constexpr std::size_t COPY_NAME_LEN = 256;
constexpr std::size_t MAX_COPIES = 64;

// Whether name, a file name without its folder, is a conflict copy of the
// notes: it begins with "jotlog", ends in ".csv" or ".arc", and holds
// ".sync-conflict-" or "conflicted copy".
bool is_conflict_copy(const char* name);

// The conflict copies of one folder.
struct ConflictCopies {
  std::size_t found = 0;   // all of them
  std::size_t listed = 0;  // those in names: at most MAX_COPIES, of names
                           // that fit COPY_NAME_LEN
  char names[MAX_COPIES][COPY_NAME_LEN];
};

// Reads the folder dir once and fills copies, the names sorted bytewise.
// Returns 1, or 0 with errno set when the folder cannot be read.
[[nodiscard]] int find_conflict_copies(const char* dir, ConflictCopies* copies);

// Writes the folder of the notes file at path (path without its last
// level; the root for a file at the root) into dest of capacity
// characters. Returns 1, or 0 when it does not fit.
[[nodiscard]] int notes_dir_of(const char* path, char* dest,
                               std::size_t capacity);

// Prints the one-line hint that conflict copies lie in the notes folder
// dir, with their number, on standard error when there are any. A folder
// that cannot be read says nothing: the program works as ever.
void notice_conflict_copies(const char* dir);

// notice_conflict_copies for the folder of the notes file at path.
void notice_conflict_copies_of(const char* path);
