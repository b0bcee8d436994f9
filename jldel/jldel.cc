// jldel: moves entries from the active notes file to the archive file, or
// with -a back again, after showing them and asking for confirmation. Both
// files are replaced as one change (see notes_transaction.h).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "conflict_copies.h"
#include "data_file.h"
#include "dates.h"
#include "entry.h"
#include "host.h"
#include "messages.h"
#include "notes_transaction.h"
#include "option_texts.h"
#include "options.h"
#include "output.h"
#include "preview_line.h"
#include "prompt.h"
#include "selection.h"
#include "store_location.h"
#include "text_chars.h"
#include "text_file.h"

// What the command line asks for: the selection, and how to run.
struct ArchiveRequest : Selection {
  bool last = false;
  bool assume_yes = false;
  bool restore = false;  // from the archive back into the active file
  SharedOptions dates;   // --from and --to, made into the range
};

// What a run says, by its direction.
struct RunTexts {
  const char* heading;
  const char* count;      // %d: the entries listed
  const char* no_line;    // %d %d: the line asked for, the entries there
  const char* no_date;    // %s: the date
  const char* none_last;  // -l finds no entry
  const char* changed;
  const char* no_range;   // a range finds no entry
  const char* no_tag;     // the tags find no entry; then the tags
};

static const RunTexts MOVE_TEXTS = {
    "The following entries will be archived:\n\n",
    "\n%d entry(s) will be archived.\n",
    "jldel: line %d does not exist (file has %d entries)\n",
    "jldel: no entries found matching date '%s'\n",
    "jldel: no entries to archive\n",
    "Error: Notes changed since they were listed; nothing archived\n",
    "jldel: no entries found in the date range\n",
    "jldel: no entries found with",
};

static const RunTexts RESTORE_TEXTS = {
    "The following entries will be restored:\n\n",
    "\n%d entry(s) will be restored.\n",
    "jldel: line %d does not exist (archive has %d entries)\n",
    "jldel: no archived entries found matching date '%s'\n",
    "jldel: no archived entries to restore\n",
    "Error: Notes changed since they were listed; nothing restored\n",
    "jldel: no archived entries found in the date range\n",
    "jldel: no archived entries found with",
};

static const RunTexts& texts_of(const ArchiveRequest& req) {
  return req.restore ? RESTORE_TEXTS : MOVE_TEXTS;
}

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out, "Usage: %s -n LINE_NUMBER [-y]\n", prog);
  std::fprintf(out, "       %s -d DATE [-y]\n", prog);
  std::fprintf(out, "       %s -l [-y]\n", prog);
  std::fprintf(out, "       %s -t TAG [-d DATE | --from WHEN --to WHEN] [-y]\n", prog);
  std::fputs("\n", out);
  std::fputs("Options:\n", out);
  std::fputs("  -n LINE_NUMBER  Archive entry at specified line number\n", out);
  std::fputs("  -d DATE         Archive all entries matching DATE (YYYY-MM-DD)\n",
             out);
  std::fputs("  -l              Archive the last entry of the file\n", out);
  std::fprintf(out, "  --from WHEN     Archive all entries from WHEN on (%s)\n",
               WHEN_FORMS);
  std::fputs("  --to WHEN       Archive all entries up to WHEN, as --from takes it\n",
             out);
  std::fputs("  -t, --tag TAG   Archive all entries that carry TAG or a tag below it\n"
             "                  (#tag or @name; a word is #word); with -d or a\n"
             "                  range, those of it only; every -t must hold\n",
             out);
  std::fputs("  -y              Skip confirmation prompt\n", out);
  std::fputs("  -a              Restore from jotlog.arc instead\n", out);
  std::fputs("\n", out);
  std::fprintf(out,
               "Archived entries are moved to %s and can be viewed with:\n",
               ARCHIVE_FILE_NAME);
  std::fputs("  jldump -a, jlfind -a, jlcount -a\n", out);
}

// The messages of the failures below end with the reason, errno as the
// failing call left it; only a missing active file is named without one.
static int read_failed(const char* path) {
  print_read_error(path, errno);
  return 0;
}

// No hint for the active file: jldel acts only on notes that exist.
static int cannot_open(const char* path) {
  print_open_error(path, true, errno);
  return 0;
}

static int nothing_to_restore() {
  std::fputs(RESTORE_TEXTS.none_last, stderr);
  return 0;
}

// Opens the active file to read it anew.
static int open_active(const char* path, int* fd) {
  if (open_data_file(path, OpenFor::reading, fd)) return 1;
  return cannot_open(path);
}

// Opens the active file for a pass: with the lock held (locked >= 0), the
// locked file from its start, through a second descriptor; else anew.
static int open_pass(const char* path, int locked, int* fd) {
  if (locked < 0) return open_active(path, fd);
  int f = duplicate_file(locked);
  if (f >= 0 && seek_file(f, 0, SEEK_SET) == 0) {
    *fd = f;
    return 1;
  }
  if (f >= 0) (void)close_file(f);
  return read_failed(path);
}

