#include "git_sync.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "messages.h"
#include "conflict_copies.h"
#include "data_file.h"
#include "git_markers.h"
#include "line_engine.h"
#include "merge_counts.h"
#include "notes_transaction.h"
#include "preview_line.h"
#include "resolve_markers.h"
#include "text_file.h"

// The files jlsync commits: the notes and the attributes that name their
// driver. Nothing else of the repository is ever committed by it.
static const char* const NOTES_NAMES[2] = {ACTIVE_FILE_NAME, ARCHIVE_FILE_NAME};
static const char ATTRIBUTES_NAME[] = ".gitattributes";

// Tries of a push that another machine's push got ahead of.
constexpr int PUSH_TRIES = 5;

// ---- Lines gained ----

namespace {

// One distinct line of the old file and how many of it are left.
struct LineSlot {
  std::uint64_t hash;
  const char* data;
  std::uint32_t len;
  std::uint32_t left;  // 0 with data nullptr: empty
};

struct LineTable {
  LineSlot* slots = nullptr;
  std::size_t mask = 0;
  LineTable() = default;
  LineTable(const LineTable&) = delete;
  LineTable& operator=(const LineTable&) = delete;
  ~LineTable() { std::free(slots); }
};

}  // namespace

static std::uint64_t line_hash(const char* p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < n; i++) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 1099511628211ULL;
  }
  return h;
}

// The next line of [*p, end) without its line end; moves *p past it.
static std::size_t take_line(const char** p, const char* end,
                             const char** line) {
  *line = *p;
  const char* lf = static_cast<const char*>(
      std::memchr(*p, '\n', static_cast<std::size_t>(end - *p)));
  const char* stop = lf != nullptr ? lf : end;
  *p = lf != nullptr ? lf + 1 : end;
  std::size_t n = static_cast<std::size_t>(stop - *line);
  if (n > 0 && (*line)[n - 1] == '\r') n--;
  return n;
}

static LineSlot* find_slot(LineTable* t, std::uint64_t h, const char* p,
                           std::size_t n) {
  for (std::size_t i = h & t->mask;; i = (i + 1) & t->mask) {
    LineSlot* s = &t->slots[i];
    if (s->data == nullptr) return s;
    if (s->hash == h && s->len == n && std::memcmp(s->data, p, n) == 0)
      return s;
  }
}

std::int64_t count_gained(const char* old_data, std::size_t old_len,
                          const char* new_data, std::size_t new_len,
                          void (*each)(void*, const char*, std::size_t),
                          void* context) {
  std::size_t lines = 0;
  for (const char* p = old_data; p != nullptr && p < old_data + old_len;) {
    p = static_cast<const char*>(
        std::memchr(p, '\n', static_cast<std::size_t>(old_data + old_len - p)));
    lines++;
    if (p != nullptr) p++;
  }
  std::size_t size = 16;
  while (size < 2 * lines + 2) size *= 2;
  LineTable table;
  table.slots = static_cast<LineSlot*>(std::calloc(size, sizeof(LineSlot)));
  if (table.slots == nullptr) {
    print_no_memory();
    return -1;
  }
  table.mask = size - 1;
  const char* line = nullptr;
  for (const char* p = old_data; old_len > 0 && p < old_data + old_len;) {
    std::size_t n = take_line(&p, old_data + old_len, &line);
    std::uint64_t h = line_hash(line, n);
    LineSlot* s = find_slot(&table, h, line, n);
    if (s->data == nullptr) *s = {h, line, static_cast<std::uint32_t>(n), 0};
    s->left++;
  }
  std::int64_t gained = 0;
  for (const char* p = new_data; new_len > 0 && p < new_data + new_len;) {
    std::size_t n = take_line(&p, new_data + new_len, &line);
    if (n == 0) continue;  // an empty line is no note
    LineSlot* s = find_slot(&table, line_hash(line, n), line, n);
    if (s->data != nullptr && s->left > 0) {
      s->left--;
      continue;
    }
    gained++;
    if (each != nullptr) each(context, line, n);
  }
  return gained;
}

void commit_message(const LineGains& gained, const LineGains& lost,
                    const char* host, char* dest, std::size_t capacity) {
  // A note moved into the archive is one the active file lost and the
  // archive gained; one restored, the other way round.
  std::int64_t archived = gained.archive < lost.active ? gained.archive : lost.active;
  std::int64_t restored = gained.active < lost.archive ? gained.active : lost.archive;
  std::int64_t added = gained.active - restored;
  struct Part {
    std::int64_t count;
    const char* word;
  } parts[] = {{added, "added"}, {archived, "archived"}, {restored, "restored"}};
  std::size_t len = std::snprintf(dest, capacity, "jotlog:");
  bool any = false;
  for (const Part& p : parts) {
    if (p.count <= 0 || len >= capacity) continue;
    len += std::snprintf(dest + len, capacity - len, "%s %" PRId64 " %s",
                         any ? "," : "", p.count, p.word);
    any = true;
  }
  if (len < capacity)
    std::snprintf(dest + len, capacity - len, "%s on %s",
                  any ? "" : " notes changed", host);
}

bool push_was_refused(const char* out, std::size_t len) {
  // Each ref's line begins with its flag; '!' is a refused one.
  for (const char* p = out; p < out + len;) {
    if (*p == '!') return true;
    const char* lf = static_cast<const char*>(
        std::memchr(p, '\n', static_cast<std::size_t>(out + len - p)));
    if (lf == nullptr) break;
    p = lf + 1;
  }
  return false;
}

// ---- Running git ----

namespace {

// The arguments of one git command.
struct GitArgs {
  const char* v[40];
  int n = 0;
  GitArgs(std::initializer_list<const char*> args) {
    for (const char* a : args) add(a);
  }
  GitArgs& add(const char* a) {
    if (n < 39) v[n++] = a;
    return *this;
  }
};

}  // namespace

