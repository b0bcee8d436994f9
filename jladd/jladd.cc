// jladd: stamps one note with the local date and time and appends it to the
// active notes file, creating the notes directory when it is missing. The
// note comes from the words, the editor or standard input; with --at it
// takes the time given and goes to its place in time.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli.h"
#include "conflict_copies.h"
#include "data_file.h"
#include "editor.h"
#include "entry.h"
#include "host.h"
#include "new_note.h"
#include "notes_transaction.h"
#include "ordered_merge.h"
#include "store_location.h"
#include "text_file.h"

static const char DEFAULT_CATEGORY[] = "General";

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out, "Usage: %s [-c category] [--at WHEN] message\n", prog);
  std::fprintf(out, "       %s [-c category] [--at WHEN] -e\n", prog);
  std::fprintf(out, "       COMMAND | %s [-c category] [--at WHEN]\n", prog);
  std::fprintf(out,
               "  -c category  Optional category (max 10 chars, default: %s)\n",
               DEFAULT_CATEGORY);
  std::fputs(
      "  message      Required message text (max 125 chars). Wrapped in "
      "double-quotes.\n",
      out);
  std::fputs("  --category category  Same as -c\n", out);
  std::fputs(
      "  --at WHEN    The time instead of now: YYYY-MM-DD HH:MM, "
      "YYYY-MM-DD or HH:MM\n"
      "  -e, --edit   Write the message in the editor ($VISUAL, $EDITOR, vi)\n"
      "  COMMAND |    Without a message: the message is read from standard "
      "input\n",
      out);
}

static int write_failed(const char* path, int err) {
  std::fprintf(stderr, "Error: Cannot write file %s: %s\n", path,
               std::strerror(err));
  return 0;
}

// Syncs the directory that holds the file at path, links followed, so that
// a name just made in it survives a crash. Returns 1 or 0.
static int sync_holding_dir(const char* path) {
  FileInfo info;
  char real[PATH_MAX];
  if (!file_info(path, &info)) return 0;
  if (!info.is_link) return sync_parent_dir(path);
  return resolve_link(path, real, sizeof real) && sync_parent_dir(real);
}

// Syncs the parent of each of the levels directory levels that ensure_notes_dir
// made, from dir upwards, so that each new name survives a crash. Returns 1
// or 0.
static int sync_new_levels(const char* dir, int levels) {
  char level[MAX_DIR_LEN];
  std::snprintf(level, sizeof level, "%s", dir);
  for (int i = 0; i < levels; i++) {
    if (!sync_parent_dir(level)) return 0;
    level[parent_dir_length(level, std::strlen(level))] = '\0';
  }
  return 1;
}

// Appends line to the locked file at fd and closes fd. When any step fails
// the file is truncated back to its old size, so no half line stays.
static int write_locked(int fd, const char* path, const char* dir,
                        int new_levels, const char* line, std::size_t len) {
  FileInfo st;
  // The spare descriptor keeps the file and its lock ours while the close
  // of fd is checked, so that a failed close can still be undone.
  int spare = duplicate_file(fd);
  if (spare < 0 || !open_file_info(fd, &st)) {
    int err = errno;
    if (spare >= 0) (void)close_file(spare);
    (void)close_file(fd);
    return write_failed(path, err);
  }
  bool ok = true;
  // A last line without its break (written by hand) must not swallow ours.
  if (st.size > 0) {
    char last = '\n';
    long long got = read_file_at(fd, &last, 1, st.size - 1);
    if (got == 0) errno = EIO;
    ok = got == 1;
    if (ok && last != '\n') ok = write_all(fd, "\r\n", 2);
  }
  ok = ok && write_all(fd, line, len) && sync_file(fd);
  // An empty file may be one that this run or another just created, whose
  // name is not on the disk yet: under the lock, the first entry's run
  // syncs it. The notes directory and the levels above it that this run
  // found missing are synced into their parents the same way.
  if (ok && st.size == 0) ok = sync_holding_dir(path);
  if (ok) ok = sync_new_levels(dir, new_levels);
  int err = ok ? 0 : errno;
  if (!close_file(fd) && ok) {
    err = errno;
    ok = false;
  }
  if (!ok && truncate_open_file(spare, st.size)) (void)sync_file(spare);
  (void)close_file(spare);
  return ok ? 1 : write_failed(path, err);
}

