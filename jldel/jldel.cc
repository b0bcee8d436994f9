// jldel: moves entries from the active notes file to the archive file, after
// showing them and asking for confirmation. Both files are replaced whole,
// the archive first, so that at every moment each is either as it was or as
// it will be, and every entry is in one of them.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atomic_file.h"
#include "data_file.h"
#include "entry.h"
#include "host.h"
#include "store_location.h"
#include "text_file.h"

struct ArchiveRequest {
  std::int32_t target_line = -1;  // positive: select by line number
  const char* target_date = nullptr;
  bool last = false;
  bool assume_yes = false;
};

// What the pieces of one physical line say. A line longer than the line
// buffer arrives in several pieces, each numbered on its own as the find
// program numbers them, but it moves as a whole: it is selected when any of
// its pieces is, and shown by its first numbered piece.
struct PhysicalLine {
  int pieces;
  bool selected;
  bool numbered;
  bool broken;  // ends with a line break
  std::int32_t first_number;
  long long start;  // offset of its first byte on disk, kept when pieces > 1
  char first[LINE_BUF_SIZE];
};

// The entries the user was shown, folded into one value: their line numbers
// and first pieces. The move compares it with what it would archive, so
// that a file changed in between never has an entry moved unseen.
struct SelectionPrint {
  std::int32_t lines = 0;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
};

static void add_to_print(SelectionPrint* print, const PhysicalLine& line) {
  print->lines++;
  auto mix = [print](const char* data, std::size_t len) {
    for (std::size_t i = 0; i < len; i++) {
      print->hash ^= static_cast<unsigned char>(data[i]);
      print->hash *= 1099511628211ull;
    }
  };
  char number[16];
  int n = std::snprintf(number, sizeof number, "%d:", line.first_number);
  mix(number, static_cast<std::size_t>(n));
  mix(line.first, std::strlen(line.first));
}

// A data file to replace: the file its path names, links resolved, and the
// temporary beside that file.
struct DataTarget {
  const char* path;
  const char* temp;
  char real[PATH_MAX];
  char real_temp[PATH_MAX + 5];
};

static void print_usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s -n LINE_NUMBER [-y]\n", prog);
  std::fprintf(stderr, "       %s -d DATE [-y]\n", prog);
  std::fprintf(stderr, "       %s -l [-y]\n", prog);
  std::fputs("\n", stderr);
  std::fputs("Options:\n", stderr);
  std::fputs("  -n LINE_NUMBER  Archive entry at specified line number\n", stderr);
  std::fputs("  -d DATE         Archive all entries matching DATE (YYYY-MM-DD)\n",
             stderr);
  std::fputs("  -l              Archive the last (most recent) entry\n", stderr);
  std::fputs("  -y              Skip confirmation prompt\n", stderr);
  std::fputs("\n", stderr);
  std::fprintf(stderr,
               "Archived entries are moved to %s and can be viewed with:\n",
               ARCHIVE_FILE_NAME);
  std::fputs("  jldump -a, jlfind -a, jlcount -a\n", stderr);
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

// The run of plain lines at the reader (see plain_run) when none of them
// can be selected: the selection is by number (-n, -l) and its line lies
// beyond the run or came before it; -d looks at every line. Returns the
// run's length in bytes (0: none), with *lines its number of lines.
static std::size_t unselected_run(LineReader* reader, const ArchiveRequest& req,
                                  std::int32_t count, std::int32_t* lines,
                                  bool* crlf) {
  if (req.target_line <= 0) return 0;
  std::int64_t n = 0;
  std::size_t run = plain_run(reader, &n, crlf);
  if (run == 0) return 0;
  if (count + n >= req.target_line && count < req.target_line) return 0;
  *lines = static_cast<std::int32_t>(n);
  return run;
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
  if (!line->numbered) {
    line->numbered = true;
    line->first_number = *count;
    copy_line(piece, line->first);
  }
  if (is_selected(req, *count, piece)) line->selected = true;
}

// Reads the rest of the physical line whose first piece next_line has just
// delivered, numbering its pieces on from *count. Returns 1, or 0 on a read
// error. The first piece's data stays valid when it is the only one.
static int scan_line(LineReader* reader, const TextLine& first,
                     const ArchiveRequest& req, std::int32_t* count,
                     PhysicalLine* line) {
  line->pieces = 0;
  line->selected = false;
  line->numbered = false;
  take_piece(first, req, count, line);
  if (ends_line(first)) return 1;
  // A piece that does not end its line holds no line break, so on disk it
  // is exactly its characters.
  long long pos = seek_file(reader->fd, 0, SEEK_CUR);
  if (pos < 0) return 0;
  line->start = pos - static_cast<long long>(reader->end - reader->start) -
                static_cast<long long>(first.len);
  for (;;) {
    TextLine piece;
    int r = next_line(reader, &piece);
    if (r < 0) return 0;
    if (r == 0) return 1;
    take_piece(piece, req, count, line);
    if (ends_line(piece)) return 1;
  }
}