// Runs git in the notes folder with args; out gathers its standard output
// (the caller's when nullptr). Returns 1 with *status, or 0 after a message
// when git cannot be started.
static int run_git(const GitRepo& repo, const GitArgs& args, ProgramOutput* out,
                   int* status, const char* const* env = nullptr,
                   bool quiet = false) {
  const char* argv[56];
  int n = 0;
  argv[n++] = "git";
  argv[n++] = "-C";
  argv[n++] = repo.notes_dir;
  char name[] = "user.name=jotlog";
  char mail[300];
  if (!repo.identity) {
    // No name and mail configured: commits are jotlog's, not refused.
    std::snprintf(mail, sizeof mail, "user.email=jotlog@%s", repo.host);
    argv[n++] = "-c";
    argv[n++] = name;
    argv[n++] = "-c";
    argv[n++] = mail;
  }
  for (int i = 0; i < args.n; i++) argv[n++] = args.v[i];
  argv[n] = nullptr;
  if (run_program(argv, env, out, status, quiet)) return 1;
  std::fprintf(stderr,
               "Error: Cannot run git: %s (is git installed and on PATH?)\n",
               std::strerror(errno));
  return 0;
}

static void print_failed(const GitArgs& args, int status) {
  std::fputs("Error: 'git", stderr);
  for (int i = 0; i < args.n; i++) std::fprintf(stderr, " %s", args.v[i]);
  std::fprintf(stderr, "' failed (status %d)\n", status);
}

// Runs git and requires it to succeed. Returns 1, or 0 after a message.
static int git_ok(const GitRepo& repo, const GitArgs& args,
                  ProgramOutput* out = nullptr) {
  int status = 0;
  if (!run_git(repo, args, out, &status)) return 0;
  if (status == 0) return 1;
  print_failed(args, status);
  return 0;
}

// Runs git for its answer: *yes when it ends with status 0; a "no" says
// nothing. Returns 1, or 0 after a message when git cannot be started.
static int git_asks(const GitRepo& repo, const GitArgs& args,
                    bool* yes, ProgramOutput* out = nullptr) {
  int status = 0;
  if (!run_git(repo, args, out, &status, nullptr, true)) return 0;
  *yes = status == 0;
  return 1;
}

// The first line of what git printed, into dest (empty when none).
static void first_line(const ProgramOutput& out, char* dest, std::size_t capacity) {
  std::size_t n = 0;
  while (n < out.len && out.data[n] != '\n' && out.data[n] != '\r' &&
         n + 1 < capacity) {
    dest[n] = out.data[n];
    n++;
  }
  dest[n] = '\0';
}

// Runs git for one line of answer: *found when it ends with status 0 and
// says something. Returns 1, or 0 after a message when git cannot start.
static int git_line(const GitRepo& repo, const GitArgs& args,
                    char* dest, std::size_t capacity, bool* found) {
  ProgramOutput out;
  bool yes = false;
  if (!git_asks(repo, args, &yes, &out)) return 0;
  first_line(out, dest, capacity);
  *found = yes && dest[0] != '\0';
  if (!*found) dest[0] = '\0';
  return 1;
}

static int join_path(char* dest, std::size_t capacity, const char* dir,
                     const char* name) {
  int n = std::snprintf(dest, capacity, "%s%c%s", dir, PATH_SEPARATOR, name);
  if (n < 0 || static_cast<std::size_t>(n) >= capacity) {
    std::fputs("Error: Path too long\n", stderr);
    return 0;
  }
  return 1;
}

// ---- The repository ----

// Finds the repository of the notes folder. Returns 1 with *found, or 0
// after a message.
static int find_repo(GitRepo* repo, bool* found) {
  machine_name(repo->host, sizeof repo->host);
  ProgramOutput out;
  if (!git_asks(*repo, {"rev-parse", "--absolute-git-dir", "--show-toplevel"},
                found, &out))
    return 0;
  if (!*found) return 1;
  first_line(out, repo->git_dir, sizeof repo->git_dir);
  const char* lf = static_cast<const char*>(std::memchr(out.data, '\n', out.len));
  if (lf != nullptr) {
    std::size_t skip = static_cast<std::size_t>(lf + 1 - out.data);
    std::snprintf(repo->top, sizeof repo->top, "%.*s",
                  static_cast<int>(out.len - skip), lf + 1);
    repo->top[std::strcspn(repo->top, "\r\n")] = '\0';
  }
  return 1;
}

static int in_git_dir(const GitRepo& repo, const char* name, char* dest,
                      std::size_t capacity) {
  return join_path(dest, capacity, repo.git_dir, name);
}

static bool git_dir_has(const GitRepo& repo, const char* name) {
  char path[PATH_MAX + 64];
  return in_git_dir(repo, name, path, sizeof path) &&
         path_kind(path) != PathKind::missing;
}

// Refuses a repository in the middle of something started by hand, and a
// detached HEAD, each with what to do. Returns 1, or 0 after the message.
static int check_state(GitRepo* repo) {
  struct Busy {
    const char* file;
    const char* what;
    const char* go_on;
    const char* undo;
  } busy[] = {
      {"MERGE_HEAD", "a merge",
       "'jlmerge --resolve' where the notes hold conflict markers, then 'git commit'",
       "git merge --abort"},
      {"rebase-merge", "a rebase", "git rebase --continue", "git rebase --abort"},
      {"rebase-apply", "a rebase", "git rebase --continue", "git rebase --abort"},
      {"CHERRY_PICK_HEAD", "a cherry-pick", "git cherry-pick --continue",
       "git cherry-pick --abort"},
      {"REVERT_HEAD", "a revert", "git revert --continue", "git revert --abort"},
  };
  for (const Busy& b : busy) {
    if (!git_dir_has(*repo, b.file)) continue;
    std::fprintf(stderr,
                 "Error: %s is in progress in the notes' repository: finish it "
                 "(%s) or undo it ('%s'), then run jlsync again\n",
                 b.what, b.go_on, b.undo);
    return 0;
  }
  bool on_branch = false;
  if (!git_line(*repo, {"symbolic-ref", "-q", "--short", "HEAD"}, repo->branch,
                sizeof repo->branch, &on_branch))
    return 0;
  if (!on_branch) {
    std::fputs("Error: HEAD is detached in the notes' repository: check out "
               "the notes' branch ('git switch BRANCH'), then run jlsync again\n",
               stderr);
    return 0;
  }
  return 1;
}