// Opens the file a run takes entries from for a pass: the active file as
// open_pass does, or the archive anew (the lock, when held, is on the
// active file, which every writer of the archive holds too).
static int open_source(const ArchiveRequest& req, const char* path,
                       int locked, int* fd) {
  if (!req.restore) return open_pass(path, locked, fd);
  if (open_data_file(path, OpenFor::reading, fd)) return 1;
  return errno == ENOENT ? nothing_to_restore()
                         : notes_archive_refused(path, errno);
}

static int count_entry_lines(const ArchiveRequest& req, const char* path,
                             int locked, std::int32_t* count) {
  FdGuard file;
  if (!open_source(req, path, locked, &file.fd)) return 0;
  LineReader reader;
  line_reader_init(&reader, file.fd);
  std::int64_t lines = 0;
  if (!count_lines(&reader, &lines)) return read_failed(path);
  *count = static_cast<std::int32_t>(lines);
  return 1;
}

// The listing's heading, printed before its first line: a selection that
// finds nothing prints only its error.
namespace {
struct Listing {
  const char* heading;
  bool started;
};
}  // namespace

static void list_piece(void* context, std::int32_t number,
                       const TextLine& piece, bool ends) {
  auto* listing = static_cast<Listing*>(context);
  if (!listing->started) {
    std::fputs(listing->heading, stdout);
    listing->started = true;
  }
  print_preview_line(number, piece, ends);
}

// Prints lead, then the tags of filter ("tag '#a'", "tags '#a' '@b'").
static void print_no_tag(const char* lead, const TagFilter& filter) {
  std::fprintf(stderr, "%s tag%s", lead, filter.count > 1 ? "s" : "");
  for (int w = 0; w < filter.count; w++)
    std::fprintf(stderr, " '%c%.*s'", filter.wants[w].kind,
                 static_cast<int>(filter.wants[w].len), filter.wants[w].name);
  std::fputc('\n', stderr);
}

// Lists the selected entries. Returns 1 when there is at least one, else 0
// after a message.
static int preview_entries(const ArchiveRequest& req, const char* path,
                           int locked, SelectionPrint* shown) {
  FdGuard file;
  if (!open_source(req, path, locked, &file.fd)) return 0;
  const RunTexts& texts = texts_of(req);
  Listing listing = {texts.heading, false};
  LineReader reader;
  line_reader_init(&reader, file.fd);
  std::int32_t count = 0;
  std::int32_t selected = 0;
  if (!list_selected(&reader, req, list_piece, &listing, shown, &count,
                     &selected))
    return read_failed(path);
  if (selected > 0) {
    std::printf(texts.count, selected);
    return 1;
  }
  if (req.target_line > 0)
    std::fprintf(stderr, texts.no_line, req.target_line, count);
  else if (req.tags != nullptr && req.tags->count > 0)
    print_no_tag(texts.no_tag, *req.tags);
  else if (req.range.given)
    std::fputs(texts.no_range, stderr);
  else
    std::fprintf(stderr, texts.no_date, req.target_date);
  return 0;
}

// Makes -l select the last entry line. Returns 1, or 0 after a message.
static int select_last(ArchiveRequest* req, const char* source, int locked) {
  std::int32_t count = 0;
  if (!count_entry_lines(*req, source, locked, &count)) return 0;
  if (count == 0) {
    std::fputs(texts_of(*req).none_last, stderr);
    return 0;
  }
  req->target_line = count;
  return 1;
}

// Whether there is an archive to restore from (its permission bits then go
// to an active file the restore creates). Returns 1, or 0 after a message.
static int archive_to_restore(NotesTransaction* txn) {
  bool exists = false;
  if (!notes_find_archive(txn, &exists)) return 0;
  return exists ? 1 : nothing_to_restore();
}

// Moves the selected entries, reading anew the active file that txn holds
// under the lock. Returns 1, or 0 after a message with both files as they
// were.
static int move_entries(const ArchiveRequest& req, const SelectionPrint& shown,
                        NotesTransaction* txn) {
  if (!notes_open(txn)) return 0;
  static LineReader reader;
  line_reader_init(&reader, txn->active.fd);
  SelectionPrint taken;
  std::int32_t moved = 0;
  if (!split_selected(&reader, req, txn->active_out, txn->archive_out, &taken,
                      &moved))
    return read_failed(txn->files.active);
  if (!same_print(taken, shown)) {
    std::fputs(MOVE_TEXTS.changed, stderr);
    return 0;
  }
  if (!notes_commit(txn)) return 0;
  std::printf("Archived %d entry(s) to %s\n", moved, ARCHIVE_FILE_NAME);
  return 1;
}