static int read_failed(const char* path) {
  std::fprintf(stderr, "Error: Cannot read file '%s'\n", path);
  return 0;
}

static int cannot_open(const char* path) {
  std::fprintf(stderr, "Error: Cannot open file '%s'\n", path);
  return 0;
}

// Only a regular file is read or replaced: a device or a FIFO named by a
// link must neither hang a pass nor be renamed over.
static bool is_regular(int fd) {
  FileInfo info;
  return open_file_info(fd, &info) && info.regular;
}

// Opens the active file for a reading pass, without the lock.
static int open_active(const char* path, int* fd) {
  if (open_data_file(path, OpenFor::reading, fd)) return 1;
  return cannot_open(path);
}

static int count_entry_lines(const char* path, std::int32_t* count) {
  FdGuard file;
  if (!open_active(path, &file.fd)) return 0;
  LineReader reader;
  line_reader_init(&reader, file.fd);
  std::int64_t lines = 0;
  if (count_counted_lines(&reader, &lines) < 0) return read_failed(path);
  *count = static_cast<std::int32_t>(lines);
  return 1;
}

// line is zero-ended, as a line buffer holds it.
static void print_preview_line(std::int32_t number, const char* line) {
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
  std::size_t n = raw;
  while (n > 0 && category[n - 1] == ' ') n--;
  category[n] = '\0';
  std::size_t from = 17 + raw < len ? 17 + raw : len;
  const char* open_quote = std::strchr(line + from, '"');
  const char* close_quote =
      open_quote != nullptr ? std::strchr(open_quote + 1, '"') : nullptr;
  if (close_quote == nullptr) {
    std::printf("  Line %d: %s", number, line);
    return;
  }
  std::printf("  Line %d: [%.10s %.5s] [%s] ", number, line, line + 11,
              category);
  std::fwrite(open_quote + 1, 1,
              static_cast<std::size_t>(close_quote - open_quote - 1), stdout);
  std::fputc('\n', stdout);
}

// Lists the selected entries. Returns 1 when there is at least one, else 0
// after a message.
static int preview_entries(const ArchiveRequest& req, const char* path,
                           SelectionPrint* shown) {
  FdGuard file;
  if (!open_active(path, &file.fd)) return 0;
  std::fputs("The following entries will be archived:\n\n", stdout);
  LineReader reader;
  line_reader_init(&reader, file.fd);
  PhysicalLine line;
  std::int32_t count = 0;
  std::int32_t selected = 0;
  for (;;) {
    std::int32_t lines = 0;
    std::size_t run = unselected_run(&reader, req, count, &lines, nullptr);
    if (run > 0) {
      reader.start += run;
      count += lines;
      continue;
    }
    TextLine piece;
    int r = next_line(&reader, &piece);
    if (r == 0) break;
    if (r < 0 || !scan_line(&reader, piece, req, &count, &line))
      return read_failed(path);
    if (!line.selected) continue;
    print_preview_line(line.first_number, line.first);
    add_to_print(shown, line);
    selected++;
    // One number selects one line: the rest cannot hold another.
    if (req.target_line > 0) break;
  }
  if (selected > 0) {
    std::printf("\n%d entry(s) will be archived.\n", selected);
    return 1;
  }
  if (req.target_line > 0)
    std::fprintf(stderr, "jldel: line %d does not exist (file has %d entries)\n",
                 req.target_line, count);
  else
    std::fprintf(stderr, "jldel: no entries found matching date '%s'\n",
                 req.target_date);
  return 0;
}

// Returns 1 when the user confirms; otherwise 0 with the exit status set.
static int confirm(int* status) {
  std::fputs("Are you sure? [y/N]: ", stdout);
  std::fflush(stdout);
  char answer[10];
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fputs("Aborted.\n", stdout);
    *status = 1;
    return 0;
  }
  if (answer[0] == 'y' || answer[0] == 'Y') return 1;
  std::fputs("Aborted.\n", stdout);
  *status = 0;
  return 0;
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
// last byte. Returns 1, 0 when a write fails, -1 when a read fails.
static int copy_archive(int from, int to, char* last) {
  static char block[k_block_size];
  for (;;) {
    long long n = read_file(from, block, sizeof block);
    if (n == 0) return 1;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (!write_all(to, block, static_cast<std::size_t>(n))) return 0;
    *last = block[n - 1];
  }
}