static int find_identity(GitRepo* repo) {
  char value[300];
  bool name = false, mail = false;
  if (!git_line(*repo, {"config", "user.name"}, value, sizeof value, &name) ||
      !git_line(*repo, {"config", "user.email"}, value, sizeof value, &mail))
    return 0;
  const char* env_name = std::getenv("GIT_AUTHOR_NAME");
  const char* env_mail = std::getenv("GIT_AUTHOR_EMAIL");
  repo->identity = (name && mail) || (env_name != nullptr && env_mail != nullptr);
  return 1;
}

// ---- Files ----

// A notes file read whole, or empty when missing.
static int hold_notes(const GitRepo& repo, const char* name, HeldFile* held,
                      bool* exists) {
  char path[MAX_PATH_LEN + 16];
  if (!join_path(path, sizeof path, repo.notes_dir, name)) return 0;
  FdGuard file;
  *exists = open_data_file(path, OpenFor::reading, &file.fd);
  if (!*exists) {
    if (errno == ENOENT) return 1;
    print_open_error(path, name != ACTIVE_FILE_NAME, errno);
    return 0;
  }
  return hold_file(file.fd, path, held);
}

// The bytes of name in the commit rev, or empty when it holds none.
static int hold_blob(const GitRepo& repo, const char* rev, const char* name,
                     ProgramOutput* out) {
  char object[512];
  std::snprintf(object, sizeof object, "%s:./%s", rev, name);
  char id[128];
  bool found = false;
  if (!git_line(repo, {"rev-parse", "-q", "--verify", object}, id, sizeof id,
                &found))
    return 0;
  return !found || git_ok(repo, {"cat-file", "blob", id}, out);
}

// Gains of both notes files from old to new.
struct NotesBytes {
  HeldBytes part[2];
};

static int gains_of(const NotesBytes& old_files, const NotesBytes& new_files,
                    LineGains* gains) {
  std::int64_t n[2];
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    n[part] = count_gained(old_files.part[part].data, old_files.part[part].len,
                           new_files.part[part].data, new_files.part[part].len,
                           nullptr, nullptr);
    if (n[part] < 0) return 0;
  }
  *gains = {n[ACTIVE_PART], n[ARCHIVE_PART]};
  return 1;
}

// ---- The sync ----

// A sync under way: the notes paths and what each side holds.
struct SyncRun {
  GitRepo repo;
  char active[MAX_PATH_LEN + 16];
  char archive[MAX_PATH_LEN + 16];
  char state[PATH_MAX + 64];   // the merge commit being put in place
  char running[PATH_MAX + 64];  // a sync is running (left by a kill)
  char remote_ref[300];         // refs/remotes/origin/BRANCH
  bool committed = false;       // a commit of the notes' own changes made
  bool merged = false;          // the remote's notes came in
  LineGains in;                 // lines the notes here gained
  LineGains out;                // lines the remote's notes gained
};

static NotesTransaction* new_transaction(const SyncRun& run,
                                         NotesTransaction* txn) {
  txn->files.active = run.active;
  txn->files.archive = run.archive;
  txn->files.create_active = true;
  txn->files.archive_read = true;
  return txn;
}

// Resolves git's markers in the notes files, when they hold any, through a
// transaction of its own. Returns 1 with *resolved, or 0 after a message.
static int settle_markers(const SyncRun& run, bool* resolved) {
  *resolved = false;
  bool any = false;
  for (const char* name : NOTES_NAMES) {
    HeldFile held;
    bool exists = false;
    if (!hold_notes(run.repo, name, &held, &exists)) return 0;
    any = any || holds_markers(held.bytes.data, held.bytes.len);
  }
  if (!any) return 1;
  NotesTransaction txn;
  ResolveReport report;
  if (!notes_lock(new_transaction(run, &txn)) ||
      !resolve_notes_markers(&txn, &report))
    return 0;
  std::printf("Resolved %d conflict hunk(s) of git's markers in the notes\n",
              report.hunks);
  *resolved = report.hunks > 0;
  return 1;
}

// The notes files here that exist, for git's pathspecs, with the
// attributes when they exist.
struct Pathspec {
  const char* names[3];
  int count = 0;
};

static void existing_files(const SyncRun& run, Pathspec* files) {
  const char* names[3] = {ACTIVE_FILE_NAME, ARCHIVE_FILE_NAME, ATTRIBUTES_NAME};
  for (const char* name : names) {
    char path[MAX_PATH_LEN + 16];
    if (join_path(path, sizeof path, run.repo.notes_dir, name) &&
        path_kind(path) != PathKind::missing)
      files->names[files->count++] = name;
  }
}

// args followed by "--" and the names of files.
static GitArgs with_files(GitArgs args, const Pathspec& files) {
  args.add("--");
  for (int i = 0; i < files.count; i++) args.add(files.names[i]);
  return args;
}

// Commits the notes' own changes, when they have any, with a message that
// counts them. Holds the writers' lock meanwhile (txn). Returns 1, or 0
// after a message.
static int commit_own_changes(SyncRun* run) {
  Pathspec files;
  existing_files(*run, &files);
  if (files.count == 0) return 1;
  ProgramOutput changed;
  if (!git_ok(run->repo,
              with_files({"status", "--porcelain", "--untracked-files=all"}, files),
              &changed))
    return 0;
  if (changed.len == 0) return 1;
  NotesBytes before{}, now{};
  ProgramOutput head[2];
  HeldFile held[2];
  bool exists = false;
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    if (!hold_blob(run->repo, "HEAD", NOTES_NAMES[part], &head[part]) ||
        !hold_notes(run->repo, NOTES_NAMES[part], &held[part], &exists))
      return 0;
    before.part[part] = {head[part].data, head[part].len};
    now.part[part] = held[part].bytes;
  }
  LineGains gained, lost;
  if (!gains_of(before, now, &gained) || !gains_of(now, before, &lost)) return 0;
  char message[512];
  commit_message(gained, lost, run->repo.host, message, sizeof message);
  if (!git_ok(run->repo, with_files({"add", "-A"}, files)) ||
      !git_ok(run->repo, with_files({"commit", "-q", "-m", message}, files)))
    return 0;
  run->committed = true;
  return 1;
}

