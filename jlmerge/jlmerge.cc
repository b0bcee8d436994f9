// jlmerge: merges diverged copies of the notes into them (the conflict
// copies a sync service left beside them, or other folders and files),
// after showing what changes and asking for confirmation; or, as git's
// merge driver, merges one notes file of two branches. See merge_counts.h
// for the rules.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <new>

#include "atomic_file.h"
#include "conflict_copies.h"
#include "data_file.h"
#include "growing.h"
#include "host.h"
#include "merge_counts.h"
#include "messages.h"
#include "notes_transaction.h"
#include "options.h"
#include "output.h"
#include "preview_line.h"
#include "prompt.h"
#include "resolve_markers.h"
#include "store_location.h"
#include "text_file.h"

// The most PATHs one command line names.
constexpr int MAX_PATHS = 64;

struct MergeRequest {
  bool assume_yes = false;
  bool dry_run = false;
  bool git = false;
  bool resolve = false;
  const char* paths[MAX_PATHS];  // --git: BASE, OURS, THEIRS
  int path_count = 0;
};

// A file to merge from: the part it copies and the copy it belongs to (a
// folder's two files, or a conflict copy's pair, are one).
struct CopyFile {
  char path[PATH_MAX];
  int part;
  std::size_t copy;
  bool optional;  // a folder's file: missing means empty
  bool skipped;   // a conflict copy that cannot take part, reported
  bool told;      // its lines left out are reported
  FileId id;      // the file as it was read
};

// The files to merge from, in their order.
struct CopyList {
  CopyFile* files = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
  int copies = 0;         // as the report counts them: PATHs, or conflict copies
  bool conflict = false;  // the conflict copies, removed once merged
  bool skipped = false;   // a conflict copy could not take part: status 1
  CopyList() = default;
  CopyList(const CopyList&) = delete;
  CopyList& operator=(const CopyList&) = delete;
  ~CopyList() { std::free(files); }
};

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out, "Usage: %s [-y] [-n] [PATH...]\n", prog);
  std::fprintf(out, "       %s --git BASE OURS THEIRS\n", prog);
  std::fprintf(out, "       %s --resolve\n", prog);
  std::fputs("\n", out);
  std::fputs("Options:\n", out);
  std::fputs("  -y              Skip confirmation prompt\n", out);
  std::fputs("  -n              List what would change, change nothing\n", out);
  std::fputs("  --git           Merge one file for git, the result over OURS\n",
             out);
  std::fputs("  --resolve       Merge the notes again where git left conflict markers\n",
             out);
  std::fputs("\n", out);
  std::fprintf(out,
               "Without PATH, merges the conflict copies beside %s and\n"
               "removes them. A PATH is a notes folder, a copy of %s\n"
               "(a name ending in .arc) or a copy of %s.\n",
               ACTIVE_FILE_NAME, ARCHIVE_FILE_NAME, ACTIVE_FILE_NAME);
}

enum MergeOption { ASSUME_YES, DRY_RUN, GIT, RESOLVE };

static const OptionRow OPTIONS[] = {
    {"-y", nullptr, ValueKind::none, ASSUME_YES, nullptr},
    {"-n", nullptr, ValueKind::none, DRY_RUN, nullptr},
    {nullptr, "--git", ValueKind::none, GIT, nullptr},
    {nullptr, "--resolve", ValueKind::none, RESOLVE, nullptr},
};

static const char* take_option(void* request, const MetOption& met) {
  auto* req = static_cast<MergeRequest*>(request);
  switch (met.id) {
    case ASSUME_YES:
      req->assume_yes = true;
      break;
    case DRY_RUN:
      req->dry_run = true;
      break;
    case GIT:
      req->git = true;
      break;
    case RESOLVE:
      req->resolve = true;
      break;
    case OPERAND:
      if (req->path_count == MAX_PATHS) {
        std::fprintf(stderr, "jlmerge: at most %d copies at once\n", MAX_PATHS);
        return REFUSED;
      }
      req->paths[req->path_count++] = met.value;
      break;
  }
  return nullptr;
}

