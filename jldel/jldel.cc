// jldel: moves entries from the active notes file to the archive file, or
// with -a back again, after showing them and asking for confirmation. Both
// files are replaced whole, the one that gains the entries first, so that at
// every moment each is either as it was or as it will be, and every entry
// is in one of them.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atomic_file.h"
#include "cli.h"
#include "data_file.h"
#include "entry.h"
#include "host.h"
#include "store_location.h"
#include "text_chars.h"
#include "text_file.h"

struct ArchiveRequest {
  std::int32_t target_line = -1;  // positive: select by line number
  const char* target_date = nullptr;
  bool last = false;
  bool assume_yes = false;
  bool restore = false;  // from the archive back into the active file
};

// What a run says, by its direction.
struct RunTexts {
  const char* heading;
  const char* count;      // %d: the entries listed
  const char* no_line;    // %d %d: the line asked for, the entries there
  const char* no_date;    // %s: the date
  const char* none_last;  // -l finds no entry
  const char* changed;
};

static const RunTexts MOVE_TEXTS = {
    "The following entries will be archived:\n\n",
    "\n%d entry(s) will be archived.\n",
    "jldel: line %d does not exist (file has %d entries)\n",
    "jldel: no entries found matching date '%s'\n",
    "jldel: no entries to archive\n",
    "Error: Notes changed since they were listed; nothing archived\n",
};

static const RunTexts RESTORE_TEXTS = {
    "The following entries will be restored:\n\n",
    "\n%d entry(s) will be restored.\n",
    "jldel: line %d does not exist (archive has %d entries)\n",
    "jldel: no archived entries found matching date '%s'\n",
    "jldel: no archived entries to restore\n",
    "Error: Notes changed since they were listed; nothing restored\n",
};

static const RunTexts& texts_of(const ArchiveRequest& req) {
  return req.restore ? RESTORE_TEXTS : MOVE_TEXTS;
}

// What the pieces of one physical line say. A line longer than the line
// buffer arrives in several pieces, each numbered on its own as the find
// program numbers them, but it moves as a whole: it is selected when any of
// its pieces is, and then each of its numbered pieces is listed and counted
// under its own number.
struct PhysicalLine {
  int pieces;
  std::int32_t numbered;  // pieces that took a line number
  bool selected;
  bool broken;  // ends with a line break
  std::int32_t first_number;
  long long start;  // offset of its first byte on disk, kept when pieces > 1
};

// The physical lines the user was shown, folded into one value: how many,
// and their bytes in order (only the file's last line can lack its break,
// so the bytes alone tell where each line ends). The move folds the lines
// it would archive the same way. Line numbers play no part: lines that only
// moved up, as others before them were archived meanwhile, still match.
struct SelectionPrint {
  std::int32_t lines = 0;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
};

static void add_to_print(SelectionPrint* print, const TextLine& piece) {
  for (std::size_t i = 0; i < piece.len; i++) {
    print->hash ^= static_cast<unsigned char>(piece.data[i]);
    print->hash *= 1099511628211ull;
  }
}

// A data file to replace: the file its path names, links resolved, and the
// temporary beside that file.
struct DataTarget {
  const char* path;
  const char* temp;
  char real[PATH_MAX];
  char real_temp[PATH_MAX + 5];
};

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out, "Usage: %s -n LINE_NUMBER [-y]\n", prog);
  std::fprintf(out, "       %s -d DATE [-y]\n", prog);
  std::fprintf(out, "       %s -l [-y]\n", prog);
  std::fputs("\n", out);
  std::fputs("Options:\n", out);
  std::fputs("  -n LINE_NUMBER  Archive entry at specified line number\n", out);
  std::fputs("  -d DATE         Archive all entries matching DATE (YYYY-MM-DD)\n",
             out);
  std::fputs("  -l              Archive the last (most recent) entry\n", out);
  std::fputs("  -y              Skip confirmation prompt\n", out);
  std::fputs("  -a              Restore from jotlog.arc instead\n", out);
  std::fputs("\n", out);
  std::fprintf(out,
               "Archived entries are moved to %s and can be viewed with:\n",
               ARCHIVE_FILE_NAME);
  std::fputs("  jldump -a, jlfind -a, jlcount -a\n", out);
}