// Whether commit a is an ancestor of b (or b itself).
static int is_ancestor(const GitRepo& repo, const char* a, const char* b,
                       bool* yes) {
  return git_asks(repo, {"merge-base", "--is-ancestor", a, b}, yes);
}

static int rev_id(const GitRepo& repo, const char* rev, char* id,
                  std::size_t capacity, bool* found) {
  char files[400];
  std::snprintf(files, sizeof files, "%s^{commit}", rev);
  return git_line(repo, {"rev-parse", "-q", "--verify", files}, id, capacity,
                  found);
}

// Both notes files of a commit.
struct CommitNotes {
  ProgramOutput blob[2];
  bool has[2] = {};
  NotesBytes bytes() const {
    NotesBytes b{};
    for (int part : {ACTIVE_PART, ARCHIVE_PART})
      b.part[part] = {blob[part].data, blob[part].len};
    return b;
  }
};

static int hold_commit_notes(const GitRepo& repo, const char* rev,
                             CommitNotes* notes) {
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    if (!hold_blob(repo, rev, NOTES_NAMES[part], &notes->blob[part])) return 0;
    notes->has[part] = notes->blob[part].data != nullptr;
  }
  return 1;
}

// Writes the notes files of a commit over the working ones, byte for byte
// (git's line ends kept), through txn, which holds the lock.
static int write_commit_notes(const CommitNotes& notes, NotesTransaction* txn) {
  txn->files.order = notes.has[ARCHIVE_PART] ? NotesOrder::both_rewritten
                                             : NotesOrder::active_only;
  if (!notes_open(txn)) return 0;
  for (int part : {ARCHIVE_PART, ACTIVE_PART}) {
    TextWriter* out = part == ACTIVE_PART ? txn->active_out : txn->archive_out;
    if (out != nullptr && notes.blob[part].len > 0)
      text_write_raw(out, notes.blob[part].data, notes.blob[part].len);
  }
  return notes_commit(txn);
}

static int write_state(const SyncRun& run, const char* commit) {
  FdGuard file;
  (void)remove_file(run.state);
  if (!create_new_file(run.state, 0600, &file.fd) ||
      !write_all(file.fd, commit, std::strlen(commit)) || !sync_file(file.fd)) {
    std::fprintf(stderr, "Error: Cannot write '%s': %s\n", run.state,
                 std::strerror(errno));
    return 0;
  }
  return 1;
}

// Puts the commit target in place: its notes written here under the lock,
// then the branch moved on to it. The state file names it meanwhile, so
// that a run killed in between is completed by the next one.
static int take_commit(SyncRun* run, const char* target, NotesTransaction* txn) {
  CommitNotes notes;
  if (!hold_commit_notes(run->repo, target, &notes) ||
      !write_state(*run, target) || !write_commit_notes(notes, txn))
    return 0;
  Pathspec files;
  existing_files(*run, &files);
  if (!git_ok(run->repo, with_files({"add", "-A"}, files)) ||
      !git_ok(run->repo, {"merge", "-q", "--ff-only", target}))
    return 0;
  (void)remove_file(run->state);
  return 1;
}

// Merges the remote's branch into the notes here, under the lock: the
// notes' own changes committed first, then a fast-forward or a merge commit
// made with the driver. Returns 1, or 0 after a message.
static int merge_remote(SyncRun* run, bool unrelated) {
  NotesTransaction txn;
  if (!notes_lock(new_transaction(*run, &txn)) || !commit_own_changes(run))
    return 0;
  char theirs[128], ours[128];
  bool has_theirs = false, has_ours = false;
  if (!rev_id(run->repo, run->remote_ref, theirs, sizeof theirs, &has_theirs) ||
      !rev_id(run->repo, "HEAD", ours, sizeof ours, &has_ours))
    return 0;
  if (!has_theirs) return 1;  // an empty remote: nothing comes in
  bool contained = false;
  if (has_ours && !is_ancestor(run->repo, theirs, ours, &contained)) return 0;
  if (contained) return 1;
  bool behind = !has_ours;
  if (has_ours && !is_ancestor(run->repo, ours, theirs, &behind)) return 0;
  char target[128];
  if (behind) {
    std::snprintf(target, sizeof target, "%s", theirs);
  } else {
    ProgramOutput tree;
    GitArgs args = {"merge-tree", "--write-tree"};
    if (unrelated) args.add("--allow-unrelated-histories");
    args.add(ours).add(theirs);
    if (!git_ok(run->repo, args, &tree)) return 0;
    char tree_id[128];
    first_line(tree, tree_id, sizeof tree_id);
    char message[600];
    std::snprintf(message, sizeof message, "jotlog: merge origin/%s on %s",
                  run->repo.branch, run->repo.host);
    ProgramOutput commit;
    if (!git_ok(run->repo, {"commit-tree", tree_id, "-p", ours, "-p", theirs,
                            "-m", message},
                &commit))
      return 0;
    first_line(commit, target, sizeof target);
  }
  if (!take_commit(run, target, &txn)) return 0;
  run->merged = true;
  return 1;
}

// The remote's markers (a merge on a git host) resolved here and committed.
static int settle_and_commit(SyncRun* run) {
  bool resolved = false;
  if (!settle_markers(*run, &resolved)) return 0;
  if (!resolved) return 1;
  NotesTransaction txn;
  return notes_lock(new_transaction(*run, &txn)) && commit_own_changes(run);
}

