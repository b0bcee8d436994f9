// Replacing a data file all at once: the new content is written beside it
// under a temporary name, synced, and renamed over it, so that the file is
// at every moment either wholly old or wholly new.
#pragma once

#include <cstddef>

#include "host.h"

struct TextWriter;

// Capacity of a temporary path: the longest data path and ".tmp" (or
// ".new").
constexpr std::size_t TEMP_PATH_LEN = 610;

// Writes path followed by ".tmp" into dest of capacity characters. Returns
// 1, or 0 after printing "Error: Path too long" when it does not fit.
[[nodiscard]] int make_temp_path(char* dest, std::size_t capacity,
                                 const char* path);

// Writes path followed by ".new", the name under which a finished
// replacement of path waits for its rename once the change is past its
// point of no return (see replace_pair). Returns 1, or 0 after printing
// "Error: Path too long".
[[nodiscard]] int make_record_path(char* dest, std::size_t capacity,
                                   const char* path);

// A replacement in progress. Until atomic_file_commit succeeds, the
// destructor closes and removes the temporary file; the target is never
// touched.
struct AtomicFile {
  const char* target = nullptr;
  const char* temp = nullptr;
  int fd = -1;
  bool created = false;
  bool committed = false;
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();
};

// Removes whatever stands at temp (a stale file or a planted link), and
// nothing when nothing stands there. Returns 1 when temp is free, or 0
// (errno set, nothing printed). A caller that needs several temporaries
// clears every path before it creates any, so a failure leaves none.
[[nodiscard]] int clear_temp_path(const char* temp);

// Removes whatever stands at temp (a stale file or a planted link) and
// creates it anew, exclusively and without following links, with the
// permission bits mode. Both paths must outlive file. Returns 1 with
// file->fd open for writing, or 0 (errno set, nothing printed).
[[nodiscard]] int atomic_file_create(AtomicFile* file, const char* target,
                                     const char* temp, unsigned mode);

// Syncs what has been written to file->fd to the disk and closes it.
// Returns 1, or 0 when the sync or the close fails.
[[nodiscard]] int atomic_file_finish(AtomicFile* file);

// Renames the finished temporary file over the target. Returns 1, or 0 with
// the target as it was (the temporary is then removed by the destructor).
// Does not sync the directory: that is the caller's step (sync_parent_dir),
// as the order of several commits may matter.
[[nodiscard]] int atomic_file_commit(AtomicFile* file);

// One of the two files that replace_pair replaces: its temporary, created
// by atomic_file_create and written through out, and how to put the target
// back once the replacement is renamed in.
struct PairFile {
  AtomicFile file;
  TextWriter* out = nullptr;  // required
  // A descriptor open on the target, or nullptr, and one that holds the
  // lock of open_locked on the temporary, or nullptr, so that the new file
  // is locked from the moment it is renamed in. Where a file open cannot be
  // renamed over (REPLACE_WHILE_OPEN false) both are closed before the
  // first rename; elsewhere they stay open.
  FdGuard* held = nullptr;
  FdGuard* lock = nullptr;
  // The undo, needed for the first file only: a target that existed is cut
  // back to old_size bytes, so its replacement must begin with the old
  // content, unless rewritten: then the old content is written back from
  // held, as a replacement of its own (not possible where held is closed
  // before the renames: the target then stays new). One that did not exist
  // is removed.
  bool existed = false;
  bool rewritten = false;
  long long old_size = 0;
  // Needed for the second file only: the name its finished temporary is
  // renamed to first (make_record_path of its target). Standing there, it
  // records that the change is made: a program that finds it completes the
  // renames (notes_recover).
  const char* record = nullptr;
};

// The step at which replace_pair stopped.
enum class PairStep {
  finish_first,   // flushing, syncing or closing the first temporary
  finish_second,  // the same for the second
  record,         // renaming the second to its record, or syncing that
  commit_first,   // renaming the first in, or syncing its directory
  commit_second,  // renaming the second in
};

// Replaces two files so that a crash, a kill or a failure at any moment
// leaves both as they were or both as they will be, once the next program
// has completed what a kill left: both temporaries are finished, the
// second is renamed to its record and the folders are synced (the point of
// no return), then the first is renamed in and the record after it, and
// the folders are synced again. Returns 1, or 0 with *failed set and
// nothing printed. A failure up to the first rename leaves both targets
// as they were; one of the second rename removes the record and undoes
// the first as far as the undo succeeds, whose own failures are not
// reported. Temporaries not renamed in are removed by their AtomicFile.
// The last syncs are not checked: both files are whole by then.
[[nodiscard]] int replace_pair(PairFile* first, PairFile* second,
                               PairStep* failed);

// Replaces one file as replace_pair replaces its first: finished, renamed
// in and its directory synced, and undone when that sync fails, so that a
// success is on disk. Returns 1, or 0 with *failed (finish_first or
// commit_first) set and nothing printed.
[[nodiscard]] int replace_one(PairFile* file, PairStep* failed);
