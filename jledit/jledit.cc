// jledit: changes one note of the active file, its text, its category or
// its time, or renames a tag in every note, and keeps the old versions in
// the archive. Both files are replaced as one change (see
// notes_transaction.h).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "conflict_copies.h"
#include "data_file.h"
#include "dates.h"
#include "edit_note.h"
#include "editor.h"
#include "host.h"
#include "messages.h"
#include "new_note.h"
#include "notes_transaction.h"
#include "options.h"
#include "ordered_merge.h"
#include "output.h"
#include "preview_line.h"
#include "prompt.h"
#include "retag.h"
#include "store_location.h"

// What the command line asks for: the note, and what changes (the
// category, --at and the words are the shared options'). What is not
// given stays as it is.
struct EditRequest : SharedOptions {
  std::int32_t line = 0;  // -n's
  bool last = false;
  NoteText text;  // the words joined, when there are any
  bool retag = false;  // --retag's, the tags in from and to
  TagWant from = {};
  TagWant to = {};
  bool assume_yes = false;
};

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out,
               "Usage: %s (-n LINE_NUMBER | -l) [-c CATEGORY] [--at WHEN] "
               "[--] [WORD...]\n",
               prog);
  std::fprintf(out, "       %s --retag OLD NEW [-y] [-a]\n", prog);
  std::fputs("\n", out);
  std::fputs("Options:\n", out);
  std::fputs("  -n LINE_NUMBER  Change the entry at this line number (as jlfind shows it)\n",
             out);
  std::fputs("  -l              Change the last entry of the file\n", out);
  std::fputs("  -c CATEGORY     The new category (max 10 chars); also --category\n",
             out);
  std::fputs("  --at WHEN       The new date and time: YYYY-MM-DD HH:MM, YYYY-MM-DD or HH:MM\n",
             out);
  std::fputs("  WORD...         The new text (max 125 chars)\n", out);
  std::fputs("  --retag OLD NEW Rename tag OLD and the tags below it to NEW in every\n"
             "                  entry (#tag or @name; a word is #word)\n",
             out);
  std::fputs("  -y              Skip confirmation prompt (with --retag)\n", out);
  std::fputs("  -a, --archive   Rename in the archived entries, in place (with --retag)\n",
             out);
  std::fputs("\n", out);
  std::fputs("With nothing to change, the text opens in $VISUAL or $EDITOR.\n",
             out);
  std::fprintf(out, "The old version is moved to %s.\n", ARCHIVE_FILE_NAME);
}

enum EditOption { LINE, LAST, RETAG, ASSUME_YES };

static const OptionRow OPTIONS[] = {
    {"-n", nullptr, ValueKind::line_number, LINE, "requires a line number"},
    {"-l", nullptr, ValueKind::none, LAST, nullptr},
    CATEGORY_ROW,
    AT_ROW,
    {nullptr, "--retag", ValueKind::tag_pair, RETAG, "requires OLD and NEW tags"},
    {"-y", nullptr, ValueKind::none, ASSUME_YES, nullptr},
    ARCHIVE_ROW,
};

static const char* take_option(void* request, const MetOption& met) {
  auto* req = static_cast<EditRequest*>(request);
  if (met.id == LINE) {
    req->line = met.number;
  } else if (met.id == RETAG) {
    req->retag = true;
    req->from = met.tag;
    req->to = met.tag2;
  } else if (met.id == ASSUME_YES) {
    req->assume_yes = true;
  } else {
    req->last = true;
  }
  return nullptr;
}

// A retag names two tags of one kind, not the same, and nothing of a
// single note's change. Notes of the archive change only by a retag.
static const char* check_retag(const EditRequest& req) {
  if (!req.retag)
    return req.assume_yes || req.archive ? "-y and -a go with --retag only"
                                         : nullptr;
  if (req.line != 0 || req.last || req.category != nullptr || req.at_given ||
      req.text_word_count > 0)
    return "cannot combine --retag with -n, -l, -c, --at or words";
  if (req.from.kind != req.to.kind)
    return "--retag renames a tag to one of its kind";
  if (req.from.len == req.to.len &&
      std::memcmp(req.from.name, req.to.name, req.from.len) == 0)
    return "--retag's OLD and NEW are the same tag";
  return nullptr;
}