// Removes the locks of git's that a killed run left (git's children
// killed with it), once no git works in the repository any more.
static int clear_locks(const SyncRun& run) {
  if (path_kind(run.running) == PathKind::missing) return 1;
  if (program_may_run_in("git", run.repo.top)) return 1;
  char names[6][320];
  int n = 0;
  for (const char* name :
       {"index.lock", "HEAD.lock", "ORIG_HEAD.lock", "config.lock"})
    std::snprintf(names[n++], sizeof names[0], "%s", name);
  std::snprintf(names[n++], sizeof names[0], "refs/heads/%s.lock",
                run.repo.branch);
  std::snprintf(names[n++], sizeof names[0], "refs/remotes/origin/%s.lock",
                run.repo.branch);
  int removed = 0;
  for (int i = 0; i < n; i++) {
    char lock[PATH_MAX + 400];
    if (!in_git_dir(run.repo, names[i], lock, sizeof lock) ||
        path_kind(lock) == PathKind::missing)
      continue;
    if (!remove_file(lock)) {
      std::fprintf(stderr, "Error: Cannot remove '%s': %s\n", lock,
                   std::strerror(errno));
      return 0;
    }
    removed++;
  }
  if (removed > 0)
    std::printf("Removed %d lock(s) of git's that a killed jlsync left\n",
                removed);
  return 1;
}

// Completes or undoes what a killed run left: git's locks, and a merge
// commit not yet in place.
static int recover(SyncRun* run) {
  if (!clear_locks(*run)) return 0;
  HeldFile state;
  FdGuard file;
  if (!open_data_file(run->state, OpenFor::reading, &file.fd)) return 1;
  if (!hold_file(file.fd, run->state, &state)) return 0;
  char target[128];
  std::size_t n = state.bytes.len < sizeof target - 1 ? state.bytes.len
                                                      : sizeof target - 1;
  std::memcpy(target, state.bytes.data, n);
  target[n] = '\0';
  // The notes here hold every note of the target and of HEAD at worst:
  // written again and put in place, the merge completes.
  NotesTransaction txn;
  if (!notes_lock(new_transaction(*run, &txn))) return 0;
  bool known = false;
  char id[128];
  if (!rev_id(run->repo, target, id, sizeof id, &known)) return 0;
  if (!known) {
    (void)remove_file(run->state);
    return 1;
  }
  if (!take_commit(run, id, &txn)) return 0;
  std::fputs("Completed the merge that a killed jlsync left\n", stdout);
  return 1;
}

// Pushes the branch. Returns 1 with *refused, or 0 after a message.
static int push(const SyncRun& run, bool* refused) {
  char files[400];
  std::snprintf(files, sizeof files, "HEAD:refs/heads/%s", run.repo.branch);
  ProgramOutput out;
  int status = 0;
  if (!run_git(run.repo, {"push", "--porcelain", "-q", "-u", "origin", files},
               &out, &status))
    return 0;
  *refused = status != 0 && push_was_refused(out.data, out.len);
  if (status != 0 && !*refused) {
    std::fputs("Error: git could not push to origin\n", stderr);
    return 0;
  }
  return 1;
}

static int fetch(const SyncRun& run) {
  if (git_ok(run.repo, {"fetch", "-q", "origin"})) return 1;
  std::fputs("Error: git could not fetch from origin\n", stderr);
  return 0;
}

// Checks what every sync needs: the driver, origin, the branch's upstream
// and notes files that git does not ignore.
// Whether this repository has the driver and an origin, each a git setting.
// Returns 1, or 0 after a message.
static int check_driver_and_origin(const SyncRun& run) {
  char value[PATH_MAX];
  bool found = false;
  if (!git_line(run.repo, {"config", "--get", "merge.jotlog.driver"}, value,
                sizeof value, &found))
    return 0;
  if (!found) {
    std::fputs("Error: git's merge driver for the notes is not set up here: "
               "run 'jlsync --init'\n",
               stderr);
    return 0;
  }
  if (!git_line(run.repo, {"config", "--get", "remote.origin.url"}, value,
                sizeof value, &found))
    return 0;
  if (!found) {
    std::fputs("Error: the notes' repository has no remote 'origin': run "
               "'jlsync --init REMOTE'\n",
               stderr);
    return 0;
  }
  return 1;
}

// Refuses a branch that tracks anything but origin's branch of its name.
// Returns 1, or 0 after a message.
static int check_upstream(const SyncRun& run) {
  char key[320];
  const char* b = run.repo.branch;
  char remote[256], merge[320], want[320];
  bool has_remote = false, has_merge = false;
  std::snprintf(key, sizeof key, "branch.%s.remote", b);
  if (!git_line(run.repo, {"config", "--get", key}, remote, sizeof remote,
                &has_remote))
    return 0;
  std::snprintf(key, sizeof key, "branch.%s.merge", b);
  if (!git_line(run.repo, {"config", "--get", key}, merge, sizeof merge,
                &has_merge))
    return 0;
  std::snprintf(want, sizeof want, "refs/heads/%s", b);
  if ((has_remote && std::strcmp(remote, "origin") != 0) ||
      (has_merge && std::strcmp(merge, want) != 0)) {
    std::fprintf(stderr,
                 "Error: branch %s tracks %s/%s, not origin/%s: set it with "
                 "'git branch --set-upstream-to=origin/%s'\n",
                 b, has_remote ? remote : "?",
                 has_merge && std::strncmp(merge, "refs/heads/", 11) == 0
                     ? merge + 11
                     : merge,
                 b, b);
    return 0;
  }
  return 1;
}

// Refuses notes files that git ignores. Returns 1, or 0 after a message.
static int check_tracked(const SyncRun& run) {
  bool ignored = false;
  for (const char* name : NOTES_NAMES) {
    bool this_one = false;
    if (!git_asks(run.repo, {"check-ignore", "-q", name}, &this_one)) return 0;
    ignored = ignored || this_one;
  }
  if (ignored) {
    std::fputs("Error: git ignores the notes files here (.gitignore): let it "
               "track jotlog.csv and jotlog.arc, then run jlsync again\n",
               stderr);
    return 0;
  }
  return 1;
}