// Converts as strtol does; refuses what is no line number.
static int parse_line_number(const char* arg, std::int32_t* number) {
  errno = 0;
  long value = std::strtol(arg, nullptr, 10);
  if (errno == ERANGE || value < 1 || value > INT32_MAX) {
    std::fprintf(stderr, "jldel: invalid line number '%s'\n", arg);
    return 0;
  }
  *number = static_cast<std::int32_t>(value);
  return 1;
}

// Asked only for counted pieces, which hold at least 10 characters.
static bool is_selected(const ArchiveRequest& req, std::int32_t number,
                        const TextLine& line) {
  if (req.target_line > 0 && number == req.target_line) return true;
  if (req.target_date != nullptr)
    return std::memcmp(line.data, req.target_date, DATE_LEN) == 0;
  return false;
}

// Whether the run of plain lines at the reader (see peek_plain_run) holds
// none that can be selected: the selection is by number (-n, -l) and its
// line lies beyond the run or came before it; -d looks at every line.
// Returns true with *run set.
static bool unselected_run(LineReader* reader, const ArchiveRequest& req,
                           std::int32_t count, bool check_crlf, PlainRun* run) {
  if (req.target_line <= 0) return false;
  if (!peek_plain_run(reader, run, check_crlf)) return false;
  return count + run->lines < req.target_line || count >= req.target_line;
}

static bool ends_line(const TextLine& piece) {
  return piece.len < LINE_MAX_CHARS || piece.data[piece.len - 1] == '\n';
}

static void take_piece(const TextLine& piece, const ArchiveRequest& req,
                       std::int32_t* count, PhysicalLine* line) {
  line->pieces++;
  line->broken = piece.data[piece.len - 1] == '\n';
  if (!is_counted_line(piece)) return;
  ++*count;
  if (line->numbered++ == 0) line->first_number = *count;
  if (is_selected(req, *count, piece)) line->selected = true;
}

// Reads the rest of the physical line whose first piece next_line has just
// delivered, numbering its pieces on from *count. Returns 1, or 0 on a read
// error. The first piece's data stays valid when it is the only one.
static int scan_line(LineReader* reader, const TextLine& first,
                     const ArchiveRequest& req, std::int32_t* count,
                     PhysicalLine* line) {
  line->pieces = 0;
  line->numbered = 0;
  line->selected = false;
  take_piece(first, req, count, line);
  if (ends_line(first)) return 1;
  // A piece that does not end its line holds no line break, so on disk it
  // is exactly its characters.
  long long pos = line_reader_offset(reader);
  if (pos < 0) return 0;
  line->start = pos - static_cast<long long>(first.len);
  for (;;) {
    TextLine piece;
    int r = next_line(reader, &piece);
    if (r < 0) return 0;
    if (r == 0) return 1;
    take_piece(piece, req, count, line);
    if (ends_line(piece)) return 1;
  }
}

