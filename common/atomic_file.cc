#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host.h"
#include "store_location.h"
#include "text_file.h"

static int path_with(char* dest, std::size_t capacity, const char* path,
                     const char* tail) {
  std::size_t n = std::strlen(path);
  if (n + 5 > capacity) return path_too_long();
  std::memcpy(dest, path, n);
  std::memcpy(dest + n, tail, 5);
  return 1;
}

int make_temp_path(char* dest, std::size_t capacity, const char* path) {
  return path_with(dest, capacity, path, ".tmp");
}

int make_record_path(char* dest, std::size_t capacity, const char* path) {
  return path_with(dest, capacity, path, ".new");
}

AtomicFile::~AtomicFile() {
  if (fd >= 0) (void)close_file(fd);
  if (created && !committed) (void)remove_file(temp);
}

int clear_temp_path(const char* temp) {
  FileInfo info;
  if (file_info(temp, &info) && !info.exists && !info.is_link) return 1;
  return remove_file(temp);
}

int atomic_file_create(AtomicFile* file, const char* target, const char* temp,
                       unsigned mode) {
  file->target = target;
  file->temp = temp;
  // Remove only what stands in the way: a needless removal is one more
  // call that can fail while another temporary is already created.
  if (!create_new_file(temp, mode, &file->fd)) {
    if (errno != EEXIST || !remove_file(temp) ||
        !create_new_file(temp, mode, &file->fd))
      return 0;
  }
  file->created = true;
  return 1;
}

int atomic_file_finish(AtomicFile* file) {
  int ok = sync_file(file->fd);
  if (!close_file(file->fd)) ok = 0;
  file->fd = -1;
  return ok;
}

int atomic_file_commit(AtomicFile* file) {
  if (!rename_file(file->temp, file->target)) return 0;
  file->committed = true;
  return 1;
}

static int finish_pair_file(PairFile* f) {
  return text_flush(f->out) && atomic_file_finish(&f->file);
}

static void release(FdGuard* guard) {
  if (guard == nullptr || guard->fd < 0) return;
  (void)close_file(guard->fd);
  guard->fd = -1;
}

// Replaces the target of a committed file by the first old_size bytes of
// the old file, still open at held. Returns 1 or 0.
static int write_back(const PairFile& f) {
  if (f.held == nullptr || f.held->fd < 0) return 0;
  FileInfo old;
  AtomicFile back;
  if (!open_file_info(f.held->fd, &old) ||
      !atomic_file_create(&back, f.file.target, f.file.temp, old.mode))
    return 0;
  static char block[BLOCK_SIZE];
  for (long long at = 0; at < f.old_size;) {
    long long want = f.old_size - at;
    if (want > static_cast<long long>(sizeof block)) want = sizeof block;
    long long n = read_file_at(f.held->fd, block,
                               static_cast<std::size_t>(want), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !write_all(back.fd, block, static_cast<std::size_t>(n)))
      return 0;
    at += n;
  }
  if (!atomic_file_finish(&back) || !atomic_file_commit(&back)) return 0;
  return sync_parent_dir(f.file.target);
}

// Puts the target of a committed file back as it was, keeping errno as the
// failure that called for the undo left it.
static void undo_commit(const PairFile& f) {
  int saved = errno;
  if (!f.existed) {
    if (remove_file(f.file.target)) (void)sync_parent_dir(f.file.target);
  } else if (f.rewritten) {
    (void)write_back(f);
  } else {
    (void)truncate_file(f.file.target, f.old_size);
  }
  errno = saved;
}

// Where a file open cannot be renamed over, closes what stays open on it.
static void release_for_rename(PairFile* f) {
  if (REPLACE_WHILE_OPEN) return;
  release(f->held);
  release(f->lock);
}

// Renames f in and syncs its directory, so that its new name is on disk;
// a failed sync undoes the rename. Returns 1, or 0.
static int commit_synced(PairFile* f) {
  if (!atomic_file_commit(&f->file)) return 0;
  if (sync_parent_dir(f->file.target)) return 1;
  undo_commit(*f);
  return 0;
}

int replace_one(PairFile* file, PairStep* failed) {
  if (!finish_pair_file(file)) {
    *failed = PairStep::finish_first;
    return 0;
  }
  release_for_rename(file);
  if (!commit_synced(file)) {
    *failed = PairStep::commit_first;
    return 0;
  }
  return 1;
}

// Whether two paths lie in one folder, as their text says.
static bool same_folder(const char* a, const char* b) {
  const char* sa = std::strrchr(a, PATH_SEPARATOR);
  const char* sb = std::strrchr(b, PATH_SEPARATOR);
  std::size_t na = sa == nullptr ? 0 : static_cast<std::size_t>(sa - a);
  std::size_t nb = sb == nullptr ? 0 : static_cast<std::size_t>(sb - b);
  return na == nb && std::strncmp(a, b, na) == 0;
}

// Removes the record of second, keeping errno: the change is then not made.
static void drop_record(PairFile* second) {
  int saved = errno;
  if (remove_file(second->file.temp)) (void)sync_parent_dir(second->file.temp);
  errno = saved;
}

// Passes the point of no return: the first temporary's name on disk, then
// the second renamed to its record and that on disk too. Returns 1, or 0
// with the targets as they were and no record.
static int pass_point(PairFile* first, PairFile* second) {
  if (!same_folder(first->file.temp, second->record) &&
      !sync_parent_dir(first->file.temp))
    return 0;
  if (!rename_file(second->file.temp, second->record)) return 0;
  second->file.temp = second->record;
  if (sync_parent_dir(second->record)) return 1;
  drop_record(second);
  return 0;
}

int replace_pair(PairFile* first, PairFile* second, PairStep* failed) {
  if (!finish_pair_file(first)) {
    *failed = PairStep::finish_first;
    return 0;
  }
  if (!finish_pair_file(second)) {
    *failed = PairStep::finish_second;
    return 0;
  }
  release_for_rename(first);
  release_for_rename(second);
  if (!pass_point(first, second)) {
    *failed = PairStep::record;
    return 0;
  }
  // From here a kill is completed by the next program: no sync is needed
  // between the two renames.
  if (!atomic_file_commit(&first->file)) {
    drop_record(second);
    *failed = PairStep::commit_first;
    return 0;
  }
  if (!atomic_file_commit(&second->file)) {
    // The record goes before the undo: a kill during the undo must not
    // have the next program complete a change half taken back.
    drop_record(second);
    undo_commit(*first);
    *failed = PairStep::commit_second;
    return 0;
  }
  (void)sync_parent_dir(second->file.target);
  if (!same_folder(first->file.target, second->file.target))
    (void)sync_parent_dir(first->file.target);
  return 1;
}