// One note named, a category that can be stored, and a text when words
// are given.
static const char* check_request(void* request) {
  auto* req = static_cast<EditRequest*>(request);
  if (req->retag || req->assume_yes || req->archive) return check_retag(*req);
  if (req->line == 0 && !req->last) return "must specify -n LINE_NUMBER or -l";
  if (req->line > 0 && req->last) return "cannot combine -n and -l";
  if (req->category != nullptr && !check_category(req->category))
    return REFUSED;
  if (req->text_word_count == 0) return nullptr;
  join_words(req->text_words, req->text_word_count, &req->text);
  return req->text.len == 0 ? "the text cannot be empty" : nullptr;
}

static const CommandLine COMMAND_LINE = {
    "jledit", print_usage, OPTIONS, std::size(OPTIONS), Operands::words,
    take_option, check_request};

static int read_failed(const char* path) {
  print_read_error(path, errno);
  return 0;
}

// Finds the line that req names in the file at fd, read from its start,
// and checks that it is a note. Returns 1 with *found and *fields set, or
// 0 after a message naming the line.
static int find_note(const EditRequest& req, int fd, const char* path,
                     FoundLine* found, NoteFields* fields) {
  static LineReader reader;
  if (seek_file(fd, 0, SEEK_SET) != 0) return read_failed(path);
  line_reader_init(&reader, fd);
  std::int32_t number = req.line;
  if (req.last) {
    std::int64_t lines = 0;
    if (!count_lines(&reader, &lines)) return read_failed(path);
    if (lines == 0) {
      std::fputs("jledit: no entries to change\n", stderr);
      return 0;
    }
    number = static_cast<std::int32_t>(lines);
    if (seek_file(fd, 0, SEEK_SET) != 0) return read_failed(path);
    line_reader_init(&reader, fd);
  }
  std::int32_t count = 0;
  int r = find_line(&reader, number, found, &count);
  if (r < 0) return read_failed(path);
  if (r == 0) {
    std::fprintf(stderr, "jledit: line %d does not exist (file has %d entries)\n",
                 number, count);
    return 0;
  }
  if (found->pieces > 1) {
    std::fprintf(stderr, "jledit: line %d is longer than %d characters\n",
                 number, static_cast<int>(LINE_MAX_CHARS));
    return 0;
  }
  if (!read_note_fields(*found, fields)) {
    std::fprintf(stderr, "jledit: line %d is not a valid note\n", number);
    return 0;
  }
  return 1;
}

// The line the user edited, kept to compare with the line found under
// the lock.
static FoundLine edited;

static void remember_line(const FoundLine& found) { edited = found; }

// Whether found is the line the user edited. Returns 1, or 0 after a
// message.
static int same_line(const FoundLine& found) {
  if (found.len == edited.len &&
      std::memcmp(found.line, edited.line, found.len) == 0)
    return 1;
  std::fputs("Error: Notes changed while the note was edited; nothing "
             "changed\n",
             stderr);
  return 0;
}

// The new text in the user's editor, from the note that req names, read
// without the lock: the user may take minutes. Then req names the note by
// its number, to be found again under the lock. Returns 1 with *found,
// *old and *text set; 2 after "Aborted." when the text is unchanged or
// empty; 0 after a message.
static int text_from_editor(EditRequest* req, const char* path,
                            FoundLine* found, NoteFields* old,
                            NoteText* text) {
  {
    FdGuard file;
    if (!open_data_file(path, OpenFor::reading, &file.fd)) {
      print_open_error(path, true, errno);  // no hint, as under the lock
      return 0;
    }
    if (!find_note(*req, file.fd, path, found, old)) return 0;
  }
  req->line = found->number;
  req->last = false;
  // The text whole, as long as a hand-made line may hold it, and room for
  // as much again: an unchanged text reads back as it went in, and a longer
  // one is seen cut.
  char old_text[LINE_BUF_SIZE];
  std::memcpy(old_text, old->text, old->text_len);
  old_text[old->text_len] = '\0';
  char line[LINE_BUF_SIZE + 1];
  bool empty = false;
  if (!edit_text(old_text, line, sizeof line, &empty)) return 0;
  std::size_t len = std::strlen(line);
  if (empty || (len == old->text_len && std::memcmp(line, old->text, len) == 0)) {
    std::fputs("Aborted.\n", stdout);
    return 2;
  }
  note_text_of(line, len, text);
  remember_line(*found);
  return 1;
}

// Forms the new note from the old one and what req changes.
static void form_new_note(const EditRequest& req, const NoteFields& old,
                          const NoteText& text, NewNote* note) {
  bool at = req.at_given;
  form_note(at ? req.at.date : old.date, at ? req.at.time : old.time,
            req.category != nullptr ? req.category : old.category, text, note);
}