// Hands each piece of the physical line just scanned to take, with whether
// it is the line's last: the piece at hand, or all its pieces read again
// from its start. Returns 1 with the reader after the line, or 0 on a read
// error.
template <typename Take>
static int replay_line(LineReader* reader, const TextLine& piece,
                       const PhysicalLine& line, Take take) {
  if (line.pieces == 1) {
    take(piece, true);
    return 1;
  }
  if (!line_reader_seek(reader, line.start)) return 0;
  for (int i = 0; i < line.pieces; i++) {
    TextLine p;
    if (next_line(reader, &p) != 1) return 0;
    take(p, i + 1 == line.pieces);
  }
  return 1;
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

static int archive_failed(const char* path) {
  std::fprintf(stderr, "Error: Cannot write archive file '%s': %s\n", path,
               std::strerror(errno));
  return 0;
}

static int temp_failed(const char* path) {
  std::fprintf(stderr, "Error: Cannot write temporary file '%s': %s\n", path,
               std::strerror(errno));
  return 0;
}

static int create_failed(const char* path) {
  std::fprintf(stderr, "Error: Cannot create temporary file '%s': %s\n", path,
               std::strerror(errno));
  return 0;
}

// err: the reason, as data_file_reason words it; 0 when no call failed
// (the archive is the active file under another name).
static int archive_refused(const char* path, int err) {
  if (err == 0)
    std::fprintf(stderr, "Error: Cannot open archive file '%s'\n", path);
  else
    std::fprintf(stderr, "Error: Cannot open archive file '%s': %s\n", path,
                 data_file_reason(err));
  return 0;
}

static int nothing_to_restore() {
  std::fputs(RESTORE_TEXTS.none_last, stderr);
  return 0;
}

// Opens the active file; with lock, also takes the lock that every writer
// of the notes takes, waiting for it.
static int open_active(const char* path, bool lock, int* fd) {
  if (lock ? open_locked(path, OpenFor::reading, fd)
           : open_data_file(path, OpenFor::reading, fd))
    return 1;
  return cannot_open(path);
}

// Opens the active file for a pass: with the lock held (locked >= 0), the
// locked file from its start, through a second descriptor; else anew.
static int open_pass(const char* path, int locked, int* fd) {
  if (locked < 0) return open_active(path, false, fd);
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
  return errno == ENOENT ? nothing_to_restore() : archive_refused(path, errno);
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

// Lists one numbered piece, seen as a line buffer holds it. A piece that
// does not end its line has no line break of its own; it gets one, so that
// each number stands on its own line. The date, the time and the category
// are shown as the whole characters within their widths in bytes.
static void print_preview_line(std::int32_t number, const TextLine& piece,
                               bool ends) {
  static LazyCharMode chars = lazy_char_mode();
  // A character that starts within max bytes ends at most 3 bytes later.
  auto whole = [](const char* p, std::size_t len, std::size_t max) {
    if (len > max + 3) len = max + 3;
    return whole_chars_within(char_mode_for(&chars, p, len), p, len, max);
  };
  char line[LINE_BUF_SIZE];
  copy_line(piece, line);
  std::size_t len = std::strlen(line);
  if (len < 16) return;
  char category[CATEGORY_LEN + 1];
  std::size_t raw = 0;
  if (len > 17) {
    while (raw < CATEGORY_LEN && line[17 + raw] != '\0' &&
           line[17 + raw] != ',') {
      category[raw] = line[17 + raw];
      raw++;
    }
  }
  std::size_t n =
      len > 17 ? whole(line + 17, std::strcspn(line + 17, ","), CATEGORY_LEN)
               : 0;
  while (n > 0 && category[n - 1] == ' ') n--;
  category[n] = '\0';
  std::size_t from = 17 + raw < len ? 17 + raw : len;
  const char* open_quote = std::strchr(line + from, '"');
  // The text runs to the line's last quote, quotes inside it kept.
  const char* close_quote =
      open_quote != nullptr ? std::strrchr(open_quote + 1, '"') : nullptr;
  if (close_quote == nullptr) {
    std::printf("  Line %d: %s", number, line);
    if (!ends) std::fputc('\n', stdout);
    return;
  }
  std::printf("  Line %d: [%.*s %.*s] [%s] ", number,
              static_cast<int>(whole(line, len, DATE_LEN)), line,
              static_cast<int>(whole(line + 11, len - 11, TIME_LEN)), line + 11,
              category);
  std::fwrite(open_quote + 1, 1,
              static_cast<std::size_t>(close_quote - open_quote - 1), stdout);
  std::fputc('\n', stdout);
}

// Lists the selected entries. Returns 1 when there is at least one, else 0
// after a message.
static int preview_entries(const ArchiveRequest& req, const char* path,
                           int locked, SelectionPrint* shown) {
  FdGuard file;
  if (!open_source(req, path, locked, &file.fd)) return 0;
  const RunTexts& texts = texts_of(req);
  std::fputs(texts.heading, stdout);
  LineReader reader;
  line_reader_init(&reader, file.fd);
  PhysicalLine line;
  std::int32_t count = 0;
  std::int32_t selected = 0;
  for (;;) {
    PlainRun run;
    if (unselected_run(&reader, req, count, false, &run)) {
      skip_plain_run(&reader, run);
      count += static_cast<std::int32_t>(run.lines);
      continue;
    }
    TextLine piece;
    int r = next_line(&reader, &piece);
    if (r == 0) break;
    if (r < 0 || !scan_line(&reader, piece, req, &count, &line))
      return read_failed(path);
    if (!line.selected) continue;
    std::int32_t number = line.first_number;
    auto list = [&](const TextLine& p, bool last) {
      add_to_print(shown, p);
      if (is_counted_line(p)) print_preview_line(number++, p, last);
    };
    if (!replay_line(&reader, piece, line, list)) return read_failed(path);
    shown->lines++;
    selected += line.numbered;
    // One number selects one line: the rest cannot hold another.
    if (req.target_line > 0) break;
  }
  if (selected > 0) {
    std::printf(texts.count, selected);
    return 1;
  }
  if (req.target_line > 0)
    std::fprintf(stderr, texts.no_line, req.target_line, count);
  else
    std::fprintf(stderr, texts.no_date, req.target_date);
  return 0;
}

// Asks whether to go on. Returns 1 with *yes the answer, or 0 when no
// answer can be read.
static int ask_confirmation(bool* yes) {
  std::fputs("Are you sure? [y/N]: ", stdout);
  std::fflush(stdout);
  char answer[10];
  *yes = false;
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fputs("Aborted.\n", stdout);
    return 0;
  }
  *yes = answer[0] == 'y' || answer[0] == 'Y';
  if (!*yes) std::fputs("Aborted.\n", stdout);
  return 1;
}

// Sets target to the file that path names; temp is path's temporary path.
static int resolve_target(const char* path, const char* temp, bool is_link,
                          DataTarget* target) {
  target->path = path;
  target->temp = temp;
  if (!is_link) return 1;
  if (!resolve_link(path, target->real, sizeof target->real)) return 0;
  target->path = target->real;
  target->temp = target->real_temp;
  return make_temp_path(target->real_temp, sizeof target->real_temp,
                        target->real);
}

// Copies the old archive to the start of its replacement; *last gets its
// last byte. Returns 1, or 0 after a message.
static int copy_archive(int from, int to, const char* archive_path,
                        char* last) {
  static char block[BLOCK_SIZE];
  for (;;) {
    long long n = read_file(from, block, sizeof block);
    if (n == 0) return 1;
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_failed(archive_path);
    }
    if (!write_all(to, block, static_cast<std::size_t>(n)))
      return archive_failed(archive_path);
    *last = block[n - 1];
  }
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

// The two files a run replaces, the one that gains entries first.
struct PairTargets {
  DataTarget active;
  DataTarget archive;
  char archive_temp[TEMP_PATH_LEN];
  long long active_size;
  FdGuard old_archive;  // open when there is an archive
  PairFile new_archive;
  PairFile new_active;
};

// Resolves both files, refuses an archive that cannot take part, and
// creates both temporaries with their writers. active_fd holds the active
// file. Returns 1, or 0 after a message with no temporary left.
static int open_targets(int active_fd, const char* active_path,
                        const char* temp_path, const char* archive_path,
                        PairTargets* t) {
  FileInfo active_info;
  if (!file_info(active_path, &active_info) ||
      !resolve_target(active_path, temp_path, active_info.is_link, &t->active))
    return cannot_open(active_path);
  t->active_size = active_info.size;
  if (!make_temp_path(t->archive_temp, sizeof t->archive_temp, archive_path))
    return 0;
  FileInfo old;
  if (!file_info(archive_path, &old))
    return archive_refused(archive_path, errno);
  if (old.exists && !old.regular)
    return archive_refused(archive_path, old.directory ? EISDIR : EINVAL);
  if (!resolve_target(archive_path, t->archive_temp, old.is_link, &t->archive))
    return archive_refused(archive_path, errno);
  if ((active_info.is_link || old.is_link) &&
      temps_collide(t->active.path, t->archive.path))
    return archive_refused(archive_path, 0);
  if (old.exists) {
    if (!open_data_file(t->archive.path, OpenFor::reading,
                        &t->old_archive.fd))
      return archive_refused(archive_path, errno);
    // An archive that is the active file under another name (a link, a
    // hard link) would be rewritten with the lines that stay.
    bool same = false;
    if (!same_file(active_fd, t->old_archive.fd, &same))
      return archive_refused(archive_path, errno);
    if (same) return archive_refused(archive_path, 0);
  }

  // Both paths are cleared before either temporary is created, so that a
  // path that cannot be cleared leaves nothing behind.
  if (!clear_temp_path(t->archive.temp)) return create_failed(t->archive.temp);
  if (!clear_temp_path(t->active.temp)) return create_failed(t->active.temp);
  unsigned archive_mode = old.exists ? old.mode : active_info.mode;
  if (!atomic_file_create(&t->new_archive.file, t->archive.path,
                          t->archive.temp, archive_mode))
    return create_failed(t->archive.temp);
  if (!atomic_file_create(&t->new_active.file, t->active.path, t->active.temp,
                          active_info.mode))
    return create_failed(t->active.temp);
  // The new archive of a move starts with the old one, so cutting it back
  // undoes it.
  t->new_archive.existed = old.exists;
  t->new_archive.old_size = old.size;
  static TextWriter archive_out;
  static TextWriter active_out;
  t->new_archive.out = &archive_out;
  t->new_active.out = &active_out;
  text_writer_init(&archive_out, t->new_archive.file.fd);
  text_writer_init(&active_out, t->new_active.file.fd);
  return 1;
}

// Reads the file at reader to its end and splits it: the unselected lines
// go to keep, the selected ones to take (nullptr: nowhere), a line break
// first when take_needs_break, and one after a selected line without its
// own. Returns 1 with *taken the lines selected and *numbered their
// numbered pieces, or 0 after a message.
static int split_lines(const ArchiveRequest& req, LineReader* reader,
                       const char* path, TextWriter* keep, TextWriter* take,
                       bool take_needs_break, SelectionPrint* taken,
                       std::int32_t* numbered) {
  PhysicalLine line;
  std::int32_t count = 0;
  for (;;) {
    // Runs of plain CR LF lines that stay are copied as they are.
    PlainRun run;
    if (unselected_run(reader, req, count, true, &run) && run.crlf) {
      text_write_raw(keep, run.data, run.len);
      skip_plain_run(reader, run);
      count += static_cast<std::int32_t>(run.lines);
      continue;
    }
    TextLine piece;
    int r = next_line(reader, &piece);
    if (r == 0) break;
    if (r < 0 || !scan_line(reader, piece, req, &count, &line))
      return read_failed(path);
    TextWriter* out = line.selected ? take : keep;
    if (line.selected && take_needs_break) {
      text_write(out, "\n", 1);
      take_needs_break = false;
    }
    auto copy = [&](const TextLine& p, bool) {
      if (out != nullptr) text_write(out, p.data, p.len);
      if (line.selected) add_to_print(taken, p);
    };
    if (!replay_line(reader, piece, line, copy)) return read_failed(path);
    if (!line.selected) continue;
    taken->lines++;
    // The next entry taken must not continue this one.
    if (!line.broken && out != nullptr) text_write(out, "\n", 1);
    *numbered += line.numbered;
  }
  return 1;
}

// Reads the active file at active_fd from its start and writes the
// partition: the selected lines after the old archive into the archive's
// temporary, the others into the active file's. Returns 1 with *taken the
// lines selected and *moved their numbered pieces, or 0 after a message.
static int write_partition(const ArchiveRequest& req, int active_fd,
                           const char* active_path, const char* archive_path,
                           PairTargets* t, SelectionPrint* taken,
                           std::int32_t* moved) {
  if (seek_file(active_fd, 0, SEEK_SET) != 0) return read_failed(active_path);
  char last = '\n';
  if (t->old_archive.fd >= 0 &&
      !copy_archive(t->old_archive.fd, t->new_archive.file.fd, archive_path,
                    &last))
    return 0;
  // An archive edited by hand may lack its last line break.
  bool archive_needs_break = last != '\n';
  static LineReader reader;
  line_reader_init(&reader, active_fd);
  return split_lines(req, &reader, active_path, t->new_active.out,
                     t->new_archive.out, archive_needs_break, taken, moved);
}

// Words the step at which the replacement of the two files stopped; the
// restore replaces the active file first. Returns 0.
static int replace_failed(PairStep step, bool restore,
                          const char* archive_path, const char* active_temp) {
  bool first = step == PairStep::finish_first || step == PairStep::commit_first;
  if (first != restore) return archive_failed(archive_path);
  if (step == PairStep::finish_first || step == PairStep::finish_second)
    return temp_failed(active_temp);
  std::fprintf(stderr, "Error: Cannot rename temporary file: %s\n",
               std::strerror(errno));
  return 0;
}

// Moves the selected entries, reading anew the active file that active
// holds under the lock every writer of the notes takes. Returns 1, or 0
// after a message with both files as they were.
static int move_selected_entries(const ArchiveRequest& req,
                                 const SelectionPrint& shown, FdGuard* active,
                                 const char* active_path,
                                 const char* temp_path,
                                 const char* archive_path) {
  PairTargets t;
  if (!open_targets(active->fd, active_path, temp_path, archive_path, &t))
    return 0;
  t.new_archive.held = &t.old_archive;
  t.new_active.held = active;
  SelectionPrint taken;
  std::int32_t moved = 0;
  if (!write_partition(req, active->fd, active_path, archive_path, &t, &taken,
                       &moved))
    return 0;
  if (taken.lines != shown.lines || taken.hash != shown.hash) {
    std::fputs(MOVE_TEXTS.changed, stderr);
    return 0;
  }
  // The archive goes first: a crash in between leaves the moved entries in
  // both files, never in neither.
  PairStep failed;
  if (!replace_pair(&t.new_archive, &t.new_active, &failed))
    return replace_failed(failed, false, archive_path, t.active.temp);
  std::printf("Archived %d entry(s) to %s\n", moved, ARCHIVE_FILE_NAME);
  return 1;
}

// The date and time at the start of a piece as read (all of a shorter one,
// its break included): restored entries go by it into the active file.
constexpr std::size_t ORDER_KEY_LEN = TIME_POS + TIME_LEN;
struct OrderKey {
  char bytes[ORDER_KEY_LEN];
  std::size_t len;
};

static void key_of(const TextLine& piece, OrderKey* key) {
  key->len = piece.len < ORDER_KEY_LEN ? piece.len : ORDER_KEY_LEN;
  std::memcpy(key->bytes, piece.data, key->len);
}

// As unsigned bytes; a prefix sorts first, and equal is not less.
static bool key_less(const OrderKey& a, const OrderKey& b) {
  std::size_t n = a.len < b.len ? a.len : b.len;
  int c = std::memcmp(a.bytes, b.bytes, n);
  return c < 0 || (c == 0 && a.len < b.len);
}

// The selected lines of the archive, read one at a time in archive order:
// the head waits until it has found its place, and the rest behind it.
struct RestoreQueue {
  LineReader* reader;
  const ArchiveRequest* req;
  std::int32_t count = 0;
  bool has = false;   // a head is waiting
  bool done = false;  // no line can follow it
  TextLine piece;     // the head's first piece
  PhysicalLine line;
  OrderKey key;
};

// Takes the next selected line as the head. Returns 1, or 0 on a read error.
static int queue_next(RestoreQueue* q) {
  q->has = false;
  if (q->done) return 1;
  for (;;) {
    PlainRun run;
    if (unselected_run(q->reader, *q->req, q->count, false, &run)) {
      skip_plain_run(q->reader, run);
      q->count += static_cast<std::int32_t>(run.lines);
      continue;
    }
    TextLine piece;
    int r = next_line(q->reader, &piece);
    if (r <= 0) return r == 0;
    key_of(piece, &q->key);
    if (!scan_line(q->reader, piece, *q->req, &q->count, &q->line)) return 0;
    if (!q->line.selected) continue;
    q->piece = piece;
    q->has = true;
    q->done = q->req->target_line > 0;
    return 1;
  }
}

// Writes the head whole, with a line break when it has none, and takes the
// next. Returns 1, or 0 on a read error.
static int queue_put(RestoreQueue* q, TextWriter* out) {
  auto copy = [&](const TextLine& p, bool) { text_write(out, p.data, p.len); };
  if (!replay_line(q->reader, q->piece, q->line, copy)) return 0;
  if (!q->line.broken) text_write(out, "\n", 1);
  return queue_next(q);
}

// Writes the new active file: its lines in their order, and each selected
// archive line before the first entry line, after it, whose key is greater,
// or at the end. Keys are compared only at the start of a line whose first
// piece is an entry line. Returns 1 with *inserted telling whether a
// restored line went before an old one, or 0 after a message.
static int write_merge(const ArchiveRequest& req, int active_fd,
                       const char* active_path, const char* archive_path,
                       PairTargets* t, bool* inserted) {
  static LineReader archive_reader;
  static LineReader active_reader;
  RestoreQueue q;
  q.reader = &archive_reader;
  q.req = &req;
  if (t->old_archive.fd < 0 ||
      seek_file(t->old_archive.fd, 0, SEEK_SET) != 0)
    return read_failed(archive_path);
  line_reader_init(&archive_reader, t->old_archive.fd);
  if (!queue_next(&q)) return read_failed(archive_path);
  if (seek_file(active_fd, 0, SEEK_SET) != 0) return read_failed(active_path);
  line_reader_init(&active_reader, active_fd);
  TextWriter* out = t->new_active.out;
  bool broken = true;  // the last line written ends with its break
  for (;;) {
    // Once every restored line is placed, the rest is copied as it stands.
    PlainRun run;
    if (!q.has && peek_plain_run(&active_reader, &run, true) && run.crlf) {
      text_write_raw(out, run.data, run.len);
      skip_plain_run(&active_reader, run);
      broken = true;
      continue;
    }
    TextLine piece;
    int r = next_line(&active_reader, &piece);
    if (r == 0) break;
    if (r < 0) return read_failed(active_path);
    if (q.has && is_counted_line(piece)) {
      OrderKey key;
      key_of(piece, &key);
      while (q.has && key_less(q.key, key)) {
        if (!queue_put(&q, out)) return read_failed(archive_path);
        *inserted = true;
      }
    }
    for (;;) {
      text_write(out, piece.data, piece.len);
      broken = piece.data[piece.len - 1] == '\n';
      if (ends_line(piece)) break;
      r = next_line(&active_reader, &piece);
      if (r == 0) break;
      if (r < 0) return read_failed(active_path);
    }
  }
  if (q.has && !broken) text_write(out, "\n", 1);
  while (q.has) {
    if (!queue_put(&q, out)) return read_failed(archive_path);
  }
  return 1;
}

// An active file that a restore creates only to lock it: removed again,
// under the lock, unless disarmed.
struct Placeholder {
  char path[PATH_MAX];
  bool armed = false;
  Placeholder() = default;
  Placeholder(const Placeholder&) = delete;
  Placeholder& operator=(const Placeholder&) = delete;
  ~Placeholder() {
    if (armed) (void)remove_file(path);
  }
};

// Locks the active file for a restore as open_active does; a missing one
// is first created where its path leads (through a dangling link), empty,
// with the permission bits mode. *made is armed when the locked file is the
// one this run created and no one has written to it. Returns 1, or 0 after
// a message.
static int lock_for_restore(const char* path, unsigned mode, FdGuard* locked,
                            Placeholder* made) {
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

// Whether there is an archive to restore from. Returns 1 with *mode its
// permission bits, or 0 after a message.
static int archive_to_restore(const char* path, unsigned* mode) {
  FileInfo archive;
  if (!file_info(path, &archive)) return archive_refused(path, errno);
  if (archive.exists && !archive.regular)
    return archive_refused(path, archive.directory ? EISDIR : EINVAL);
  if (!archive.exists) return nothing_to_restore();
  *mode = archive.mode;
  return 1;
}

// Takes the lock every writer of the notes takes, on the active file.
static int lock_active(const ArchiveRequest& req, const char* path,
                       unsigned archive_mode, FdGuard* locked,
                       Placeholder* made) {
  if (req.restore) return lock_for_restore(path, archive_mode, locked, made);
  return open_active(path, true, &locked->fd);
}

// Restores the selected archived entries into the active file that active
// holds under the lock (made: created for the run). Returns 1, or 0 after a
// message with both files as they were.
static int restore_selected_entries(const ArchiveRequest& req,
                                    const SelectionPrint& shown,
                                    FdGuard* active, Placeholder* made,
                                    const char* active_path,
                                    const char* temp_path,
                                    const char* archive_path) {
  PairTargets t;
  if (!open_targets(active->fd, active_path, temp_path, archive_path, &t))
    return 0;
  // Locked before it is renamed in, and until the archive is too: a note
  // added in between would be lost by the undo of a failed second rename.
  FdGuard new_lock;
  if (!open_locked(t.active.temp, OpenFor::reading, &new_lock.fd))
    return create_failed(t.active.temp);
  t.new_active.held = active;
  t.new_active.lock = &new_lock;
  t.new_archive.held = &t.old_archive;
  SelectionPrint taken;
  std::int32_t restored = 0;
  if (t.old_archive.fd >= 0) {
    static LineReader reader;
    line_reader_init(&reader, t.old_archive.fd);
    if (!split_lines(req, &reader, archive_path, t.new_archive.out, nullptr,
                     false, &taken, &restored))
      return 0;
  }
  if (taken.lines != shown.lines || taken.hash != shown.hash) {
    std::fputs(RESTORE_TEXTS.changed, stderr);
    return 0;
  }
  bool inserted = false;
  if (!write_merge(req, active->fd, active_path, archive_path, &t, &inserted))
    return 0;
  t.new_active.existed = !made->armed;
  t.new_active.rewritten = inserted;
  t.new_active.old_size = t.active_size;
  // The active file goes first: a crash in between leaves the restored
  // entries in both files, never in neither.
  PairStep failed;
  if (!replace_pair(&t.new_active, &t.new_archive, &failed))
    return replace_failed(failed, true, archive_path, t.active.temp);
  made->armed = false;
  std::printf("Restored %d entry(s) to %s\n", restored, ACTIVE_FILE_NAME);
  return 1;
}

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "jldel";
  ArchiveRequest req;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-n") == 0) {
      if (i + 1 >= argc) {
        std::fputs("jldel: -n requires a line number\n", stderr);
        print_usage(stderr, prog);
        return 1;
      }
      if (!parse_line_number(argv[++i], &req.target_line)) return 1;
    } else if (std::strcmp(arg, "-d") == 0) {
      if (i + 1 >= argc) {
        std::fputs("jldel: -d requires a date (YYYY-MM-DD)\n", stderr);
        print_usage(stderr, prog);
        return 1;
      }
      req.target_date = argv[++i];
      if (!is_date(req.target_date)) {
        std::fprintf(stderr,
                     "jldel: invalid date format '%s' (use YYYY-MM-DD)\n",
                     req.target_date);
        return 1;
      }
    } else if (std::strcmp(arg, "-l") == 0) {
      req.last = true;
    } else if (std::strcmp(arg, "-y") == 0) {
      req.assume_yes = true;
    } else if (std::strcmp(arg, "-a") == 0) {
      req.restore = true;
    } else if (is_option(arg, "-h", "--help")) {
      print_usage(stdout, prog);
      return finish_output() ? 0 : 1;
    } else if (std::strcmp(arg, "--version") == 0) {
      return print_version("jldel") ? 0 : 1;
    } else {
      std::fprintf(stderr, "jldel: unknown option '%s'\n", arg);
      print_usage(stderr, prog);
      return 1;
    }
  }
  int modes = (req.target_line > 0) + (req.target_date != nullptr) + req.last;
  if (modes == 0) {
    std::fputs("jldel: must specify -n LINE_NUMBER, -d DATE, or -l\n", stderr);
    print_usage(stderr, prog);
    return 1;
  }
  if (modes > 1) {
    std::fputs("jldel: cannot combine -n, -d, and -l options\n", stderr);
    print_usage(stderr, prog);
    return 1;
  }

  char active_path[MAX_PATH_LEN];
  char archive_path[MAX_PATH_LEN];
  char temp_path[TEMP_PATH_LEN];
  if (!resolve_notes_file(active_path, MAX_PATH_LEN, ACTIVE_FILE_NAME) ||
      !resolve_notes_file(archive_path, MAX_PATH_LEN, ARCHIVE_FILE_NAME) ||
      !make_temp_path(temp_path, sizeof temp_path, active_path))
    return 1;

  // With -y nothing waits between the listing and the move, so the lock is
  // taken first and held throughout: what is listed is what moves, and no
  // other writer comes in between. At the prompt the lock is taken only
  // after the answer, and the move checks that it takes what was listed.
  // A restore takes the lock on the active file too, which it creates to
  // that end when it is missing, with the archive's permission bits.
  unsigned archive_mode = 0;
  if (req.restore && !archive_to_restore(archive_path, &archive_mode))
    return 1;
  FdGuard locked;
  Placeholder made;  // removed, when armed, while the lock is still held
  if (req.assume_yes &&
      !lock_active(req, active_path, archive_mode, &locked, &made))
    return 1;
  const char* source = req.restore ? archive_path : active_path;
  if (req.last) {
    std::int32_t count = 0;
    if (!count_entry_lines(req, source, locked.fd, &count)) return 1;
    if (count == 0) {
      std::fputs(texts_of(req).none_last, stderr);
      return 1;
    }
    req.target_line = count;
  }
  SelectionPrint shown;
  if (!preview_entries(req, source, locked.fd, &shown)) return 1;
  if (!req.assume_yes) {
    bool yes = false;
    if (!ask_confirmation(&yes)) return 1;
    if (!yes) return 0;
    if (!lock_active(req, active_path, archive_mode, &locked, &made)) return 1;
  }
  int done = req.restore
                 ? restore_selected_entries(req, shown, &locked, &made,
                                            active_path, temp_path,
                                            archive_path)
                 : move_selected_entries(req, shown, &locked, active_path,
                                         temp_path, archive_path);
  return done ? 0 : 1;
}
