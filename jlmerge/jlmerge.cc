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
#include <initializer_list>
#include <iterator>
#include <new>

#include "atomic_file.h"
#include "conflict_copies.h"
#include "data_file.h"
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

// The most copies one run merges: conflict copies, or PATHs.
constexpr int MAX_PATHS = static_cast<int>(MAX_COPIES);

struct MergeRequest {
  bool assume_yes = false;
  bool dry_run = false;
  bool git = false;
  bool resolve = false;
  const char* paths[MAX_PATHS];  // --git: BASE, OURS, THEIRS
  int path_count = 0;
};

// The files to merge from, in their order, and the part each copies.
struct CopyFile {
  char path[MAX_PATH_LEN];
  int part;
  bool optional;  // a folder's file: missing means empty
};

struct CopyList {
  CopyFile files[2 * MAX_PATHS];
  int count = 0;
  int copies = 0;        // as the report counts them: PATHs, or conflict copies
  bool conflict = false;  // the conflict copies, removed once merged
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

static bool ends_with(const char* s, const char* tail) {
  std::size_t n = std::strlen(s);
  std::size_t t = std::strlen(tail);
  return n >= t && std::strcmp(s + n - t, tail) == 0;
}

// The files and the folder of the notes, as their ids where they exist.
struct NotesIds {
  FileId file[2];
  bool has_file[2];
  FileId dir;
  bool has_dir;
};

static void find_notes_ids(const char* active, const char* archive,
                           const char* dir, NotesIds* ids) {
  ids->has_file[ACTIVE_PART] = path_file_id(active, &ids->file[ACTIVE_PART]);
  ids->has_file[ARCHIVE_PART] = path_file_id(archive, &ids->file[ARCHIVE_PART]);
  ids->has_dir = path_file_id(dir, &ids->dir);
}

static bool is_notes_file(const NotesIds& ids, const FileId& id) {
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    if (ids.has_file[part] && same_file_id(ids.file[part], id)) return true;
  }
  return false;
}

static int refuse_own(const char* path, const char* what) {
  std::fprintf(stderr, "Error: Cannot merge '%s': it is the notes' own %s\n",
               path, what);
  return 0;
}

// Checks that path is a regular file that can be read and is none of the
// notes' files. Returns 1 with *exists, or 0 after a message; a missing
// file is refused unless optional.
static int check_copy(const char* path, const NotesIds& ids, bool optional,
                      bool* exists) {
  FdGuard file;
  *exists = open_data_file(path, OpenFor::reading, &file.fd);
  if (!*exists) {
    if (optional && errno == ENOENT) return 1;
    print_open_error(path, true, errno);
    return 0;
  }
  FileId id;
  if (!file_id(file.fd, &id)) {
    print_open_error(path, true, errno);
    return 0;
  }
  return is_notes_file(ids, id) ? refuse_own(path, "file") : 1;
}

static int add_copy(CopyList* list, const char* path, int part, bool optional) {
  CopyFile& f = list->files[list->count];
  if (std::snprintf(f.path, sizeof f.path, "%s", path) >=
      static_cast<int>(sizeof f.path))
    return path_too_long();
  f.part = part;
  f.optional = optional;
  list->count++;
  return 1;
}

// Adds the file of a folder named name, when it is there.
static int add_folder_file(CopyList* list, const char* dir, const char* name,
                           int part, const NotesIds& ids) {
  char path[MAX_PATH_LEN];
  if (std::snprintf(path, sizeof path, "%s%c%s", dir, PATH_SEPARATOR, name) >=
      static_cast<int>(sizeof path))
    return path_too_long();
  bool exists = false;
  if (!check_copy(path, ids, true, &exists)) return 0;
  return exists ? add_copy(list, path, part, true) : 1;
}

// Checks each PATH and lists its files. Returns 1, or 0 after a message.
static int list_paths(const MergeRequest& req, const NotesIds& ids,
                      CopyList* list) {
  for (int i = 0; i < req.path_count; i++) {
    const char* path = req.paths[i];
    if (path_kind(path) == PathKind::directory) {
      FileId id;
      if (ids.has_dir && path_file_id(path, &id) && same_file_id(id, ids.dir))
        return refuse_own(path, "folder");
      if (!add_folder_file(list, path, ACTIVE_FILE_NAME, ACTIVE_PART, ids) ||
          !add_folder_file(list, path, ARCHIVE_FILE_NAME, ARCHIVE_PART, ids))
        return 0;
    } else {
      bool exists = false;
      if (!check_copy(path, ids, false, &exists)) return 0;
      int part = ends_with(path, ".arc") ? ARCHIVE_PART : ACTIVE_PART;
      if (!add_copy(list, path, part, false)) return 0;
    }
  }
  list->copies = req.path_count;
  return 1;
}

// Lists the conflict copies in the notes folder dir. Returns 1 (count 0
// when there are none), or 0 after a message.
static int list_conflict_copies(const char* dir, CopyList* list) {
  static ConflictCopies found;
  if (!find_conflict_copies(dir, &found)) {
    if (errno == ENOENT) return 1;
    std::fprintf(stderr, "Error: Cannot read folder '%s': %s\n", dir,
                 std::strerror(errno));
    return 0;
  }
  for (std::size_t i = 0; i < found.listed; i++) {
    char path[MAX_PATH_LEN];
    if (std::snprintf(path, sizeof path, "%s%c%s", dir, PATH_SEPARATOR,
                      found.names[i]) >= static_cast<int>(sizeof path))
      return path_too_long();
    int part = ends_with(path, ".arc") ? ARCHIVE_PART : ACTIVE_PART;
    if (!add_copy(list, path, part, false)) return 0;
  }
  list->copies = list->count;
  list->conflict = true;
  return 1;
}

