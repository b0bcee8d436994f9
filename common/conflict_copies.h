// Conflict copies: the files a sync service leaves beside the notes when
// two machines changed them at once. The programs that read or write the
// notes point them out; jlmerge merges them.
#pragma once

#include <climits>
#include <cstddef>

#include "ordered_merge.h"

// Whether name, a file name without its folder, is a conflict copy of the
// notes: it begins with "jotlog", ends in ".csv" or ".arc" in any case,
// and holds "conflict" in any case (".sync-conflict-", "conflicted copy",
// "SFConflict", "_conflict-", ...). A name that only adds a number or a
// host may be the user's own file: it is not one.
bool is_conflict_copy(const char* name);

// Whether two conflict copies' names differ only in their extension: the
// copy of the active file and of the archive from one machine.
bool same_conflict_copy(const char* a, const char* b);

// The conflict copies of one folder, however many: their names, each
// zero-ended, sorted bytewise by the name without its extension, then by
// the extension, so that the two files of one copy come together.
struct ConflictCopies {
  HeldLines held;      // each name with its zero
  LineList names;      // names.lines[i].data is the ith name
};

// Reads the folder dir once and fills copies. Returns 1, or 0 with errno
// set when the folder cannot be read (ENOMEM after the message when memory
// ran out).
[[nodiscard]] int find_conflict_copies(const char* dir, ConflictCopies* copies);

// The folders conflict copies are looked for in: the notes folder, and
// the folder of the file each notes file names when it is a link, each
// once.
constexpr int MAX_COPY_FOLDERS = 3;
struct CopyFolders {
  char dirs[MAX_COPY_FOLDERS][PATH_MAX];
  int count = 0;
};

// Fills folders for the notes folder dir. Returns 1, or 0 when a path
// does not fit.
[[nodiscard]] int find_copy_folders(const char* dir, CopyFolders* folders);

// Writes the folder of the notes file at path (path without its last
// level; the root for a file at the root) into dest of capacity
// characters. Returns 1, or 0 when it does not fit.
[[nodiscard]] int notes_dir_of(const char* path, char* dest,
                               std::size_t capacity);

// Prints the one-line hint that conflict copies lie beside the notes of
// the folder dir (find_copy_folders), with their number, on standard
// error when there are any. A folder that cannot be read says nothing:
// the program works as ever.
void notice_conflict_copies(const char* dir);

// notice_conflict_copies for the folder of the notes file at path.
void notice_conflict_copies_of(const char* path);
