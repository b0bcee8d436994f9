// jladd: stamps one note with the local date and time and appends it to the
// active notes file, creating the notes directory when it is missing. The
// note comes from the words, the editor or standard input; with --at it
// takes the time given and goes to its place in time.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "conflict_copies.h"
#include "data_file.h"
#include "dates.h"
#include "editor.h"
#include "entry.h"
#include "git_markers.h"
#include "host.h"
#include "messages.h"
#include "new_note.h"
#include "notes_transaction.h"
#include "options.h"
#include "ordered_merge.h"
#include "output.h"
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
  static TextWriter out;
  text_writer_init(&out, fd);
  // A last line without its break (written by hand) must not swallow ours.
  if (st.size > 0) {
    char last = '\n';
    long long got = read_file_at(fd, &last, 1, st.size - 1);
    if (got == 0) errno = EIO;
    ok = got == 1;
    if (last != '\n') text_write(&out, "\n", 1);
  }
  text_write(&out, line, len);
  // One write: appends that run at once never interleave within a line.
  ok = ok && text_flush(&out) && sync_file(fd);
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
  TextLine line = {note.line, note.len};
  LineList list = {&line, 1};
  return notes_merge_into_active(&txn, &list) && notes_commit(&txn);
}

// Adds the note, stamped now or, when at is given, at its time and in its
// place.
static int add_entry(const char* category, const NoteText& message,
                     const NoteStamp* at) {
  NoteStamp now;
  if (at == nullptr && !local_now(&now)) return 0;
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
  // jladd reads none of the file but its last byte: it looks for git's
  // markers on purpose.
  (void)notice_git_markers(path);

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

// A NUL is stored as a space: like one it makes no message of its own.
static bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// Reads all of standard input as one note's text: a CR LF is one break,
// and the breaks, blanks and NULs at the end are dropped. Only what a cut can
// see is kept, so any length takes the same memory. Returns 1, or 0 after
// a message.
static int read_message(NoteText* message) {
  static LineReader reader;
  line_reader_init(&reader, 0);
  message->len = 0;
  message->longer = false;
  read_stdin_as_bytes();  // a lone CR before a CR LF is a break of its own
  for (;;) {
    TextLine piece;
    int r = next_line(&reader, &piece);
    if (r < 0 && errno == EBADF) break;  // closed: nothing to read
    if (r < 0) {
      std::fprintf(stderr, "Error: Cannot read standard input: %s\n",
                   std::strerror(errno));
      return 0;
    }
    if (r == 0) break;
    std::size_t room = sizeof message->text - message->len;
    std::size_t n = piece.len < room ? piece.len : room;
    std::memcpy(message->text + message->len, piece.data, n);
    message->len += n;
    for (std::size_t i = n; i < piece.len && !message->longer; i++)
      message->longer = !is_blank(piece.data[i]);
  }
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

// What the command line asks for: the category, --at and the words are
// the shared options'.
struct AddRequest : SharedOptions {
  bool edit = false;
};

constexpr int EDIT = 0;

// jladd's own words for a missing value.
static const OptionRow OPTIONS[] = {
    {"-c", "--category", ValueKind::text, CATEGORY_OPTION,
     "option requires an argument"},
    {nullptr, "--at", ValueKind::stamp, AT_OPTION,
     "option requires an argument"},
    {"-e", "--edit", ValueKind::none, EDIT, nullptr},
};

static const char* take_option(void* request, const MetOption&) {
  static_cast<AddRequest*>(request)->edit = true;  // -e, the only own row
  return nullptr;
}

static const char* check_request(void* request) {
  auto* req = static_cast<AddRequest*>(request);
  return req->edit && req->text_word_count > 0 ? "-e takes no message"
                                               : nullptr;
}

static const CommandLine COMMAND_LINE = {
    "jladd", print_usage, OPTIONS, std::size(OPTIONS), Operands::message,
    take_option, check_request, "Error: "};

// The note's text: from the editor, the words or standard input. Returns 1
// with *aborted telling whether the editor's first line was empty, or 0
// after a message.
static int take_message(const AddRequest& req, NoteText* message,
                        bool* aborted) {
  *aborted = false;
  if (req.edit) {
    // Refused before the user writes anything.
    return check_category(req.category) && edit_message(message, aborted);
  }
  if (req.text_word_count > 0 || is_terminal(0)) {
    join_words(req.text_words, req.text_word_count, message);
    return 1;
  }
  return read_message(message);
}

int main(int argc, char** argv) {
  AddRequest req;
  req.category = DEFAULT_CATEGORY;
  int status = read_command_line(COMMAND_LINE, argc, argv, &req, &req);
  if (status >= 0) return status;
  NoteText message;
  bool aborted = false;
  if (!take_message(req, &message, &aborted)) return 1;
  if (aborted) {
    std::fputs("Aborted.\n", stdout);
    return finish_output() ? 0 : 1;
  }
  if (message.len == 0) {
    std::fputs("Error: Message is required\n", stderr);
    print_usage(stderr, argc > 0 ? argv[0] : "jladd");
    return 1;
  }
  if (!check_category(req.category)) return 1;
  if (!add_entry(req.category, message, req.at_given ? &req.at : nullptr))
    return 1;
  return status_after_change();
}