static int check_setup(SyncRun* run) {
  return check_driver_and_origin(*run) && check_upstream(*run) &&
         check_tracked(*run);
}

static int start_run(SyncRun* run, bool for_init) {
  bool by_default = false;
  if (!resolve_notes_dir(run->repo.notes_dir, MAX_DIR_LEN, &by_default))
    return 0;
  if (for_init) {
    int made = 0;
    if (!ensure_notes_dir(run->repo.notes_dir, by_default, &made)) return 0;
  }
  return join_path(run->active, sizeof run->active, run->repo.notes_dir,
                   ACTIVE_FILE_NAME) &&
         join_path(run->archive, sizeof run->archive, run->repo.notes_dir,
                   ARCHIVE_FILE_NAME);
}

// Finds the repository and checks its state. Returns 1, or 0 after a
// message.
static int open_repo(SyncRun* run) {
  bool found = false;
  if (!find_repo(&run->repo, &found)) return 0;
  if (!found) {
    std::fprintf(stderr,
                 "Error: the notes folder '%s' is not in a git repository: "
                 "run 'jlsync --init [REMOTE]'\n",
                 run->repo.notes_dir);
    return 0;
  }
  if (!in_git_dir(run->repo, "jlsync-merge", run->state, sizeof run->state) ||
      !in_git_dir(run->repo, "jlsync-running", run->running,
                  sizeof run->running) ||
      !check_state(&run->repo) || !find_identity(&run->repo))
    return 0;
  std::snprintf(run->remote_ref, sizeof run->remote_ref,
                "refs/remotes/origin/%s", run->repo.branch);
  return 1;
}

// The notes here, read whole.
struct HereNotes {
  HeldFile held[2];
  NotesBytes bytes() const {
    NotesBytes b{};
    for (int part : {ACTIVE_PART, ARCHIVE_PART}) b.part[part] = held[part].bytes;
    return b;
  }
};

static int hold_here(const SyncRun& run, HereNotes* here) {
  bool exists = false;
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    if (!hold_notes(run.repo, NOTES_NAMES[part], &here->held[part], &exists))
      return 0;
  }
  return 1;
}

static int mark_running(const SyncRun& run) {
  FdGuard file;
  if (path_kind(run.running) != PathKind::missing) return 1;
  if (create_new_file(run.running, 0600, &file.fd)) return 1;
  std::fprintf(stderr, "Error: Cannot write '%s': %s\n", run.running,
               std::strerror(errno));
  return 0;
}

// One round: fetch, merge, push. Returns 1 with *refused when the push
// was refused, or 0 after a message.
static int sync_round(SyncRun* run, bool fetch_first, bool* refused) {
  if ((fetch_first && !fetch(*run)) || !merge_remote(run, false) ||
      !settle_and_commit(run))
    return 0;
  return push(*run, refused);
}

static int print_report(const SyncRun& run, const NotesBytes& before,
                        const CommitNotes& remote_before) {
  HereNotes after;
  LineGains in, out;
  if (!hold_here(run, &after) || !gains_of(before, after.bytes(), &in) ||
      !gains_of(remote_before.bytes(), after.bytes(), &out))
    return 0;
  std::int64_t n_in = in.active + in.archive;
  std::int64_t n_out = out.active + out.archive;
  if (n_in == 0 && n_out == 0 && !run.committed && !run.merged)
    std::fputs("Already in sync.\n", stdout);
  else
    std::printf("Synced with origin: %" PRId64 " entries in, %" PRId64
                " entries out\n",
                n_in, n_out);
  return 1;
}

// Lists a gained line in the preview form.
static void list_gained(void*, const char* line, std::size_t len) {
  char piece[LINE_BUF_SIZE];
  std::size_t n = len < LINE_MAX_CHARS - 1 ? len : LINE_MAX_CHARS - 1;
  std::memcpy(piece, line, n);
  piece[n++] = '\n';
  print_preview_line(0, {piece, n}, true);
}

static int list_side(const char* heading, const NotesBytes& from,
                     const NotesBytes& to, std::int64_t* total) {
  *total = 0;
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    std::int64_t n = count_gained(from.part[part].data, from.part[part].len,
                                  to.part[part].data, to.part[part].len,
                                  nullptr, nullptr);
    if (n < 0) return 0;
    if (n == 0) continue;
    std::printf("The following entries would %s %s:\n\n", heading,
                NOTES_NAMES[part]);
    if (count_gained(from.part[part].data, from.part[part].len,
                     to.part[part].data, to.part[part].len, list_gained,
                     nullptr) < 0)
      return 0;
    std::fputs("\n", stdout);
    *total += n;
  }
  return 1;
}

// -n: the notes here as a commit of their own (a temporary index), merged
// with the remote's in git's object store alone, and what each side gains.
// Merges the notes files here, as a commit on ours, with theirs in git's
// object store, without touching the working files or the index: the tree
// of the merge into merged_id. Returns 1, or 0 after a message.
static int merge_here_in_store(SyncRun* run, const char* ours,
                               const char* theirs, char* merged_id,
                               std::size_t capacity) {
  char index[PATH_MAX + 64], env_index[PATH_MAX + 80];
  if (!in_git_dir(run->repo, "jlsync-index", index, sizeof index)) return 0;
  std::snprintf(env_index, sizeof env_index, "GIT_INDEX_FILE=%s", index);
  const char* env[] = {env_index, nullptr};
  Pathspec files;
  existing_files(*run, &files);
  ProgramOutput tree, commit, merged_tree;
  int s1 = 0, s2 = 0, s3 = 0;
  int ok = run_git(run->repo, {"read-tree", ours}, nullptr, &s1, env) &&
           run_git(run->repo, with_files({"add", "-A"}, files), nullptr, &s2,
                   env) &&
           run_git(run->repo, {"write-tree"}, &tree, &s3, env);
  (void)remove_file(index);
  if (!ok || s1 != 0 || s2 != 0 || s3 != 0) {
    std::fputs("Error: git could not read the notes here\n", stderr);
    return 0;
  }
  char tree_id[128], local[128];
  first_line(tree, tree_id, sizeof tree_id);
  if (!git_ok(run->repo, {"commit-tree", tree_id, "-p", ours, "-m", "preview"},
              &commit))
    return 0;
  first_line(commit, local, sizeof local);
  if (!git_ok(run->repo, {"merge-tree", "--write-tree", local, theirs},
              &merged_tree))
    return 0;
  first_line(merged_tree, merged_id, capacity);
  return 1;
}