static const char* check_request(void* request) {
  auto* req = static_cast<MergeRequest*>(request);
  if (req->git && (req->assume_yes || req->dry_run || req->path_count != 3))
    return "--git takes BASE OURS THEIRS and nothing else";
  if (req->resolve &&
      (req->git || req->assume_yes || req->dry_run || req->path_count != 0))
    return "--resolve takes nothing else";
  return nullptr;
}

static const CommandLine COMMAND_LINE = {
    "jlmerge", print_usage, OPTIONS, std::size(OPTIONS), Operands::paths,
    take_option, check_request};

// The notes' own files, their temporaries and records, and their folder,
// as their ids where they exist.
struct NotesIds {
  FileId file[2];
  bool has_file[2];
  FileId temp[4];
  int temps = 0;
  FileId dir;
  bool has_dir;
};

static void find_notes_ids(const char* active, const char* archive,
                           const char* dir, NotesIds* ids) {
  const char* paths[2] = {active, archive};
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    ids->has_file[part] = path_file_id(paths[part], &ids->file[part]);
    NotesSide side;
    if (!notes_side_of(paths[part], &side)) continue;
    for (const char* p : {side.temp, side.record}) {
      if (path_file_id(p, &ids->temp[ids->temps])) ids->temps++;
    }
  }
  ids->has_dir = path_file_id(dir, &ids->dir);
}

// What of the notes a file is: none of theirs, one of their files, or a
// temporary a writer makes.
enum class OwnFile { none, notes, temporary };

static OwnFile own_file(const NotesIds& ids, const FileId& id) {
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    if (ids.has_file[part] && same_file_id(ids.file[part], id))
      return OwnFile::notes;
  }
  for (int i = 0; i < ids.temps; i++) {
    if (same_file_id(ids.temp[i], id)) return OwnFile::temporary;
  }
  return OwnFile::none;
}

static int refuse_own(const char* path, const char* what) {
  std::fprintf(stderr, "Error: Cannot merge '%s': it is the notes' own %s\n",
               path, what);
  return 0;
}

// Checks that path is a regular file that can be read and is none of the
// notes' files or temporaries. Returns 1 with *exists, or 0 after a
// message; a missing file is refused unless optional. A conflict copy's
// refusal always gives its reason.
static int check_copy(const char* path, const NotesIds& ids, bool optional,
                      bool conflict, bool* exists) {
  FdGuard file;
  *exists = open_data_file(path, OpenFor::reading, &file.fd);
  FileId id;
  if (*exists && !file_id(file.fd, &id)) *exists = false;
  if (!*exists) {
    if (optional && errno == ENOENT) return 1;
    if (conflict)
      std::fprintf(stderr, "Error: Cannot open file '%s': %s\n", path,
                   data_file_reason(errno));
    else
      print_open_error(path, true, errno);
    return 0;
  }
  switch (own_file(ids, id)) {
    case OwnFile::notes:
      return refuse_own(path, "file");
    case OwnFile::temporary:
      return refuse_own(path, "temporary file");
    case OwnFile::none:
      break;
  }
  return 1;
}

static int add_copy(CopyList* list, const char* path, int part,
                    std::size_t copy, bool optional) {
  if (!grow_items(&list->files, &list->capacity, list->count + 1)) return 0;
  CopyFile& f = list->files[list->count];
  if (std::snprintf(f.path, sizeof f.path, "%s", path) >=
      static_cast<int>(sizeof f.path))
    return path_too_long();
  f.part = part;
  f.copy = copy;
  f.optional = optional;
  f.skipped = false;
  f.told = false;
  list->count++;
  return 1;
}

static int part_of(const char* path) {
  std::size_t n = std::strlen(path);
  const char* ext = path + (n >= 4 ? n - 4 : 0);
  return std::strlen(ext) == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'a' &&
                 (ext[2] | 0x20) == 'r' && (ext[3] | 0x20) == 'c'
             ? ARCHIVE_PART
             : ACTIVE_PART;
}