// Writes both files: the old line into the archive in its place in time,
// the new line into the active file in the old one's place, or with --at
// in its place in time. Returns 1 with *number the new line's number, or 0
// after a message with both files as they were.
static int rewrite_notes(NotesTransaction* txn, const FoundLine& found,
                         const NewNote& note, bool ordered,
                         std::int32_t* number) {
  if (!notes_open(txn)) return 0;
  static LineReader reader;
  line_reader_init(&reader, txn->active.fd);
  LineReplacement out_of_place;
  replace_found_line(&out_of_place, found, ordered ? nullptr : note.line,
                     note.len);
  TextLine new_line = {note.line, note.len};
  LineList incoming = {&new_line, ordered ? 1u : 0u};
  MergeOutcome outcome;
  if (!merge_ordered(&reader, txn->files.active, &out_of_place.edits,
                     &incoming, txn->active_out, &outcome))
    return 0;
  *number = outcome.first_number;
  // Without an archive the old line is all the new one holds.
  if (txn->archive.fd >= 0)
    line_reader_init(&reader, txn->archive.fd);
  else
    line_reader_init_held(&reader, nullptr, 0);
  TextLine old = {found.line, found.len};
  LineList archived = {&old, 1};
  return merge_ordered(&reader, txn->files.archive, nullptr, &archived,
                       txn->archive_out, &outcome) &&
         notes_commit(txn);
}

static void print_change(const FoundLine& found, const NewNote& note,
                         std::int32_t number) {
  std::fputs("Was:\n", stdout);
  print_preview_line(found.number, TextLine{found.line, found.len}, true);
  std::fputs("Now:\n", stdout);
  print_preview_line(number, TextLine{note.line, note.len}, true);
  std::printf("Changed 1 entry; the old version is in %s\n",
              ARCHIVE_FILE_NAME);
}

// The listing's heading, printed before its first line.
struct TaggedListing {
  bool started;
};

static void list_tagged_line(void* context, std::int32_t number,
                             const TextLine& piece) {
  auto* listing = static_cast<TaggedListing*>(context);
  if (!listing->started)
    std::fputs("The following entries will be retagged:\n\n", stdout);
  listing->started = true;
  print_preview_line(number, piece, true);
}

// Opens the file a retag renames in for a pass: the archive anew, or the
// active file from its start, through a second descriptor of the locked
// one when the lock is held. Returns 1, or 0 after a message.
static int open_retag_source(bool archive, const char* path, int locked,
                             int* fd) {
  if (archive || locked < 0) {
    if (open_data_file(path, OpenFor::reading, fd)) return 1;
    if (archive && errno == ENOENT) {
      *fd = -1;
      return 1;
    }
    print_open_error(path, true, errno);
    return 0;
  }
  *fd = duplicate_file(locked);
  if (*fd >= 0 && seek_file(*fd, 0, SEEK_SET) == 0) return 1;
  return read_failed(path);
}

// Lists the notes that carry the tag. Returns 1 when there is at least
// one, else 0 after a message.
static int preview_retag(const Retag& retag, const char* path, int locked,
                         RetagPrint* shown) {
  FdGuard file;
  if (!open_retag_source(retag.archive, path, locked, &file.fd)) return 0;
  TaggedListing listing = {false};
  if (file.fd >= 0) {
    LineReader reader;
    line_reader_init(&reader, file.fd);
    if (!list_tagged(&reader, retag, list_tagged_line, &listing, shown))
      return read_failed(path);
  }
  if (shown->lines == 0) {
    std::fprintf(stderr, "jledit: no entries with tag '%c%.*s'\n",
                 retag.from.kind, static_cast<int>(retag.from.len),
                 retag.from.name);
    return 0;
  }
  std::printf("\n%d entry(s) will be retagged.\n", shown->lines);
  return 1;
}