static int preview(SyncRun* run) {
  if (!fetch(*run)) return 0;
  char theirs[128], ours[128];
  bool has_theirs = false, has_ours = false;
  if (!rev_id(run->repo, run->remote_ref, theirs, sizeof theirs, &has_theirs) ||
      !rev_id(run->repo, "HEAD", ours, sizeof ours, &has_ours))
    return 0;
  HereNotes here;
  CommitNotes remote, merged;
  if (!hold_here(*run, &here) ||
      (has_theirs && !hold_commit_notes(run->repo, theirs, &remote)))
    return 0;
  NotesBytes result = here.bytes();
  if (has_theirs && has_ours) {
    char merged_id[128];
    if (!merge_here_in_store(run, ours, theirs, merged_id, sizeof merged_id) ||
        !hold_commit_notes(run->repo, merged_id, &merged))
      return 0;
    result = merged.bytes();
  } else if (has_theirs) {
    result = remote.bytes();
  }
  std::int64_t in = 0, out = 0;
  if (!list_side("come in to", here.bytes(), result, &in) ||
      !list_side("go out in", remote.bytes(), result, &out))
    return 0;
  if (in == 0 && out == 0)
    std::fputs("Already in sync.\n", stdout);
  else
    std::printf("%" PRId64 " entries would come in, %" PRId64 " go out.\n", in,
                out);
  return 1;
}

int sync_notes(const SyncRequest& req) {
  static SyncRun run;
  if (!start_run(&run, false) || !open_repo(&run) || !check_setup(&run))
    return 0;
  // Conflict copies are jlmerge's: named, never merged or committed here.
  notice_conflict_copies(run.repo.notes_dir);
  if (!notes_settle(run.active, run.archive)) return 0;
  if (req.dry_run) return preview(&run);
  if (!mark_running(run) || !recover(&run)) return 0;
  bool resolved = false;
  if (!settle_markers(run, &resolved)) return 0;
  HereNotes here;
  CommitNotes remote;
  if (!fetch(run) || !hold_here(run, &here) ||
      !hold_commit_notes(run.repo, run.remote_ref, &remote))
    return 0;
  for (int tries = 1;; tries++) {
    bool refused = false;
    if (!sync_round(&run, tries > 1, &refused)) return 0;
    if (!refused) break;
    if (tries == PUSH_TRIES) {
      std::fprintf(stderr,
                   "Error: origin refused the push %d times: other machines "
                   "keep pushing; run jlsync again\n",
                   PUSH_TRIES);
      return 0;
    }
  }
  (void)remove_file(run.running);
  return print_report(run, here.bytes(), remote);
}

// ---- Setting up ----

// Appends the lines of the notes' attributes that .gitattributes lacks.
// Returns 1 with *wrote, or 0 after a message.
static int write_attributes(const SyncRun& run, bool* wrote) {
  static const char* const lines[2] = {"jotlog.csv merge=jotlog -text",
                                       "jotlog.arc merge=jotlog -text"};
  char path[MAX_PATH_LEN + 32];
  if (!join_path(path, sizeof path, run.repo.notes_dir, ATTRIBUTES_NAME))
    return 0;
  HeldFile held;
  bool exists = false;
  if (!hold_notes(run.repo, ATTRIBUTES_NAME, &held, &exists)) return 0;
  char add[160];
  std::size_t len = 0;
  const HeldBytes& b = held.bytes;
  if (b.len > 0 && b.data[b.len - 1] != '\n') add[len++] = '\n';
  *wrote = false;
  for (const char* line : lines) {
    std::size_t n = std::strlen(line);
    bool there = false;
    for (const char* p = b.data; !there && p != nullptr && p < b.data + b.len;) {
      const char* l = nullptr;
      std::size_t k = take_line(&p, b.data + b.len, &l);
      there = k == n && std::memcmp(l, line, n) == 0;
    }
    if (there) continue;
    std::memcpy(add + len, line, n);
    len += n;
    add[len++] = '\n';
    *wrote = true;
  }
  if (!*wrote) return 1;
  FdGuard file;
  if (!open_file(path, OpenFor::appending, &file.fd) ||
      !make_blocking(file.fd) ||
      seek_file(file.fd, 0, SEEK_END) < 0 ||
      !write_all(file.fd, add + (b.len == 0 && add[0] == '\n'), len) ||
      !sync_file(file.fd)) {
    std::fprintf(stderr, "Error: Cannot write file '%s': %s\n", path,
                 std::strerror(errno));
    return 0;
  }
  std::printf("Wrote the notes' merge attributes into %s\n", path);
  return 1;
}

// The driver's command: jlmerge beside this program, by its absolute path,
// quoted for the shell git runs it with.
static int driver_command(char* dest, std::size_t capacity) {
  char self[PATH_MAX];
  if (!own_program_path(self, sizeof self)) {
    std::fputs("Error: Cannot find the folder of jlsync, where jlmerge is\n",
               stderr);
    return 0;
  }
  char* slash = std::strrchr(self, PATH_SEPARATOR);
  if (slash == nullptr) slash = std::strrchr(self, '/');
  std::size_t dir = slash != nullptr ? static_cast<std::size_t>(slash - self) : 0;
  char merge[PATH_MAX + 16];
  std::snprintf(merge, sizeof merge, "%.*s%cjlmerge%s", static_cast<int>(dir),
                self, PATH_SEPARATOR, PROGRAM_SUFFIX);
  if (path_kind(merge) == PathKind::missing) {
    std::fprintf(stderr, "Error: jlmerge is not beside jlsync: '%s' is missing\n",
                 merge);
    return 0;
  }
  std::size_t len = 0;
  dest[len++] = '\'';
  for (const char* p = merge; *p != '\0' && len + 8 < capacity; p++) {
    if (*p == '\'') {
      std::memcpy(dest + len, "'\\''", 4);
      len += 4;
    } else {
      dest[len++] = *p;
    }
  }
  int n = std::snprintf(dest + len, capacity - len, "' --git %%O %%A %%B");
  return n > 0 && static_cast<std::size_t>(n) < capacity - len;
}