// Adds the file of a folder named name, when it is there.
static int add_folder_file(CopyList* list, const char* dir, const char* name,
                           int part, std::size_t copy, const NotesIds& ids) {
  char path[PATH_MAX];
  if (std::snprintf(path, sizeof path, "%s%c%s", dir, PATH_SEPARATOR, name) >=
      static_cast<int>(sizeof path))
    return path_too_long();
  bool exists = false;
  if (!check_copy(path, ids, true, false, &exists)) return 0;
  return exists ? add_copy(list, path, part, copy, true) : 1;
}

// Checks each PATH and lists its files: nothing named on the command line
// may change, so one that cannot take part refuses them all. Returns 1, or
// 0 after a message.
static int list_paths(const MergeRequest& req, const NotesIds& ids,
                      CopyList* list) {
  for (int i = 0; i < req.path_count; i++) {
    const char* path = req.paths[i];
    auto copy = static_cast<std::size_t>(i);
    if (path_kind(path) == PathKind::directory) {
      FileId id;
      if (ids.has_dir && path_file_id(path, &id) && same_file_id(id, ids.dir))
        return refuse_own(path, "folder");
      if (!add_folder_file(list, path, ACTIVE_FILE_NAME, ACTIVE_PART, copy, ids) ||
          !add_folder_file(list, path, ARCHIVE_FILE_NAME, ARCHIVE_PART, copy,
                           ids))
        return 0;
    } else {
      bool exists = false;
      if (!check_copy(path, ids, false, false, &exists) ||
          !add_copy(list, path, part_of(path), copy, false))
        return 0;
    }
  }
  list->copies = req.path_count;
  return 1;
}

// Lists the conflict copies beside the notes of the folder dir, each
// checked: one that cannot take part is reported and left out, and the
// others are merged. Returns 1 (count 0 when there are none), or 0 after a
// message.
static int list_conflict_copies(const char* dir, const NotesIds& ids,
                                CopyList* list) {
  static CopyFolders folders;
  if (!find_copy_folders(dir, &folders)) return path_too_long();
  list->conflict = true;
  std::size_t copy = 0;
  for (int d = 0; d < folders.count; d++) {
    const char* folder = folders.dirs[d];
    ConflictCopies found;
    if (!find_conflict_copies(folder, &found)) {
      if (errno == ENOENT) continue;
      if (errno == ENOMEM) return 0;
      std::fprintf(stderr, "Error: Cannot read folder '%s': %s\n", folder,
                   std::strerror(errno));
      return 0;
    }
    const char* last = nullptr;
    for (std::size_t i = 0; i < found.names.count; i++) {
      const char* name = found.names.lines[i].data;
      char path[PATH_MAX];
      if (std::snprintf(path, sizeof path, "%s%c%s", folder, PATH_SEPARATOR,
                        name) >= static_cast<int>(sizeof path))
        return path_too_long();
      bool exists = false;
      if (!check_copy(path, ids, false, true, &exists)) {
        list->skipped = true;
        continue;
      }
      if (last == nullptr || !same_conflict_copy(last, name)) copy++;
      last = name;
      if (!add_copy(list, path, part_of(name), copy, false)) return 0;
    }
  }
  list->copies = static_cast<int>(list->count);
  return 1;
}

// Everything one plan is made from, held while the merged files are
// written and the copies checked before their removal.
struct MergeRun {
  HeldFile notes[2];
  HeldFile* copy_files = nullptr;  // one for each file of the list
  MergeCopy* copies = nullptr;
  MergeStream* streams = nullptr;  // one for each file, when streamed
  std::size_t stream_count = 0;
  std::size_t count = 0;
  MergePlan plan;
  MergeRun() = default;
  MergeRun(const MergeRun&) = delete;
  MergeRun& operator=(const MergeRun&) = delete;
  ~MergeRun() {
    for (std::size_t i = 0; i < count; i++) copy_files[i].~HeldFile();
    std::free(copy_files);
    std::free(copies);
    free_records(streams, stream_count);
  }
};

