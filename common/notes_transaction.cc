#include "notes_transaction.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data_file.h"
#include "messages.h"
#include "ordered_merge.h"

// The messages below end with the reason, errno as the failing call left
// it.
static int cannot_open(const char* path) {
  // No hint for the active file: a rewrite acts only on notes that exist.
  print_open_error(path, true, errno);
  return 0;
}

static int read_failed(const char* path) {
  print_read_error(path, errno);
  return 0;
}

static int archive_failed(const char* path) {
  print_write_error("write archive file", path, errno);
  return 0;
}

static int temp_failed(const char* path) {
  print_write_error("write temporary file", path, errno);
  return 0;
}

static int create_failed(const char* path) {
  print_write_error("create temporary file", path, errno);
  return 0;
}

static int rename_failed() {
  print_rename_error(errno);
  return 0;
}

int notes_archive_refused(const char* path, int err) {
  if (err == 0)
    std::fprintf(stderr, "Error: Cannot open archive file '%s'\n", path);
  else
    std::fprintf(stderr, "Error: Cannot open archive file '%s': %s\n", path,
                 data_file_reason(err));
  return 0;
}

NotesPlaceholder::~NotesPlaceholder() {
  if (armed) (void)remove_file(path);
}

int notes_find_archive(NotesTransaction* t, bool* exists) {
  const char* path = t->files.archive;
  FileInfo archive;
  if (!file_info(path, &archive)) return notes_archive_refused(path, errno);
  if (archive.exists && !archive.regular)
    return notes_archive_refused(path, archive.directory ? EISDIR : EINVAL);
  *exists = archive.exists;
  if (archive.exists) t->files.create_mode = archive.mode;
  return 1;
}

// Locks the active file; a missing one is first created where its path
// leads. made is armed when the locked file is the one created here and no
// one has written to it.
static int lock_or_create(const char* path, unsigned mode, FdGuard* locked,
                          NotesPlaceholder* made) {
  FdGuard created;
  while (!open_locked(path, OpenFor::reading, &locked->fd)) {
    if (errno != ENOENT || created.fd >= 0 ||
        !resolve_link(path, made->path, sizeof made->path))
      return cannot_open(path);
    if (!create_new_file(made->path, mode, &created.fd) && errno != EEXIST)
      return cannot_open(path);
  }
  if (created.fd < 0) return 1;
  bool same = false;
  FileInfo info;
  if (!same_file(created.fd, locked->fd, &same) ||
      !open_file_info(locked->fd, &info))
    return cannot_open(path);
  made->armed = same && info.size == 0;
  return 1;
}

int notes_lock(NotesTransaction* t) {
  const char* path = t->files.active;
  if (t->files.create_active)
    return lock_or_create(path, t->files.create_mode, &t->active, &t->made);
  if (open_locked(path, OpenFor::reading, &t->active.fd)) return 1;
  return cannot_open(path);
}

// Sets target to the file that path names, and its temporary beside it.
// The temporary for path itself is made beforehand (make_temp_path).
static int resolve_target(const char* path, bool is_link, NotesTarget* target) {
  target->path = path;
  target->temp = target->named_temp;
  if (!is_link) return 1;
  if (!resolve_link(path, target->real, sizeof target->real)) return 0;
  target->path = target->real;
  target->temp = target->real_temp;
  return make_temp_path(target->real_temp, sizeof target->real_temp,
                        target->real);
}

// Whether, through links, one data file is named by the other's temporary
// path: the replacement of the one would then overwrite the other.
static bool temps_collide(const char* active, const char* archive) {
  char a[PATH_MAX];
  char b[PATH_MAX];
  if (!resolve_link(active, a, sizeof a) || !resolve_link(archive, b, sizeof b))
    return true;
  auto is_temp_of = [](const char* temp, const char* of) {
    std::size_t n = std::strlen(of);
    return std::strncmp(temp, of, n) == 0 && std::strcmp(temp + n, ".tmp") == 0;
  };
  return is_temp_of(a, b) || is_temp_of(b, a);
}

// Resolves the archive beside the resolved active file and opens the old
// one when there is one. Returns 1 with *old its status, or 0 after a
// message.
static int open_old_archive(NotesTransaction* t, bool active_is_link,
                            FileInfo* old) {
  const char* path = t->files.archive;
  if (!make_temp_path(t->archive_target.named_temp,
                      sizeof t->archive_target.named_temp, path))
    return 0;
  if (!file_info(path, old)) return notes_archive_refused(path, errno);
  if (old->exists && !old->regular)
    return notes_archive_refused(path, old->directory ? EISDIR : EINVAL);
  if (!resolve_target(path, old->is_link, &t->archive_target))
    return notes_archive_refused(path, errno);
  if ((active_is_link || old->is_link) &&
      temps_collide(t->active_target.path, t->archive_target.path))
    return notes_archive_refused(path, 0);
  if (!old->exists) return 1;
  if (!open_data_file(t->archive_target.path, OpenFor::reading,
                      &t->archive.fd))
    return notes_archive_refused(path, errno);
  // An archive that is the active file under another name (a link, a hard
  // link) would be rewritten with the lines that stay.
  bool same = false;
  if (!same_file(t->active.fd, t->archive.fd, &same))
    return notes_archive_refused(path, errno);
  if (same) return notes_archive_refused(path, 0);
  return 1;
}

// Copies the old archive to the start of its replacement, ended with a
// line break, so that cutting it back undoes the replacement. Returns 1,
// or 0 after a message.
static int copy_old_archive(NotesTransaction* t) {
  static char block[BLOCK_SIZE];
  char last = '\n';  // an archive edited by hand may lack its last break
  for (;;) {
    long long n = read_file(t->archive.fd, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_failed(t->files.archive);
    }
    if (!write_all(t->new_archive.file.fd, block, static_cast<std::size_t>(n)))
      return archive_failed(t->files.archive);
    last = block[n - 1];
  }
  if (last != '\n') text_write(t->archive_out, "\n", 1);
  return 1;
}

