// jldump: shows up to MAX_ENTRIES entries of the active or the archive file
// as a table, in file order, reversed, or sorted by date or category.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "conflict_copies.h"
#include "entry.h"
#include "host.h"
#include "line_engine.h"
#include "results_table.h"
#include "store_location.h"
#include "text_chars.h"

constexpr std::int16_t MAX_ENTRIES = 500;

enum class SortMode { none, date, category };

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out,
               "Usage: %s [-d|--date] [-c|--category] [-r|--reverse] "
               "[-a|--archive] [-s|--simple]\n",
               prog);
  std::fputs("\n"
             "Options:\n"
             "  -d, --date      Sort by date/time\n"
             "  -c, --category  Sort by category\n"
             "  -r, --reverse   Reverse sort order\n"
             "  -a, --archive   Show archived entries instead of active\n"
             "  -s, --simple    Simple output (no box borders)\n",
             out);
}

// strcmp's result as -1, 0 or 1.
static int order_of(const char* a, const char* b) {
  int c = std::strcmp(a, b);
  return (c > 0) - (c < 0);
}

// The default orders: newest first, categories A to Z.
static int compare_by_date(const NoteEntry& a, const NoteEntry& b) {
  int c = order_of(b.date, a.date);
  return c != 0 ? c : order_of(b.time, a.time);
}

static int compare_by_category(const NoteEntry& a, const NoteEntry& b) {
  return order_of(a.category, b.category);
}

// Sorts the entries as mode says, reversed when reverse; entries that
// compare equal keep their order in the file, on every host.
static void sort_entries(NoteEntry* entries, std::int32_t count,
                         SortMode mode, bool reverse) {
  static std::int16_t order[MAX_ENTRIES];
  static NoteEntry sorted[MAX_ENTRIES];
  auto compare = mode == SortMode::date ? compare_by_date : compare_by_category;
  int sign = reverse ? -1 : 1;
  for (std::int32_t i = 0; i < count; i++)
    order[i] = static_cast<std::int16_t>(i);
  std::sort(order, order + count, [&](std::int16_t a, std::int16_t b) {
    int c = compare(entries[a], entries[b]) * sign;
    return c != 0 ? c < 0 : a < b;
  });
  for (std::int32_t i = 0; i < count; i++) sorted[i] = entries[order[i]];
  std::copy(sorted, sorted + count, entries);
}

// Pieces taken from the reader at a time when only counting.
constexpr std::size_t BATCH = 64;

// Adds to *total the entries the reader accepts from the reader's position
// to the end of the file. Returns 1, or 0 on a read error (errno set;
// nothing printed).
static int count_rest(LineReader* reader, std::int64_t* total) {
  char line[LINE_BUF_SIZE];
  TextLine pieces[BATCH];
  std::size_t n = 0;
  static PlainLines lines;
  for (;;) {
    if (peek_plain_lines(reader, &lines)) {
      const char* data = lines.run.data;
      const std::uint16_t* at = lines.at;
      auto count = static_cast<std::size_t>(lines.run.lines);
      for (std::size_t i = 0; i < count; i++)
        *total += accepts_entry_fields(data + at[i], at[i + 1] - at[i]);
      skip_plain_run(reader, lines.run);
      continue;
    }
    int got = next_lines(reader, pieces, BATCH, &n);
    if (got <= 0) return got == 0 ? 1 : 0;
    for (std::size_t i = 0; i < n; i++) {
      copy_line(pieces[i], line);  // a NUL ends it there
      *total += accepts_entry_fields(line, std::strlen(line));
    }
  }
}