// Renames under the lock that txn holds: in the active file, its old
// versions into the archive, or in the archive alone, the active file
// copied as it is. Returns 1 with *renamed and *left, or 0 after a
// message with both files as they were.
static int rewrite_retag(const Retag& retag, const RetagPrint& shown,
                         NotesTransaction* txn, std::int32_t* renamed,
                         std::int32_t* left) {
  if (!notes_open(txn)) return 0;
  static LineReader reader;
  static LineReader other;
  RetagPrint met;
  bool in_archive = retag.archive;
  const char* path = in_archive ? txn->files.archive : txn->files.active;
  int fd = in_archive ? txn->archive.fd : txn->active.fd;
  TextWriter* out = in_archive ? txn->archive_out : txn->active_out;
  HeldLines old;
  if (fd >= 0) {
    line_reader_init(&reader, fd);
    if (!rewrite_tagged(&reader, path, retag, out, in_archive ? nullptr : &old,
                        &met, renamed, left))
      return 0;
  }
  if (met.lines != shown.lines || met.hash != shown.hash) {
    std::fputs("Error: Notes changed since they were listed; nothing "
               "retagged\n",
               stderr);
    return 0;
  }
  int done;
  if (in_archive) {
    // The active file as it was: merged with nothing.
    line_reader_init(&other, txn->active.fd);
    HeldLines none;
    done = merge_old_lines(&none, &other, txn->files.active, txn->active_out);
  } else {
    // Without an archive the old lines are all the new one holds.
    if (txn->archive.fd >= 0)
      line_reader_init(&other, txn->archive.fd);
    else
      line_reader_init_held(&other, nullptr, 0);
    done = merge_old_lines(&old, &other, txn->files.archive, txn->archive_out);
  }
  if (!done) return 0;
  // Nothing renamed: both files stay as they are.
  return *renamed == 0 || notes_commit(txn);
}

// Runs a retag, listed and confirmed as jldel lists and confirms. Returns
// the exit status.
static int run_retag(const EditRequest& req, NotesTransaction* txn) {
  LazyCharMode chars = lazy_char_mode();
  Retag retag = {req.from, req.to, req.archive, &chars};
  const char* source = req.archive ? txn->files.archive : txn->files.active;
  // With -y the lock is held from the listing on, as jldel holds it.
  if (req.assume_yes && !notes_lock(txn)) return 1;
  RetagPrint shown;
  if (!preview_retag(retag, source, txn->active.fd, &shown)) return 1;
  if (!req.assume_yes) {
    bool yes = false;
    if (!ask_confirmation(&yes)) return 1;
    if (!yes) return finish_output() ? 0 : 1;
    if (!notes_lock(txn)) return 1;
  }
  std::int32_t renamed = 0, left = 0;
  if (!rewrite_retag(retag, shown, txn, &renamed, &left)) return 1;
  std::printf("Retagged %d entry(s)", renamed);
  if (!req.archive && renamed > 0)
    std::printf("; the old versions are in %s", ARCHIVE_FILE_NAME);
  std::fputc('\n', stdout);
  return finish_output() && left == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  EditRequest req;
  int status = read_command_line(COMMAND_LINE, argc, argv, &req, &req);
  if (status >= 0) return status;
  NoteText& text = req.text;

  char active_path[MAX_PATH_LEN];
  char archive_path[MAX_PATH_LEN];
  if (!resolve_notes_file(active_path, MAX_PATH_LEN, ACTIVE_FILE_NAME) ||
      !resolve_notes_file(archive_path, MAX_PATH_LEN, ARCHIVE_FILE_NAME))
    return 1;
  notice_conflict_copies_of(active_path);
  if (!notes_settle(active_path, archive_path)) return 1;
  // The archive gains the old line first.
  NotesTransaction txn;
  txn.files.active = active_path;
  txn.files.archive = archive_path;
  txn.files.order = NotesOrder::both_rewritten;
  if (req.retag) return run_retag(req, &txn);

  static FoundLine found;
  NoteFields old;
  bool edit = req.text_word_count == 0 && req.category == nullptr && !req.at_given;
  if (edit) {
    int got = text_from_editor(&req, active_path, &found, &old, &text);
    if (got != 1) return got == 2 && finish_output() ? 0 : 1;
  }
  if (!notes_lock(&txn) ||
      !find_note(req, txn.active.fd, active_path, &found, &old))
    return 1;
  if (edit && !same_line(found)) return 1;
  if (req.text_word_count == 0 && !edit)
    note_text_of(old.text, old.text_len, &text);
  static NewNote note;
  form_new_note(req, old, text, &note);
  if (same_note(found, note.line, note.len)) {
    std::fputs("Aborted.\n", stdout);
    return finish_output() ? 0 : 1;
  }
  std::int32_t number = 0;
  if (!rewrite_notes(&txn, found, note, req.at_given, &number))
    return 1;
  print_change(found, note, number);
  print_cut_notices("jledit", note);
  return status_after_change();
}
