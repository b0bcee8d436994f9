// jledit: changes one note of the active file, its text, its category or
// its time, and keeps the old version in the archive. Both files are
// replaced as one change (see notes_transaction.h).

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
#include "store_location.h"

// What the command line asks for: the note, and what changes (the
// category, --at and the words are the shared options'). What is not
// given stays as it is.
struct EditRequest : SharedOptions {
  std::int32_t line = 0;  // -n's
  bool last = false;
  NoteText text;  // the words joined, when there are any
};

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out,
               "Usage: %s (-n LINE_NUMBER | -l) [-c CATEGORY] [--at WHEN] "
               "[--] [WORD...]\n",
               prog);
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
  std::fputs("\n", out);
  std::fputs("With nothing to change, the text opens in $VISUAL or $EDITOR.\n",
             out);
  std::fprintf(out, "The old version is moved to %s.\n", ARCHIVE_FILE_NAME);
}

enum EditOption { LINE, LAST };

static const OptionRow OPTIONS[] = {
    {"-n", nullptr, ValueKind::line_number, LINE, "requires a line number"},
    {"-l", nullptr, ValueKind::none, LAST, nullptr},
    CATEGORY_ROW,
    AT_ROW,
};

// -a is no option: notes of the archive are never changed.
static const char* take_option(void* request, const MetOption& met) {
  auto* req = static_cast<EditRequest*>(request);
  if (met.id == LINE)
    req->line = met.number;
  else
    req->last = true;
  return nullptr;
}

// One note named, a category that can be stored, and a text when words
// are given.
static const char* check_request(void* request) {
  auto* req = static_cast<EditRequest*>(request);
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