// Everything one plan is made from, held while the merged files are
// written.
struct MergeRun {
  HeldFile notes[2];
  HeldFile copy_files[2 * MAX_PATHS];
  MergeCopy copies[2 * MAX_PATHS];
  MergePlan plan;
};

// Reads a file into held; a missing one is empty when optional. Returns 1,
// or 0 after a message.
static int hold_path(const char* path, bool optional, bool archive,
                     HeldFile* held) {
  FdGuard file;
  if (!open_data_file(path, OpenFor::reading, &file.fd)) {
    if (optional && errno == ENOENT) return 1;
    if (archive) return notes_archive_refused(path, errno);
    print_open_error(path, true, errno);
    return 0;
  }
  return hold_file(file.fd, path, held);
}

// Reads the notes (the active file through locked when the lock is held)
// and the copies, and plans the merge. Returns 1, or 0 after a message.
static int plan_merge(const NotesTransaction& txn, const CopyList& list,
                      MergeRun* run) {
  const char* active = txn.files.active;
  if (txn.active.fd >= 0) {
    if (!hold_file(txn.active.fd, active, &run->notes[ACTIVE_PART])) return 0;
  } else if (!hold_path(active, true, false, &run->notes[ACTIVE_PART])) {
    return 0;
  }
  if (!hold_path(txn.files.archive, true, true, &run->notes[ARCHIVE_PART]))
    return 0;
  for (int i = 0; i < list.count; i++) {
    const CopyFile& f = list.files[i];
    if (!hold_path(f.path, f.optional, false, &run->copy_files[i])) return 0;
    run->copies[i] = {run->copy_files[i].bytes, f.part};
  }
  HeldBytes notes[2] = {run->notes[ACTIVE_PART].bytes,
                        run->notes[ARCHIVE_PART].bytes};
  return plan_two_way(&run->plan, notes, run->copies,
                      static_cast<std::size_t>(list.count));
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
    list_lines(plan.doubles);
    std::fputs("\n", stdout);
  }
  std::printf("%" PRId64 " entry(s) will be added, %" PRId64 " archived.\n",
              c.added, c.archived);
}

static void print_short_lines(const MergeCounts& c) {
  if (c.short_lines > 0)
    std::printf("%" PRId64 " short line(s) of the copies left out.\n",
                c.short_lines);
}

// Writes both merged files through the transaction, which holds the lock.
// Returns 1, or 0 after a message with both files as they were.
static int write_merge(MergeRun* run, NotesTransaction* txn) {
  MergePlan* plan = &run->plan;
  // The archive goes in first: a crash before the active file follows
  // leaves a moved note in both, which the next merge resolves.
  txn->files.order = plan->changes[ARCHIVE_PART] ? NotesOrder::both_rewritten
                                                 : NotesOrder::active_only;
  if (!notes_open(txn)) return 0;
  if (txn->archive_out != nullptr &&
      !write_merged(plan, ARCHIVE_PART, run->notes[ARCHIVE_PART].bytes,
                    txn->files.archive, txn->archive_out))
    return 0;
  return write_merged(plan, ACTIVE_PART, run->notes[ACTIVE_PART].bytes,
                      txn->files.active, txn->active_out) &&
         notes_commit(txn);
}

// Removes the merged conflict copies, once the folders of both notes files
// are synced. Returns 1, or 0 after naming each copy left.
static int remove_copies(const CopyList& list, const NotesTransaction& txn) {
  for (const char* path : {txn.files.active, txn.files.archive}) {
    if (!sync_parent_dir(path)) {
      std::fprintf(stderr, "Error: Cannot sync the folder of '%s': %s\n", path,
                   std::strerror(errno));
      return 0;
    }
  }
  int done = 1;
  for (int i = 0; i < list.count; i++) {
    if (remove_file(list.files[i].path)) continue;
    std::fprintf(stderr, "Error: Cannot remove conflict copy '%s': %s\n",
                 list.files[i].path, std::strerror(errno));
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
static int plan_anew(const NotesTransaction& txn, const CopyList& list,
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
static int merge_copies(const MergeRequest& req, const CopyList& list,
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
    print_short_lines(shown);
    if (!list.conflict || req.dry_run) return 1;
    if (!remove_copies(list, *txn)) return 0;
    *changed = true;
    return 1;
  }
  print_changes(run->plan);
  print_short_lines(shown);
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
              list.copies, shown.added, shown.archived);
  return list.conflict ? remove_copies(list, *txn) : 1;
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
  if (req.resolve) return resolve_markers(active_path, archive_path);
  static CopyList list;
  if (req.path_count == 0) {
    if (!list_conflict_copies(dir, &list)) return 1;
    if (list.count == 0) {
      std::fputs("No conflict copies to merge.\n", stdout);
      return finish_output() ? 0 : 1;
    }
  } else {
    NotesIds ids;
    find_notes_ids(active_path, archive_path, dir, &ids);
    if (!list_paths(req, ids, &list)) return 1;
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
  int done = merge_copies(req, list, &txn, &changed);
  if (done && changed) return status_after_change();
  return finish_output() && done ? 0 : 1;
}