// Writes the physical line just scanned to out: the piece at hand, or all
// its pieces read again from its start. Returns 1, or 0 on a read error.
static int emit_line(LineReader* reader, const TextLine& piece,
                     const PhysicalLine& line, TextWriter* out) {
  if (line.pieces == 1) {
    text_write(out, piece.data, piece.len);
    return 1;
  }
  if (seek_file(reader->fd, line.start, SEEK_SET) != line.start) return 0;
  line_reader_init(reader, reader->fd);
  for (int i = 0; i < line.pieces; i++) {
    TextLine p;
    if (next_line(reader, &p) != 1) return 0;
    text_write(out, p.data, p.len);
  }
  return 1;
}

// Puts the archive back as it was before its replacement was renamed in.
static void undo_archive(const DataTarget& archive, const FileInfo& old) {
  if (old.exists) {
    (void)truncate_file(archive.path, old.size);
  } else if (remove_file(archive.path)) {
    (void)sync_parent_dir(archive.path);
  }
}

static int read_error(const char* path) {
  (void)read_failed(path);
  return 1;
}

static int archive_failed(const char* path) {
  std::fprintf(stderr, "Error: Cannot write archive file '%s'\n", path);
  return 1;
}

static int temp_failed(const char* path) {
  std::fprintf(stderr, "Error: Cannot write temporary file '%s'\n", path);
  return 1;
}

static int create_failed(const char* path) {
  std::fprintf(stderr, "Error: Cannot create temporary file '%s'\n", path);
  return 1;
}

static int archive_refused(const char* path) {
  std::fprintf(stderr, "Error: Cannot open archive file '%s'\n", path);
  return 1;
}