// Restores the selected archived entries into the active file, in time
// order, each before the first entry that is later. Returns 1, or 0 after
// a message with both files as they were.
static int restore_entries(const ArchiveRequest& req,
                           const SelectionPrint& shown,
                           NotesTransaction* txn) {
  if (!notes_open(txn)) return 0;
  const char* archive = txn->files.archive;
  static LineReader reader;
  SelectionPrint taken;
  std::int32_t restored = 0;
  if (txn->archive.fd >= 0) {
    line_reader_init(&reader, txn->archive.fd);
    if (!split_selected(&reader, req, txn->archive_out, nullptr, &taken,
                        &restored))
      return read_failed(archive);
  }
  if (!same_print(taken, shown)) {
    std::fputs(RESTORE_TEXTS.changed, stderr);
    return 0;
  }
  HeldLines held;
  LineList lines;
  if (txn->archive.fd >= 0 &&
      !hold_selected(&reader, txn->archive.fd, req, archive, &held))
    return 0;
  if (!list_held_lines(&held, &lines) ||
      !notes_merge_into_active(txn, &lines) || !notes_commit(txn))
    return 0;
  std::printf("Restored %d entry(s) to %s\n", restored, ACTIVE_FILE_NAME);
  return 1;
}

enum DelOption { LINE, DATE, LAST, ASSUME_YES, RESTORE };

static const OptionRow OPTIONS[] = {
    {"-n", nullptr, ValueKind::line_number, LINE, "requires a line number"},
    {"-d", nullptr, ValueKind::date, DATE, "requires a date (YYYY-MM-DD)"},
    {"-l", nullptr, ValueKind::none, LAST, nullptr},
    FROM_ROW,
    TO_ROW,
    TAG_ROW,
    {"-y", nullptr, ValueKind::none, ASSUME_YES, nullptr},
    {"-a", nullptr, ValueKind::none, RESTORE, nullptr},
};

static const char* take_option(void* request, const MetOption& met) {
  auto* req = static_cast<ArchiveRequest*>(request);
  switch (met.id) {
    case LINE:
      req->target_line = met.number;
      return nullptr;
    case DATE:
      req->target_date = met.value;
      return nullptr;
    case LAST:
      req->last = true;
      return nullptr;
    case ASSUME_YES:
      req->assume_yes = true;
      return nullptr;
    case RESTORE:
      req->restore = true;
      return nullptr;
  }
  return nullptr;
}

// One selection mode, the range counting as one.
static const char* check_request(void* request) {
  auto* req = static_cast<ArchiveRequest*>(request);
  bool ranged = req->dates.from != nullptr || req->dates.to != nullptr;
  int modes = (req->target_line > 0) + (req->target_date != nullptr) +
              req->last + ranged;
  bool tagged = req->dates.tags.count > 0;
  if (tagged && (req->target_line > 0 || req->last))
    return "cannot combine -t with -n or -l";
  if (modes == 0 && !tagged)
    return "must specify -n LINE_NUMBER, -d DATE, or -l";
  return modes > 1 ? "cannot combine -n, -d, and -l options" : nullptr;
}

static const CommandLine COMMAND_LINE = {
    "jldel", print_usage, OPTIONS, std::size(OPTIONS), Operands::none,
    take_option, check_request};

int main(int argc, char** argv) {
  ArchiveRequest req;
  int status = read_command_line(COMMAND_LINE, argc, argv, &req, &req.dates);
  if (status >= 0) return status;
  req.range = req.dates.range;
  LazyCharMode chars = lazy_char_mode();
  req.tags = &req.dates.tags;
  req.chars = &chars;

  char active_path[MAX_PATH_LEN];
  char archive_path[MAX_PATH_LEN];
  if (!resolve_notes_file(active_path, MAX_PATH_LEN, ACTIVE_FILE_NAME) ||
      !resolve_notes_file(archive_path, MAX_PATH_LEN, ARCHIVE_FILE_NAME))
    return 1;
  notice_conflict_copies_of(active_path);
  if (!notes_settle(active_path, archive_path)) return 1;
  // The files gain the entries in their order: a move the archive first, a
  // restore the active file, which it creates when it is missing, with the
  // archive's permission bits, to take the writers' lock on it.
  NotesTransaction txn;
  txn.files.active = active_path;
  txn.files.archive = archive_path;
  txn.files.order =
      req.restore ? NotesOrder::active_first : NotesOrder::archive_first;
  txn.files.create_active = req.restore;
  if (req.restore && !archive_to_restore(&txn)) return 1;

  // With -y nothing waits between the listing and the move, so the lock is
  // taken first and held throughout: what is listed is what moves, and no
  // other writer comes in between. At the prompt the lock is taken only
  // after the answer, and the move checks that it takes what was listed.
  if (req.assume_yes && !notes_lock(&txn)) return 1;
  const char* source = req.restore ? archive_path : active_path;
  if (req.last && !select_last(&req, source, txn.active.fd)) return 1;
  SelectionPrint shown;
  if (!preview_entries(req, source, txn.active.fd, &shown)) return 1;
  if (!req.assume_yes) {
    bool yes = false;
    if (!ask_confirmation(&yes)) return 1;
    if (!yes) return 0;
    if (!notes_lock(&txn)) return 1;
  }
  int done = req.restore ? restore_entries(req, shown, &txn)
                         : move_entries(req, shown, &txn);
  return done ? status_after_change() : 1;
}