// Reads a file into held; a missing one is empty when optional. Sets *id
// to the file read, when id is given. Returns 1, or 0 after a message
// (errno as the failing call left it).
static int hold_path(const char* path, bool optional, bool archive,
                     HeldFile* held, FileId* id = nullptr) {
  FdGuard file;
  if (!open_data_file(path, OpenFor::reading, &file.fd)) {
    if (optional && errno == ENOENT) return 1;
    int err = errno;
    if (archive) return notes_archive_refused(path, errno);
    print_open_error(path, true, errno);
    errno = err;
    return 0;
  }
  if (id != nullptr && !file_id(file.fd, id)) {
    print_read_error(path, errno);
    return 0;
  }
  return hold_file(file.fd, path, held);
}

// Makes room for a run's copies. Returns 1, or 0 after the message.
static int room_for_copies(MergeRun* run, std::size_t count) {
  run->copy_files =
      static_cast<HeldFile*>(std::calloc(count + 1, sizeof(HeldFile)));
  run->copies =
      static_cast<MergeCopy*>(std::calloc(count + 1, sizeof(MergeCopy)));
  if (run->copy_files == nullptr || run->copies == nullptr) {
    print_no_memory();
    return 0;
  }
  for (; run->count < count; run->count++)
    new (&run->copy_files[run->count]) HeldFile;
  return 1;
}

static int report_left_out(CopyList* list, const MergeRun& run);

// What the files of a streamed plan are read in at a time, in all: the
// merge's memory, besides what changes.
constexpr std::size_t STREAM_BYTES = 16u << 20;

// Opens a file of a streamed plan into *file (left -1 when missing and
// optional). Returns false when it cannot be opened.
static bool open_stream(const char* path, bool optional, FdGuard* file) {
  if (open_data_file(path, OpenFor::reading, &file->fd)) return true;
  file->fd = -1;
  return optional && errno == ENOENT;
}

// Plans the merge from the files read as sorted streams, when each is in
// time order. Returns true when planned so; false, with nothing printed
// and the list as it was, to plan it in memory.
static bool plan_from_streams(const NotesTransaction& txn, CopyList* list,
                              MergeRun* run) {
  std::size_t count = list->count;
  run->streams = make_records<MergeStream>(count + 1);
  run->stream_count = run->streams != nullptr ? count + 1 : 0;
  auto* files = make_records<FdGuard>(count + 3);
  if (run->streams == nullptr || files == nullptr) {
    free_records(files, count + 3);
    return false;
  }
  bool done = false;
  MergeStream notes[2];
  if (txn.active.fd >= 0) {
    if (seek_file(txn.active.fd, 0, SEEK_SET) != 0) goto out;
    notes[ACTIVE_PART].fd = txn.active.fd;
  } else {
    if (!open_stream(txn.files.active, true, &files[0])) goto out;
    notes[ACTIVE_PART].fd = files[0].fd;
  }
  if (!open_stream(txn.files.archive, true, &files[1])) goto out;
  notes[ARCHIVE_PART].fd = files[1].fd;
  for (std::size_t i = 0; i < count; i++) {
    CopyFile& f = list->files[i];
    run->copies[i] = {{}, f.part, f.copy, true};
    if (f.skipped) continue;
    FdGuard& file = files[i + 2];
    if (!open_stream(f.path, f.optional, &file) ||
        (file.fd >= 0 && !file_id(file.fd, &f.id)))
      goto out;
    run->streams[i].fd = file.fd;
  }
  done = plan_streamed(&run->plan, notes, run->copies, run->streams, count,
                       std::max<std::size_t>(64 << 10, STREAM_BYTES / (count + 2)));
out:
  free_records(files, count + 3);
  return done;
}