// Moves the selected entries under the lock that every writer of the notes
// takes, reading the active file anew. Returns the exit status.
static int move_selected_entries(const ArchiveRequest& req,
                                 const SelectionPrint& shown,
                                 const char* active_path,
                                 const char* temp_path,
                                 const char* archive_path) {
  FdGuard active;
  if (!open_locked(active_path, OpenFor::reading, &active.fd)) {
    (void)cannot_open(active_path);
    return 1;
  }
  FileInfo active_info;
  if (!is_regular(active.fd) || !file_info(active_path, &active_info)) {
    (void)cannot_open(active_path);
    return 1;
  }
  DataTarget active_target;
  if (!resolve_target(active_path, temp_path, active_info.is_link,
                      &active_target)) {
    (void)cannot_open(active_path);
    return 1;
  }

  char archive_temp[TEMP_PATH_LEN];
  if (!make_temp_path(archive_temp, sizeof archive_temp, archive_path))
    return 1;
  FileInfo old;
  DataTarget archive_target;
  if (!file_info(archive_path, &old) || (old.exists && !old.regular) ||
      !resolve_target(archive_path, archive_temp, old.is_link,
                      &archive_target))
    return archive_refused(archive_path);
  FdGuard old_archive;
  if (old.exists) {
    if (!open_data_file(archive_target.path, OpenFor::reading,
                        &old_archive.fd))
      return archive_refused(archive_path);
  }

  AtomicFile new_archive;
  AtomicFile new_active;
  unsigned archive_mode = old.exists ? old.mode : active_info.mode;
  if (!atomic_file_create(&new_archive, archive_target.path,
                          archive_target.temp, archive_mode))
    return create_failed(archive_target.temp);
  if (!atomic_file_create(&new_active, active_target.path, active_target.temp,
                          active_info.mode))
    return create_failed(active_target.temp);

  char last = '\n';
  if (old.exists) {
    int r = copy_archive(old_archive.fd, new_archive.fd, &last);
    if (r < 0) return read_error(archive_path);
    if (r == 0) return archive_failed(archive_path);
  }
  // An archive edited by hand may lack its last line break.
  bool archive_needs_break = last != '\n';

  static LineReader reader;
  static TextWriter archive_out;
  static TextWriter active_out;
  line_reader_init(&reader, active.fd);
  text_writer_init(&archive_out, new_archive.fd);
  text_writer_init(&active_out, new_active.fd);
  PhysicalLine line;
  std::int32_t count = 0;
  std::int32_t moved = 0;
  SelectionPrint selected;
  for (;;) {
    // Runs of plain CR LF lines that stay are copied as they are.
    std::int32_t lines = 0;
    bool crlf = false;
    std::size_t run = unselected_run(&reader, req, count, &lines, &crlf);
    if (run > 0 && crlf) {
      text_write_raw(&active_out, reader.buf + reader.start, run);
      reader.start += run;
      count += lines;
      continue;
    }
    TextLine piece;
    int r = next_line(&reader, &piece);
    if (r == 0) break;
    if (r < 0 || !scan_line(&reader, piece, req, &count, &line))
      return read_error(active_path);
    TextWriter* out = line.selected ? &archive_out : &active_out;
    if (line.selected && archive_needs_break) {
      text_write(out, "\n", 1);
      archive_needs_break = false;
    }
    if (!emit_line(&reader, piece, line, out))
      return read_error(active_path);
    if (!line.selected) continue;
    add_to_print(&selected, line);
    // The next entry archived must not continue this one.
    if (!line.broken) text_write(out, "\n", 1);
    moved++;
  }

  if (selected.lines != shown.lines || selected.hash != shown.hash) {
    std::fputs("Error: Notes changed since they were listed; nothing archived\n",
               stderr);
    return 1;
  }
  if (!text_flush(&archive_out) || !atomic_file_finish(&new_archive))
    return archive_failed(archive_path);
  if (!text_flush(&active_out) || !atomic_file_finish(&new_active))
    return temp_failed(active_target.temp);
  if constexpr (!k_replace_while_open) {
    (void)close_file(old_archive.fd);
    old_archive.fd = -1;
    (void)close_file(active.fd);
    active.fd = -1;
  }
  if (!atomic_file_commit(&new_archive)) return archive_failed(archive_path);
  // The archive's new name must be on disk before the active file loses
  // the moved entries.
  if (!sync_parent_dir(archive_target.path)) {
    undo_archive(archive_target, old);
    return archive_failed(archive_path);
  }
  if constexpr (!k_rename_replaces) {
    if (!remove_file(active_target.path)) {
      undo_archive(archive_target, old);
      std::fputs("Error: Cannot remove original file\n", stderr);
      return 1;
    }
  }
  if (!atomic_file_commit(&new_active)) {
    undo_archive(archive_target, old);
    std::fputs("Error: Cannot rename temporary file\n", stderr);
    return 1;
  }
  // Both files are whole by now; a failed sync here cannot be undone.
  (void)sync_parent_dir(active_target.path);
  std::printf("Archived %d entry(s) to %s\n", moved, ARCHIVE_FILE_NAME);
  return 0;
}

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "jldel";
  ArchiveRequest req;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-n") == 0) {
      if (i + 1 >= argc) {
        std::fputs("jldel: -n requires a line number\n", stderr);
        print_usage(prog);
        return 1;
      }
      if (!parse_line_number(argv[++i], &req.target_line)) return 1;
    } else if (std::strcmp(arg, "-d") == 0) {
      if (i + 1 >= argc) {
        std::fputs("jldel: -d requires a date (YYYY-MM-DD)\n", stderr);
        print_usage(prog);
        return 1;
      }
      req.target_date = argv[++i];
      if (std::strlen(req.target_date) != DATE_LEN) {
        std::fprintf(stderr,
                     "jldel: invalid date format '%s' (use YYYY-MM-DD)\n",
                     req.target_date);
        return 1;
      }
    } else if (std::strcmp(arg, "-l") == 0) {
      req.last = true;
    } else if (std::strcmp(arg, "-y") == 0) {
      req.assume_yes = true;
    } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      print_usage(prog);
      return 0;
    } else {
      std::fprintf(stderr, "jldel: unknown option '%s'\n", arg);
      print_usage(prog);
      return 1;
    }
  }
  int modes = (req.target_line > 0) + (req.target_date != nullptr) + req.last;
  if (modes == 0) {
    std::fputs("jldel: must specify -n LINE_NUMBER, -d DATE, or -l\n", stderr);
    print_usage(prog);
    return 1;
  }
  if (modes > 1) {
    std::fputs("jldel: cannot combine -n, -d, and -l options\n", stderr);
    print_usage(prog);
    return 1;
  }

  char active_path[MAX_PATH_LEN];
  char archive_path[MAX_PATH_LEN];
  char temp_path[TEMP_PATH_LEN];
  if (!resolve_notes_file(active_path, MAX_PATH_LEN, ACTIVE_FILE_NAME) ||
      !resolve_notes_file(archive_path, MAX_PATH_LEN, ARCHIVE_FILE_NAME) ||
      !make_temp_path(temp_path, sizeof temp_path, active_path))
    return 1;

  if (req.last) {
    std::int32_t count = 0;
    if (!count_entry_lines(active_path, &count)) return 1;
    if (count == 0) {
      std::fputs("jldel: no entries to archive\n", stderr);
      return 1;
    }
    req.target_line = count;
  }
  SelectionPrint shown;
  if (!preview_entries(req, active_path, &shown)) return 1;
  int status = 0;
  if (!req.assume_yes && !confirm(&status)) return status;
  return move_selected_entries(req, shown, active_path, temp_path,
                               archive_path);
}