// Creates the temporaries with their writers, both paths cleared first.
static int create_temps(NotesTransaction* t, const FileInfo& active,
                        const FileInfo* old) {
  static TextWriter archive_out;
  static TextWriter active_out;
  const char* archive_temp = old != nullptr ? t->archive_target.temp : nullptr;
  // A path that cannot be cleared leaves nothing behind.
  if (archive_temp != nullptr && !clear_temp_path(archive_temp))
    return create_failed(archive_temp);
  if (!clear_temp_path(t->active_target.temp))
    return create_failed(t->active_target.temp);
  if (archive_temp != nullptr) {
    unsigned mode = old->exists ? old->mode : active.mode;
    if (!atomic_file_create(&t->new_archive.file, t->archive_target.path,
                            archive_temp, mode))
      return create_failed(archive_temp);
    text_writer_init(&archive_out, t->new_archive.file.fd);
    t->new_archive.out = t->archive_out = &archive_out;
  }
  if (!atomic_file_create(&t->new_active.file, t->active_target.path,
                          t->active_target.temp, active.mode))
    return create_failed(t->active_target.temp);
  text_writer_init(&active_out, t->new_active.file.fd);
  t->new_active.out = t->active_out = &active_out;
  return 1;
}

int notes_open(NotesTransaction* t) {
  const char* path = t->files.active;
  if (!make_temp_path(t->active_target.named_temp,
                      sizeof t->active_target.named_temp, path))
    return 0;
  FileInfo active;
  if (!file_info(path, &active) ||
      !resolve_target(path, active.is_link, &t->active_target))
    return cannot_open(path);
  t->active_size = active.size;
  NotesOrder order = t->files.order;
  FileInfo old{};
  if ((order != NotesOrder::active_only || t->files.archive_read) &&
      !open_old_archive(t, active.is_link, &old))
    return 0;
  bool both = order != NotesOrder::active_only;
  if (!create_temps(t, active, both ? &old : nullptr)) return 0;
  t->new_active.held = &t->active;
  t->new_archive.held = &t->archive;
  if (order == NotesOrder::archive_first) {
    t->new_archive.existed = old.exists;
    t->new_archive.old_size = old.size;
    if (t->archive.fd >= 0 && !copy_old_archive(t)) return 0;
  } else if (order == NotesOrder::both_rewritten) {
    // Undone, should the active file fail to go in, by writing the old
    // archive back from the file still open on it.
    t->new_archive.existed = old.exists;
    t->new_archive.rewritten = true;
    t->new_archive.old_size = old.size;
  } else if (order == NotesOrder::active_only) {
    // A caller that writes the file anew is undone by writing the old one
    // back; notes_merge_into_active says when a cut is enough.
    t->new_active.rewritten = true;
  } else if (order == NotesOrder::active_first) {
    // Locked before it is renamed in, and until the archive is too: a note
    // added in between would be lost by the undo of a failed second rename.
    if (!open_locked(t->active_target.temp, OpenFor::reading, &t->new_lock.fd))
      return create_failed(t->active_target.temp);
    t->new_active.lock = &t->new_lock;
    t->new_active.existed = true;
    t->new_active.rewritten = true;  // unless a merge finds it kept
    t->new_active.old_size = active.size;
  }
  // The old archive, just opened, is at its start already.
  if (seek_file(t->active.fd, 0, SEEK_SET) != 0) return read_failed(path);
  return 1;
}

int notes_merge_into_active(NotesTransaction* t, LineList* incoming) {
  if (seek_file(t->active.fd, 0, SEEK_SET) != 0)
    return read_failed(t->files.active);
  static LineReader reader;
  line_reader_init(&reader, t->active.fd);
  MergeOutcome outcome;
  if (!merge_ordered(&reader, t->files.active, nullptr, incoming,
                     t->active_out, &outcome))
    return 0;
  // Only the old file whole followed by lines can be undone by a cut.
  t->new_active.rewritten = outcome.inserted;
  return 1;
}

// Words the step at which the replacement of the two files stopped.
static int pair_failed(const NotesTransaction& t, PairStep step) {
  bool first = step == PairStep::finish_first || step == PairStep::commit_first;
  bool archive = first == (t.files.order != NotesOrder::active_first);
  if (archive) return archive_failed(t.files.archive);
  if (step == PairStep::finish_first || step == PairStep::finish_second)
    return temp_failed(t.active_target.temp);
  return rename_failed();
}

// Replaces the active file alone. Its directory's sync is checked, and a
// failed one undone: a note reported added must be on disk.
static int replace_active(NotesTransaction* t) {
  PairFile* f = &t->new_active;
  f->existed = !t->made.armed;
  f->old_size = t->active_size;
  PairStep failed;
  if (replace_one(f, &failed)) return 1;
  if (failed == PairStep::finish_first)
    return temp_failed(t->active_target.temp);
  return rename_failed();
}

int notes_commit(NotesTransaction* t) {
  PairStep failed;
  switch (t->files.order) {
    case NotesOrder::archive_first:
    case NotesOrder::both_rewritten:
      if (!replace_pair(&t->new_archive, &t->new_active, &failed))
        return pair_failed(*t, failed);
      break;
    case NotesOrder::active_first:
      t->new_active.existed = !t->made.armed;
      if (!replace_pair(&t->new_active, &t->new_archive, &failed))
        return pair_failed(*t, failed);
      break;
    case NotesOrder::active_only:
      if (!replace_active(t)) return 0;
      break;
  }
  t->made.armed = false;
  return 1;
}