// Reads the notes (the active file through locked when the lock is held)
// and the copies, and plans the merge: as streams when they are in time
// order, else in memory. A conflict copy that cannot be read
// is reported and left out. Returns 1, or 0 after a message.
static int plan_merge(const NotesTransaction& txn, CopyList* list,
                      MergeRun* run) {
  const char* active = txn.files.active;
  if (!room_for_copies(run, list->count)) return 0;
  if (plan_from_streams(txn, list, run)) return report_left_out(list, *run);
  // Planned in memory, on a plan of its own.
  run->plan.~MergePlan();
  new (&run->plan) MergePlan;
  if (txn.active.fd >= 0) {
    if (!hold_file(txn.active.fd, active, &run->notes[ACTIVE_PART])) return 0;
  } else if (!hold_path(active, true, false, &run->notes[ACTIVE_PART])) {
    return 0;
  }
  if (!hold_path(txn.files.archive, true, true, &run->notes[ARCHIVE_PART]))
    return 0;
  for (std::size_t i = 0; i < list->count; i++) {
    CopyFile& f = list->files[i];
    // Only notes come in from a conflict copy or a PATH.
    run->copies[i] = {{}, f.part, f.copy, true};
    if (f.skipped) continue;
    if (!hold_path(f.path, f.optional, false, &run->copy_files[i], &f.id)) {
      if (!list->conflict) return 0;
      f.skipped = list->skipped = true;
      list->copies--;
      continue;
    }
    run->copies[i].bytes = run->copy_files[i].bytes;
  }
  HeldBytes notes[2] = {run->notes[ACTIVE_PART].bytes,
                        run->notes[ARCHIVE_PART].bytes};
  if (!plan_two_way(&run->plan, notes, run->copies, list->count)) return 0;
  return report_left_out(list, *run);
}

// Names each copy whose lines were left out, once. Returns 1.
static int report_left_out(CopyList* list, const MergeRun& run) {
  for (std::size_t i = 0; i < list->count; i++) {
    CopyFile& f = list->files[i];
    std::int64_t n = run.plan.left_out[i];
    if (n == 0 || f.told) continue;
    f.told = true;
    if (n == 1)
      std::fprintf(stderr,
                   "jlmerge: 1 line of %s is not a note; left out, and %s kept\n",
                   f.path, f.path);
    else
      std::fprintf(stderr,
                   "jlmerge: %" PRId64
                   " lines of %s are not notes; left out, and %s kept\n",
                   n, f.path, f.path);
  }
  return 1;
}

// Lists lines in the preview form, without numbers.
static void list_lines(const GainedList& list) {
  for (std::size_t i = 0; i < list.count; i++) {
    const TextLine& g = list.lines[i];
    char piece[LINE_BUF_SIZE];
    std::size_t n = g.len < LINE_MAX_CHARS - 1 ? g.len : LINE_MAX_CHARS - 1;
    std::memcpy(piece, g.data, n);
    piece[n++] = '\n';
    print_preview_line(0, {piece, n}, true);
  }
}

static void print_changes(const MergePlan& plan) {
  const MergeCounts& c = plan.counts;
  if (c.added > 0) {
    std::printf("The following entries will be added to %s:\n\n",
                ACTIVE_FILE_NAME);
    list_lines(plan.gained[ACTIVE_PART]);
    std::fputs("\n", stdout);
  }
  if (c.archived > 0) {
    std::printf("The following entries will be archived to %s:\n\n",
                ARCHIVE_FILE_NAME);
    list_lines(plan.gained[ARCHIVE_PART]);
    std::fputs("\n", stdout);
  }
  std::printf("%" PRId64 " entry(s) will be added, %" PRId64 " archived.\n",
              c.added, c.archived);
}

// Writes both merged files through the transaction, which holds the lock.
// Returns 1, or 0 after a message with both files as they were.
static int write_merge(MergeRun* run, NotesTransaction* txn) {
  MergePlan* plan = &run->plan;
  // The archive goes in first: it only gains.
  txn->files.order = plan->changes[ARCHIVE_PART] ? NotesOrder::both_rewritten
                                                 : NotesOrder::active_only;
  if (!notes_open(txn)) return 0;
  if (txn->archive_out != nullptr &&
      !(plan->streamed
            ? write_streamed(plan, ARCHIVE_PART, txn->archive.fd,
                             txn->files.archive, txn->archive_out)
            : write_merged(plan, ARCHIVE_PART, run->notes[ARCHIVE_PART].bytes,
                           txn->files.archive, txn->archive_out)))
    return 0;
  return (plan->streamed
              ? write_streamed(plan, ACTIVE_PART, txn->active.fd,
                               txn->files.active, txn->active_out)
              : write_merged(plan, ACTIVE_PART, run->notes[ACTIVE_PART].bytes,
                             txn->files.active, txn->active_out)) &&
         notes_commit(txn);
}