// Reads the file's entries into the table until it holds MAX_ENTRIES,
// reporting each line the reader rejects; the entries past the table are
// only counted, and their rejected lines go unreported. Returns 1 with
// *count set and *total the entries of the whole file; 0 after a message
// when the file cannot be opened or read.
static int load_entries(const char* path, int archive, NoteEntry* entries,
                        std::int32_t* count, std::int64_t* total) {
  int fd = -1;
  if (!open_notes_to_show(path, archive, &fd)) return 0;
  LineReader reader;
  line_reader_init(&reader, fd);
  char line[LINE_BUF_SIZE];
  TextLine piece;
  int got;
  *count = 0;
  *total = 0;
  while ((got = next_line(&reader, &piece)) > 0) {
    if (*count >= MAX_ENTRIES) {
      copy_line(piece, line);
      *total = accepts_entry_fields(line, std::strlen(line));
      got = count_rest(&reader, total) ? 0 : -1;
      break;
    }
    copy_line(piece, line);
    if (parse_entry_fields(line, &entries[*count]))
      ++*count;
    else
      std::fprintf(stderr, "jldump: invalid line: %s\n", line);
  }
  *total += *count;
  int read_errno = errno;
  (void)close_file(fd);
  if (got < 0) {
    print_read_error(path, read_errno);
    return 0;
  }
  return 1;
}

static void print_entries(const NoteEntry* entries, std::int32_t count,
                          int archive, std::int16_t simple_output) {
  ResultsTable table = make_results_table(TableVariant::unnumbered);
  table.simple_output = simple_output;
  LazyCharMode chars = lazy_char_mode();
  table.chars = &chars;
  table.text_width = text_column_width(table.variant, terminal_width());
  print_table_header(table, archive);
  for (std::int32_t i = 0; i < count; i++) print_table_row(table, entries[i]);
  print_table_footer(table);
}

// Loads, orders and shows the entries of the chosen file. Returns 1 on
// success, 0 after a message.
static int dump_entries(NoteEntry* entries, SortMode sort_mode, bool reverse,
                        int archive, std::int16_t simple_output) {
  char path[MAX_PATH_LEN];
  if (!resolve_notes_file(path, MAX_PATH_LEN,
                          archive ? ARCHIVE_FILE_NAME : ACTIVE_FILE_NAME))
    return 0;
  notice_conflict_copies_of(path);
  std::int32_t count = 0;
  std::int64_t total = 0;
  if (!load_entries(path, archive, entries, &count, &total)) return 0;
  if (count == 0) {
    std::fputs(archive ? "No archived entries.\n" : "No entries found.\n",
               stdout);
    return finish_output();
  }
  if (sort_mode != SortMode::none)
    sort_entries(entries, count, sort_mode, reverse);
  else if (reverse)
    std::reverse(entries, entries + count);
  print_entries(entries, count, archive, simple_output);
  if (!finish_output()) return 0;
  if (total > count)
    std::fprintf(stderr,
                 "jldump: showing the first %d of %" PRId64
                 " entries; jlfind searches them all\n",
                 static_cast<int>(count), total);
  return 1;
}

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "jldump";
  auto* entries =
      static_cast<NoteEntry*>(std::malloc(MAX_ENTRIES * sizeof(NoteEntry)));
  if (entries == nullptr) {
    print_no_memory();
    return 1;
  }
  SortMode sort_mode = SortMode::none;
  bool reverse = false;
  int archive = 0;
  std::int16_t simple_output = 0;
  int status = -1;
  for (int i = 1; i < argc && status < 0; i++) {
    const char* arg = argv[i];
    bool date = is_option(arg, "-d", "--date");
    if (date || is_option(arg, "-c", "--category")) {
      if (sort_mode != SortMode::none) {
        std::fputs("jldump: cannot specify multiple sort options\n", stderr);
        print_usage(stderr, prog);
        status = 1;
      } else {
        sort_mode = date ? SortMode::date : SortMode::category;
      }
    } else if (is_option(arg, "-r", "--reverse")) {
      reverse = true;
    } else if (is_option(arg, "-a", "--archive")) {
      archive = 1;
    } else if (is_option(arg, "-s", "--simple")) {
      simple_output = 1;
    } else if (is_option(arg, "-h", "--help")) {
      print_usage(stdout, prog);
      status = finish_output() ? 0 : 1;
    } else if (std::strcmp(arg, "--version") == 0) {
      status = print_version("jldump") ? 0 : 1;
    } else {
      std::fprintf(stderr, "jldump: unknown option '%s'\n", arg);
      print_usage(stderr, prog);
      status = 1;
    }
  }
  if (status < 0)
    status = dump_entries(entries, sort_mode, reverse, archive, simple_output)
                 ? 0
                 : 1;
  std::free(entries);
  return status;
}