// Makes the active file at path when it is missing, as an append makes it,
// and syncs its name into its directory: the rewrite only replaces a file.
// Returns 1, or 0 after a message (an empty file may stay, as after a
// failed append).
static int make_active_file(const char* path) {
  FileInfo info;
  if (file_info(path, &info) && info.exists) return 1;
  int fd = -1;
  if (!open_file(path, OpenFor::appending, &fd)) {
    std::fprintf(stderr, "Error: Cannot open file %s: %s\n", path,
                 data_file_reason(errno));
    return 0;
  }
  bool ok = sync_holding_dir(path);
  int err = errno;
  if (!close_file(fd) && ok) {
    ok = false;
    err = errno;
  }
  return ok ? 1 : write_failed(path, err);
}

// Puts the note in its place in time in the active file at path, after
// every note of its minute, by a rewrite under the lock that leaves the
// file whole or as it was. Returns 1, or 0 after a message.
static int insert_entry(const char* path, const char* archive_path,
                        const NewNote& note) {
  if (!make_active_file(path)) return 0;
  NotesTransaction txn;
  txn.files.active = path;
  txn.files.archive = archive_path;
  txn.files.order = NotesOrder::active_only;
  if (!notes_lock(&txn)) return 0;
  // An archive that is this file under another name would keep the old
  // lines beside the new file, each note then in both; refused, as jldel
  // refuses it.
  FileId active, archive;
  if (path_file_id(archive_path, &archive) && file_id(txn.active.fd, &active) &&
      same_file_id(active, archive))
    return notes_archive_refused(archive_path, 0);
  if (!notes_open(&txn)) return 0;
  // The writer turns the line break into CR LF itself.
  TextLine line = {note.line, note.len - 2};
  LineList list = {&line, 1};
  IncomingLines in;
  incoming_from_list(&in, &list);
  return notes_merge_into_active(&txn, &in) && notes_commit(&txn);
}

// The local date and time of now, as a note's line holds them. Returns 1,
// or 0 after a message.
static int stamp_now(NoteStamp* stamp) {
  std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) {
    std::fputs("Error: Cannot get current time\n", stderr);
    return 0;
  }
  std::tm local;
  if (!local_time(now, &local)) {
    std::fputs("Error: Cannot convert time\n", stderr);
    return 0;
  }
  std::strftime(stamp->date, sizeof stamp->date, "%Y-%m-%d", &local);
  std::strftime(stamp->time, sizeof stamp->time, "%H:%M", &local);
  return 1;
}

// Adds the note, stamped now or, when at is given, at its time and in its
// place.
static int add_entry(const char* category, const NoteText& message,
                     const NoteStamp* at) {
  NoteStamp now;
  if (at == nullptr && !stamp_now(&now)) return 0;
  const NoteStamp& stamp = at != nullptr ? *at : now;
  NewNote note;
  form_note(stamp.date, stamp.time, category, message, &note);

  char dir[MAX_DIR_LEN];
  bool by_default = false;
  if (!resolve_notes_dir(dir, sizeof dir, &by_default)) return 0;
  notice_conflict_copies(dir);
  int new_levels = 0;
  if (!ensure_notes_dir(dir, by_default, &new_levels)) return 0;
  char path[MAX_PATH_LEN];
  std::snprintf(path, sizeof path, "%s%c%s", dir, PATH_SEPARATOR,
                ACTIVE_FILE_NAME);

  if (at != nullptr) {
    char archive[MAX_PATH_LEN];
    std::snprintf(archive, sizeof archive, "%s%c%s", dir, PATH_SEPARATOR,
                  ARCHIVE_FILE_NAME);
    // The rewrite syncs the notes directory; the levels made above it are
    // synced here, before the note is in.
    if (!sync_new_levels(dir, new_levels))
      return write_failed(path, errno);
    if (!insert_entry(path, archive, note)) return 0;
  } else {
    int fd = -1;
    if (!open_locked(path, OpenFor::appending, &fd)) {
      std::fprintf(stderr, "Error: Cannot open file %s: %s\n", path,
                   data_file_reason(errno));
      return 0;
    }
    if (!write_locked(fd, path, dir, new_levels, note.line, note.len))
      return 0;
  }
  std::printf("Entry added to %s\n", path);
  print_cut_notices("jladd", note);
  return 1;
}

static bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads all of standard input as one note's text: a CR LF is one break,
// and the breaks and blanks at the end are dropped. Only what a cut can
// see is kept, so any length takes the same memory. Returns 1, or 0 after
// a message.
static int read_message(NoteText* message) {
  static char block[BLOCK_SIZE];
  message->len = 0;
  message->longer = false;
  read_stdin_as_bytes();  // a lone CR before a CR LF is a break of its own
  bool held_cr = false;
  auto keep = [message](char c) {
    if (message->len < sizeof message->text)
      message->text[message->len++] = c;
    else if (!is_blank(c))
      message->longer = true;
  };
  for (;;) {
    long long got = read_file(0, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EBADF) break;  // closed: nothing to read
    if (got < 0) {
      std::fprintf(stderr, "Error: Cannot read standard input: %s\n",
                   std::strerror(errno));
      return 0;
    }
    if (got == 0) break;
    for (long long i = 0; i < got; i++) {
      char c = block[i];
      if (held_cr && c != '\n') keep('\r');
      held_cr = c == '\r';
      if (!held_cr) keep(c);
    }
  }
  if (held_cr) keep('\r');
  // What follows the kept bytes is cut anyway, so the blanks at their end
  // can go whether or not text follows.
  while (message->len > 0 && is_blank(message->text[message->len - 1]))
    message->len--;
  return 1;
}

// Takes the note's text from the editor. Returns 1 with *aborted telling
// whether the first line saved was empty, or 0 after a message.
static int edit_message(NoteText* message, bool* aborted) {
  char line[sizeof(NoteText::text) + 1];
  if (!edit_text("", line, sizeof line, aborted)) return 0;
  note_text_of(line, std::strlen(line), message);
  return 1;
}

// What the command line asks for.
struct AddRequest {
  const char* category = DEFAULT_CATEGORY;
  const char* when = nullptr;  // --at's
  bool edit = false;
  int first_word = 0;
};

// Reads the options before the words into req. Returns -1 to go on, or the
// status to exit with.
static int read_options(int argc, char** argv, const char* prog,
                        AddRequest* req) {
  req->first_word = argc;
  for (int i = 1; i < argc; i++) {
    bool category = is_option(argv[i], "-c", "--category");
    if (category || std::strcmp(argv[i], "--at") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "Error: %s option requires an argument\n",
                     category ? "-c" : "--at");
        print_usage(stderr, prog);
        return 1;
      }
      *(category ? &req->category : &req->when) = argv[++i];
      continue;
    }
    if (is_option(argv[i], "-e", "--edit")) {
      req->edit = true;
      continue;
    }
    req->first_word = std::strcmp(argv[i], "--") == 0 ? i + 1 : i;
    break;
  }
  if (req->edit && req->first_word < argc) {
    std::fputs("Error: -e takes no message\n", stderr);
    print_usage(stderr, prog);
    return 1;
  }
  return -1;
}

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "jladd";
  // Help and version count only as the first argument: later they are
  // words of the message.
  if (argc > 1 && is_option(argv[1], "-h", "--help")) {
    print_usage(stdout, prog);
    return finish_output() ? 0 : 1;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
    return print_version("jladd") ? 0 : 1;
  AddRequest req;
  int status = read_options(argc, argv, prog, &req);
  if (status >= 0) return status;
  NoteStamp at;
  CivilDate today;
  if (req.when != nullptr &&
      (!local_today(&today) || !parse_when(req.when, today, &at)))
    return 1;
  NoteText message;
  if (req.edit) {
    // Refused before the user writes anything.
    if (!check_category(req.category)) return 1;
    bool aborted = false;
    if (!edit_message(&message, &aborted)) return 1;
    if (aborted) {
      std::fputs("Aborted.\n", stdout);
      return finish_output() ? 0 : 1;
    }
  } else if (req.first_word < argc || is_terminal(0)) {
    join_words(argv + req.first_word, argc - req.first_word, &message);
  } else if (!read_message(&message)) {
    return 1;
  }
  if (message.len == 0) {
    std::fputs("Error: Message is required\n", stderr);
    print_usage(stderr, prog);
    return 1;
  }
  if (!check_category(req.category)) return 1;
  return add_entry(req.category, message, req.when ? &at : nullptr) ? 0 : 1;
}