static int set_driver(const SyncRun& run, bool* changed) {
  char want[PATH_MAX + 64], have[PATH_MAX + 64];
  bool found = false;
  if (!driver_command(want, sizeof want) ||
      !git_line(run.repo, {"config", "--get", "merge.jotlog.driver"}, have,
                sizeof have, &found))
    return 0;
  if (found && std::strcmp(want, have) == 0) return 1;
  if (!git_ok(run.repo, {"config", "merge.jotlog.name", "jotlog notes"}) ||
      !git_ok(run.repo, {"config", "merge.jotlog.driver", want}))
    return 0;
  std::printf("Set git's merge driver for the notes: %s\n", want);
  *changed = true;
  return 1;
}

static int set_remote(const SyncRun& run, const char* remote, bool* changed) {
  char have[PATH_MAX];
  bool found = false;
  if (!git_line(run.repo, {"config", "--get", "remote.origin.url"}, have,
                sizeof have, &found))
    return 0;
  if (found) {
    if (std::strcmp(have, remote) == 0) return 1;
    std::fprintf(stderr,
                 "Error: origin is '%s', not '%s': change it with 'git remote "
                 "set-url origin %s'\n",
                 have, remote, remote);
    return 0;
  }
  if (!git_ok(run.repo, {"remote", "add", "origin", remote})) return 0;
  std::printf("Added origin: %s\n", remote);
  *changed = true;
  return 1;
}

// After the first fetch: an unborn branch takes the remote's default
// branch's name, and the branch tracks origin's of its name.
static int follow_remote(SyncRun* run, bool* changed) {
  char theirs[128];
  bool has_theirs = false, has_ours = false;
  char ours[128];
  if (!rev_id(run->repo, run->remote_ref, theirs, sizeof theirs, &has_theirs) ||
      !rev_id(run->repo, "HEAD", ours, sizeof ours, &has_ours))
    return 0;
  if (!has_theirs && !has_ours) {
    char head[320];
    bool found = false;
    if (!git_line(run->repo,
                  {"symbolic-ref", "-q", "refs/remotes/origin/HEAD"}, head,
                  sizeof head, &found))
      return 0;
    ProgramOutput refs;
    if (!found && git_ok(run->repo, {"ls-remote", "--symref", "origin", "HEAD"},
                         &refs)) {
      // "ref: refs/heads/main<TAB>HEAD"
      first_line(refs, head, sizeof head);
      char* tab = std::strchr(head, '\t');
      if (std::strncmp(head, "ref: refs/heads/", 16) == 0 && tab != nullptr) {
        *tab = '\0';
        std::memmove(head, head + 5, std::strlen(head + 5) + 1);
        found = true;
      }
    } else if (found) {
      // refs/remotes/origin/NAME: as long as refs/heads/NAME and more.
      const char* name = head + std::strlen("refs/remotes/origin/");
      std::memmove(head + 11, name, std::strlen(name) + 1);
      std::memcpy(head, "refs/heads/", 11);
    }
    if (found && std::strcmp(head + 11, run->repo.branch) != 0) {
      if (!git_ok(run->repo, {"symbolic-ref", "HEAD", head})) return 0;
      std::snprintf(run->repo.branch, sizeof run->repo.branch, "%.200s",
                    head + 11);
      std::snprintf(run->remote_ref, sizeof run->remote_ref,
                    "refs/remotes/origin/%s", run->repo.branch);
      *changed = true;
    }
    if (!rev_id(run->repo, run->remote_ref, theirs, sizeof theirs, &has_theirs))
      return 0;
  }
  if (!has_theirs) return 1;
  char key[320], merge[320];
  std::snprintf(merge, sizeof merge, "refs/heads/%s", run->repo.branch);
  std::snprintf(key, sizeof key, "branch.%s.remote", run->repo.branch);
  if (!git_ok(run->repo, {"config", key, "origin"})) return 0;
  std::snprintf(key, sizeof key, "branch.%s.merge", run->repo.branch);
  return git_ok(run->repo, {"config", key, merge});
}

int sync_init(const SyncRequest& req) {
  static SyncRun run;
  if (!start_run(&run, true)) return 0;
  bool found = false;
  bool changed = false;
  if (!find_repo(&run.repo, &found)) return 0;
  if (!found) {
    if (!git_ok(run.repo, {"init", "-q"}) || !find_repo(&run.repo, &found))
      return 0;
    std::printf("Made the notes folder a git repository: %s\n",
                run.repo.notes_dir);
    changed = true;
  }
  bool wrote = false;
  if (!open_repo(&run) || !write_attributes(run, &wrote) ||
      !set_driver(run, &changed))
    return 0;
  changed = changed || wrote;
  if (req.remote != nullptr) {
    if (!set_remote(run, req.remote, &changed) || !fetch(run) ||
        !follow_remote(&run, &changed))
      return 0;
    HereNotes here;
    if (!hold_here(run, &here) || !merge_remote(&run, true) ||
        !settle_and_commit(&run))
      return 0;
    if (run.merged) {
      HereNotes after;
      LineGains in;
      if (!hold_here(run, &after) || !gains_of(here.bytes(), after.bytes(), &in))
        return 0;
      std::printf("Merged the notes of origin/%s: %" PRId64 " entries in\n",
                  run.repo.branch, in.active + in.archive);
      changed = true;
    }
  }
  if (!changed) std::fputs("Already set up: nothing changed.\n", stdout);
  return 1;
}
