// Rewriting the notes: the active file, the archive or both replaced as one
// change, under the lock that every writer of the notes takes, so that at
// every moment each file is either as it was or as it will be, and every
// entry is in one of them.
#pragma once

#include <climits>

#include "atomic_file.h"
#include "host.h"
#include "text_file.h"

struct LineList;

// Which files a transaction replaces, the one that gains entries first: a
// crash in between leaves those entries in both files, never in neither.
enum class NotesOrder {
  archive_first,  // the new archive is the old one with lines added
  active_first,   // the archive is written anew after the active file
  active_only,    // the archive is not touched
  both_rewritten,  // both written anew, the archive first: it only gains
};

// The files of a transaction and their roles.
struct NotesFiles {
  const char* active = nullptr;   // the paths as the notes location gives
  const char* archive = nullptr;  // them (links are followed)
  NotesOrder order = NotesOrder::archive_first;
  // A missing active file is created, empty, where its path leads (through
  // a dangling link too) with the permission bits create_mode, and removed
  // again unless the transaction commits.
  bool create_active = false;
  unsigned create_mode = 0600;
  // The caller reads the archive to decide what the active file becomes:
  // with active_only too, it is opened and refused as a replaced one is
  // (not a regular file, or the active file under another name).
  bool archive_read = false;
};

// A data file to replace: the file its path names, links resolved, and the
// temporary beside that file.
struct NotesTarget {
  const char* path = nullptr;
  const char* temp = nullptr;
  char real[PATH_MAX];
  char real_temp[PATH_MAX + 5];
  char named_temp[TEMP_PATH_LEN];
};

// An active file that a transaction created only to lock it: removed when
// armed, while the lock is still held.
struct NotesPlaceholder {
  char path[PATH_MAX];
  bool armed = false;
  NotesPlaceholder() = default;
  NotesPlaceholder(const NotesPlaceholder&) = delete;
  NotesPlaceholder& operator=(const NotesPlaceholder&) = delete;
  ~NotesPlaceholder();
};

// One rewrite of the notes. The caller sets files, then: notes_lock,
// notes_open, writes the lines, notes_commit. Abandoned at any point (the
// destructor), it leaves both files as they were and no temporary. One at
// a time in a process: the writers' buffers are the transaction layer's.
struct NotesTransaction {
  NotesFiles files;
  // After notes_lock: the active file, open for reading and holding the
  // writers' lock.
  FdGuard active;
  // After notes_open: the old archive open for reading (fd -1 when there
  // is none, or it is not touched), both sources at their start, and the
  // writers of the replacements (archive_out nullptr when not touched).
  FdGuard archive;
  TextWriter* active_out = nullptr;
  TextWriter* archive_out = nullptr;

  // The rest is the transaction's own. Declared so that the temporaries go
  // first, then the placeholder, and the lock last.
  NotesPlaceholder made;
  NotesTarget active_target;
  NotesTarget archive_target;
  long long active_size = 0;
  PairFile new_archive;
  PairFile new_active;
  FdGuard new_lock;  // the active file's temporary, locked

  NotesTransaction() = default;
  NotesTransaction(const NotesTransaction&) = delete;
  NotesTransaction& operator=(const NotesTransaction&) = delete;
};

// Looks at the archive before a transaction that may create the active
// file: refuses one that is not a regular file, and sets files.create_mode
// to its permission bits. Returns 1 with *exists, or 0 after a message.
[[nodiscard]] int notes_find_archive(NotesTransaction* t, bool* exists);

// Opens the active file and takes the writers' lock on it, waiting for it
// (see files.create_active for a missing one). Returns 1 with t->active
// set, or 0 after a message.
[[nodiscard]] int notes_lock(NotesTransaction* t);

// Resolves the files, refuses an archive that cannot take part (not a
// regular file, or the active file under another name), and creates the
// temporaries, each path cleared before either is created, with the modes
// of the files they replace. The new archive of archive_first begins with
// the old one, ended with a line break. Returns 1 with the sources and the
// writers set (see NotesTransaction), or 0 after a message with no
// temporary left.
[[nodiscard]] int notes_open(NotesTransaction* t);

// Writes the active file's replacement: its lines with the incoming ones
// put in their places (merge_ordered, which sorts them). Returns 1, or 0
// after a message.
[[nodiscard]] int notes_merge_into_active(NotesTransaction* t,
                                          LineList* incoming);

// Replaces the files in their order, each synced, and undoes the first on
// a failure after it is renamed in (as replace_pair does). Returns 1, or 0
// after a message.
[[nodiscard]] int notes_commit(NotesTransaction* t);

// Prints the refusal of an archive: err the reason, as data_file_reason
// words it, or 0 when no call failed (it is the active file under another
// name). Returns 0.
int notes_archive_refused(const char* path, int err);