// What a conflict copy is now, against what was read of it.
enum class CopyNow { same, changed, unknown };

// Whether the file at f's path is still the one read into held (or, of a
// streamed plan, the one whose bytes hash to read's): the same file, its
// bytes unchanged. unknown (errno set) when a call fails.
static CopyNow copy_now(const CopyFile& f, const HeldFile& held,
                        const MergeStream* read) {
  FdGuard file;
  FileId id;
  FileInfo info;
  if (!open_data_file(f.path, OpenFor::reading, &file.fd))
    return errno == ENOENT ? CopyNow::changed : CopyNow::unknown;
  if (!file_id(file.fd, &id) || !open_file_info(file.fd, &info))
    return CopyNow::unknown;
  std::size_t size = read != nullptr ? read->hash.len : held.bytes.len;
  if (!same_file_id(id, f.id) || info.size != static_cast<long long>(size))
    return CopyNow::changed;
  static char block[BLOCK_SIZE];
  ContentHash now;
  for (std::size_t at = 0;;) {
    long long n = read_file(file.fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CopyNow::unknown;
    if (n == 0 && read != nullptr)
      return at == size && content_hash(now) == content_hash(read->hash)
                 ? CopyNow::same
                 : CopyNow::changed;
    if (n == 0) return at == size ? CopyNow::same : CopyNow::changed;
    auto len = static_cast<std::size_t>(n);
    if (at + len > size) return CopyNow::changed;
    if (read != nullptr)
      hash_content(&now, block, len);
    else if (std::memcmp(held.bytes.data + at, block, len) != 0)
      return CopyNow::changed;
    at += len;
  }
}

// Removes the merged conflict copies, once the folders of both notes files
// are synced: each only when it is the file merged, unchanged, and every
// line of it is in the notes. One that changed meanwhile stays for the
// next run, named. Returns 1, or 0 after naming each copy that cannot be
// removed.
static int remove_copies(const CopyList& list, const MergeRun& run,
                         const NotesTransaction& txn) {
  for (const char* path : {txn.files.active, txn.files.archive}) {
    if (!sync_parent_dir(path)) {
      std::fprintf(stderr, "Error: Cannot sync the folder of '%s': %s\n", path,
                   std::strerror(errno));
      return 0;
    }
  }
  int done = 1;
  for (std::size_t i = 0; i < list.count; i++) {
    const CopyFile& f = list.files[i];
    if (f.skipped || run.plan.left_out[i] > 0) continue;
    CopyNow now = copy_now(f, run.copy_files[i],
                           run.plan.streamed ? &run.streams[i] : nullptr);
    if (now == CopyNow::unknown) {
      print_read_error(f.path, errno);
      done = 0;
      continue;
    }
    if (now == CopyNow::changed) {
      std::fprintf(stderr,
                   "jlmerge: %s changed while it was merged; kept for the "
                   "next run\n",
                   f.path);
      continue;
    }
    if (remove_file(f.path)) continue;
    std::fprintf(stderr, "Error: Cannot remove conflict copy '%s': %s\n",
                 f.path, std::strerror(errno));
    done = 0;
  }
  return done;
}

static bool same_plan(const MergeCounts& a, const MergeCounts& b) {
  return a.print == b.print && a.added == b.added && a.archived == b.archived;
}

// A run on the heap, given back with its tables: a second plan is made
// only once the first is gone.
struct RunHolder {
  MergeRun* run = nullptr;
  RunHolder() = default;
  RunHolder(const RunHolder&) = delete;
  RunHolder& operator=(const RunHolder&) = delete;
  ~RunHolder() { drop(); }
  void drop() {
    if (run == nullptr) return;
    run->~MergeRun();
    std::free(run);
    run = nullptr;
  }
};

// Plans the merge into a run of its own. Returns 1 with holder->run, or 0
// after a message.
static int plan_anew(const NotesTransaction& txn, CopyList* list,
                     RunHolder* holder) {
  holder->drop();
  void* room = std::malloc(sizeof(MergeRun));
  if (room == nullptr) {
    print_no_memory();
    return 0;
  }
  holder->run = new (room) MergeRun;
  return plan_merge(txn, list, holder->run);
}

// Merges the copies into the notes: plans, lists, asks, and writes under
// the lock. Returns 1, or 0 after a message; *changed tells whether the
// notes or the copies changed on disk.
static int merge_copies(const MergeRequest& req, CopyList* list,
                        NotesTransaction* txn, bool* changed) {
  // With -y the lock is taken first and held throughout; at the prompt only
  // after the answer, and the merge checks that it makes the listed change.
  if (req.assume_yes && !notes_lock(txn)) return 0;
  RunHolder holder;
  if (!plan_anew(*txn, list, &holder)) return 0;
  MergeRun* run = holder.run;
  const MergeCounts shown = run->plan.counts;
  if (!run->plan.changes[ACTIVE_PART] && !run->plan.changes[ARCHIVE_PART]) {
    std::fputs("Nothing to merge: the notes hold every entry of the copies.\n",
               stdout);
    if (!list->conflict || req.dry_run) return 1;
    if (!remove_copies(*list, *run, *txn)) return 0;
    *changed = true;
    return 1;
  }
  print_changes(run->plan);
  if (req.dry_run) return 1;
  if (!req.assume_yes) {
    bool yes = false;
    if (!ask_confirmation(&yes)) return 0;
    if (!yes) return 1;
    holder.drop();  // planned anew under the lock
    if (!notes_lock(txn) || !plan_anew(*txn, list, &holder)) return 0;
    run = holder.run;
    if (!same_plan(run->plan.counts, shown)) {
      std::fputs("Error: Notes changed since they were listed; nothing merged\n",
                 stderr);
      return 0;
    }
  }
  if (!write_merge(run, txn)) return 0;
  *changed = true;
  std::printf("Merged %d copy(s): %" PRId64 " entry(s) added, %" PRId64
              " archived\n",
              list->copies, shown.added, shown.archived);
  return list->conflict ? remove_copies(*list, *run, *txn) : 1;
}

// The git merge driver: merges OURS and THEIRS from BASE and writes the
// result over OURS. Returns 1, or 0 after a message with OURS as it was.
static int merge_for_git(const char* base, const char* ours,
                         const char* theirs) {
  static HeldFile held[3];
  const char* paths[3] = {base, ours, theirs};
  for (int i = 0; i < 3; i++) {
    if (!hold_path(paths[i], false, false, &held[i])) return 0;
  }
  static MergePlan plan;
  if (!plan_three_way(&plan, held[0].bytes, held[1].bytes, held[2].bytes))
    return 0;
  char temp[TEMP_PATH_LEN];
  FileInfo info;
  if (!make_temp_path(temp, sizeof temp, ours)) return 0;
  if (!file_info(ours, &info)) {
    print_open_error(ours, true, errno);
    return 0;
  }
  AtomicFile file;
  if (!atomic_file_create(&file, ours, temp, info.mode)) {
    print_write_error("create temporary file", temp, errno);
    return 0;
  }
  static TextWriter out;
  text_writer_init(&out, file.fd);
  // git's line ends kept: each line of OURS with its own, a gained line
  // with that of OURS's first line (CR LF for an empty OURS), so that a
  // file git hands over with LF only comes back so.
  const HeldBytes& kept = held[1].bytes;
  const void* lf = kept.len > 0 ? std::memchr(kept.data, '\n', kept.len) : nullptr;
  out.lf_only = lf != nullptr && (lf == kept.data ||
                                  static_cast<const char*>(lf)[-1] != '\r');
  out.keep_breaks = true;
  if (!write_merged(&plan, ACTIVE_PART, held[1].bytes, ours, &out)) return 0;
  if (!text_flush(&out) || !atomic_file_finish(&file)) {
    print_write_error("write temporary file", temp, errno);
    return 0;
  }
  if (!atomic_file_commit(&file)) {
    print_rename_error(errno);
    return 0;
  }
  // Written: git reads the result whether or not the folder's sync holds.
  (void)sync_parent_dir(ours);
  return 1;
}

// jlmerge --resolve: the notes files' conflict markers merged away, under
// the writers' lock. Returns the exit status.
static int resolve_markers(const char* active, const char* archive) {
  NotesTransaction txn;
  txn.files.active = active;
  txn.files.archive = archive;
  txn.files.archive_read = true;
  ResolveReport report;
  if (!notes_lock(&txn) || !resolve_notes_markers(&txn, &report)) return 1;
  if (report.hunks == 0) {
    std::fputs("No conflict markers in the notes.\n", stdout);
    return finish_output() ? 0 : 1;
  }
  std::printf("Resolved %d conflict hunk(s) by the %s rule: %" PRId64
              " entry(s) added, %" PRId64 " archived\n",
              report.hunks, report.three_way ? "three-way" : "two-way",
              report.counts.added, report.counts.archived);
  return status_after_change();
}

// Finds the archive of txn and refuses one that is the active file under
// another name, which would say that every active note is archived: before
// anything is listed, as the transaction refuses it again under the lock.
// Returns 1, or 0 after a message.
static int archive_apart(NotesTransaction* txn) {
  bool exists = false;
  if (!notes_find_archive(txn, &exists)) return 0;
  FileId active_id;
  FileId archive_id;
  if (exists && path_file_id(txn->files.active, &active_id) &&
      path_file_id(txn->files.archive, &archive_id) &&
      same_file_id(active_id, archive_id))
    return notes_archive_refused(txn->files.archive, 0);
  return 1;
}

int main(int argc, char** argv) {
  static MergeRequest req;
  int status = read_command_line(COMMAND_LINE, argc, argv, &req, nullptr);
  if (status >= 0) return status;
  if (req.git)
    return merge_for_git(req.paths[0], req.paths[1], req.paths[2]) ? 0 : 1;

  char active_path[MAX_PATH_LEN];
  char archive_path[MAX_PATH_LEN];
  char dir[MAX_PATH_LEN];
  if (!resolve_notes_file(active_path, MAX_PATH_LEN, ACTIVE_FILE_NAME) ||
      !resolve_notes_file(archive_path, MAX_PATH_LEN, ARCHIVE_FILE_NAME))
    return 1;
  if (!notes_dir_of(active_path, dir, sizeof dir)) {
    (void)path_too_long();
    return 1;
  }
  static CopyList list;
  NotesIds ids;
  find_notes_ids(active_path, archive_path, dir, &ids);
  // A PATH is checked before anything changes: a temporary that a killed
  // run left, named on the command line, is refused, not cleared away.
  if (req.path_count > 0 && !list_paths(req, ids, &list)) return 1;
  if (!notes_settle(active_path, archive_path)) return 1;
  if (req.resolve) return resolve_markers(active_path, archive_path);
  if (req.path_count == 0) {
    find_notes_ids(active_path, archive_path, dir, &ids);
    if (!list_conflict_copies(dir, ids, &list)) return 1;
    if (list.count == 0) {
      std::fputs("No conflict copies to merge.\n", stdout);
      return finish_output() && !list.skipped ? 0 : 1;
    }
  }
  // A missing active file is created as a restore creates it, with the
  // archive's permission bits, to take the writers' lock on it.
  NotesTransaction txn;
  txn.files.active = active_path;
  txn.files.archive = archive_path;
  txn.files.create_active = true;
  // The archive decides what stays active, even when it does not change.
  txn.files.archive_read = true;
  if (!archive_apart(&txn)) return 1;
  bool changed = false;
  int done = merge_copies(req, &list, &txn, &changed);
  // A conflict copy that could not take part makes the status 1, once the
  // others are merged; else a change made ends 0, its report lost or not.
  if (done && changed && !list.skipped) return status_after_change();
  return finish_output() && done && !list.skipped ? 0 : 1;
}
