// jlfind: streams through the active or the archive file and shows the
// entries that match a text pattern, a category and a date, with their line
// numbers, or only how many match.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "cli.h"
#include "entry.h"
#include "host.h"
#include "line_engine.h"
#include "results_table.h"
#include "store_location.h"
#include "text_chars.h"
#include "text_search.h"

// What the command line asks for; a null filter is absent.
struct FindRequest {
  const char* pattern;
  const char* category;
  const char* date;
  bool case_sensitive;
  bool count_only;
  bool archive;
  std::int16_t simple_output;
  // Set once the arguments are read: whether the pattern and the category
  // fold character by character in the mode chars (find_folded) instead of
  // by the letters A to Z alone.
  CharMode chars = CharMode::bytes;
  bool pattern_by_chars = false;
  bool category_by_chars = false;
};

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out, "Usage: %s [OPTIONS] [PATTERN]\n", prog);
  std::fputs(
      "\n"
      "Search notes by text, category, or date.\n"
      "\n"
      "Options:\n"
      "  -c CATEGORY   Filter by category (case-insensitive)\n"
      "  -d DATE       Filter by date (YYYY-MM-DD)\n"
      "  -i            Case-sensitive search (default is case-insensitive)\n"
      "  -n            Show only count of matches\n"
      "  -s, --simple  Simple output (no box borders)\n"
      "  -a, --archive Search archived entries instead of active\n"
      "  -h, --help    Show this help message\n"
      "\n"
      "Examples:\n",
      out);
  std::fprintf(out, "  %s meeting              Search for 'meeting' in text\n", prog);
  std::fprintf(out, "  %s -c Work              Show all entries in Work category\n", prog);
  std::fprintf(out, "  %s -d 2025-01-30        Show all entries from a date\n", prog);
  std::fprintf(out, "  %s -c Work meeting      Search 'meeting' in Work category\n", prog);
  std::fprintf(out, "  %s -a meeting           Search archived entries\n", prog);
}

// Where needle occurs in data[0, len): folded character by character when
// by_chars, else as find_text folds (or not).
static const char* find_needle(const FindRequest& request, bool by_chars,
                               const char* data, std::size_t len,
                               const char* needle, bool fold) {
  if (by_chars)
    return find_folded(request.chars, data, len, needle, std::strlen(needle));
  return find_text(data, len, needle, std::strlen(needle), fold);
}

// Whether the fields the strict reader found in line match the request.
static bool matches(const FindRequest& request, const char* line,
                    const StrictFields& fields) {
  if (request.date != nullptr &&
      std::memcmp(line + DATE_POS, request.date, DATE_LEN) != 0)
    return false;
  // The fields lie in a line buffer or in the reader's: the search may
  // read past them.
  if (request.category != nullptr &&
      find_needle(request, request.category_by_chars, line + CATEGORY_POS,
                  fields.category_len, request.category, true) == nullptr)
    return false;
  return request.pattern == nullptr ||
         find_needle(request, request.pattern_by_chars, line + fields.text_pos,
                     fields.text_len, request.pattern,
                     !request.case_sensitive) != nullptr;
}

static int open_notes(const char* path, bool archive, int* fd) {
  *fd = open_notes_for_reading(path);
  if (*fd >= 0) return 1;
  // Only an archive that does not exist yet means none.
  if (archive && errno == ENOENT)
    std::fputs("No archived entries found.\n", stderr);
  else
    print_open_error(path, archive, errno);
  return 0;
}

// Whether text is given and not empty: an empty one is found in every
// line, so it is no test.
static bool given(const char* text) {
  return text != nullptr && text[0] != '\0';
}

// What a piece must hold for the request to have a chance, tested before
// it is parsed: every field of the entry is a run of the line's bytes, so
// a line without the date, the category or the pattern in the right place
// cannot match. piece is a counted line: 10 characters at least, no NUL
// among them.
static bool may_match(const FindRequest& request, const TextLine& piece) {
  if (request.date != nullptr &&
      std::memcmp(piece.data + DATE_POS, request.date, DATE_LEN) != 0)
    return false;
  if (given(request.category)) {
    if (piece.len <= CATEGORY_POS) return false;
    std::size_t room = piece.len - CATEGORY_POS;
    if (room > CATEGORY_LEN) room = CATEGORY_LEN;
    if (find_needle(request, request.category_by_chars,
                    piece.data + CATEGORY_POS, room, request.category,
                    true) == nullptr)
      return false;
  }
  return !given(request.pattern) ||
         find_needle(request, request.pattern_by_chars, piece.data, piece.len,
                     request.pattern, !request.case_sensitive) != nullptr;
}

// The matches found so far, and where they are shown.
struct Matches {
  const FindRequest* request;
  const ResultsTable* table;
  std::int32_t count;
  bool header_printed;
};

// Takes a counted line (in a line buffer, as read) and shows it or counts
// it when it matches.
static void take_line(Matches* found, const char (&line)[LINE_BUF_SIZE],
                      std::size_t len, std::int64_t number) {
  StrictFields fields;
  if (!find_strict_fields(line, len, &fields)) return;
  if (!matches(*found->request, line, fields)) return;
  found->count++;
  if (found->request->count_only) return;
  if (!found->header_printed) {
    print_table_header(*found->table, found->request->archive ? 1 : 0);
    found->header_printed = true;
  }
  NumberedEntry entry;
  (void)parse_entry_strict(line, &entry.entry);
  entry.line_number = static_cast<std::int32_t>(number);
  print_table_row(*found->table, entry);
}

// The one text looked for in whole runs of lines, and where in its line an
// occurrence must lie: from `from` to `to`, counted from the line's start.
// With no needle, every line is a candidate. A needle folded by
// characters (by_chars) may match more or fewer bytes than its own: its
// hits are not placed, the line's parse decides.
struct Probe {
  const char* needle;
  std::size_t len;
  bool fold;
  std::size_t from;
  std::size_t to;
  bool by_chars = false;
  CharMode chars = CharMode::bytes;
};

// The probe of the request: the pattern, else the category, else the date.
// Returns 0 when runs cannot be searched on disk at all: a CR or a LF in a
// searched text may stand for the line's break, which reads otherwise.
static int make_probe(const FindRequest& request, Probe* probe) {
  const char* texts[] = {request.pattern, request.category, request.date};
  for (const char* text : texts) {
    if (text != nullptr && std::strpbrk(text, "\r\n") != nullptr) return 0;
  }
  constexpr std::size_t anywhere = ~std::size_t{0};
  if (given(request.pattern))
    *probe = {request.pattern, std::strlen(request.pattern),
              !request.case_sensitive, TEXT_POS_MIN, anywhere,
              request.pattern_by_chars, request.chars};
  else if (given(request.category))
    *probe = {request.category, std::strlen(request.category), true,
              CATEGORY_POS, CATEGORY_POS + CATEGORY_LEN,
              request.category_by_chars, request.chars};
  else if (request.date != nullptr)
    *probe = {request.date, DATE_LEN, false, DATE_POS, DATE_POS + DATE_LEN};
  else
    *probe = {nullptr, 0, false, 0, 0};
  return 1;
}

// Takes the lines of a plain run that the probe finds; first is the line
// number of the run's first line. Only the few candidates are parsed, and
// line numbers are counted by breaks, only for a table.
static void search_run(Matches* found, const Probe& probe, const PlainRun& run,
                       std::int64_t first) {
  char line[LINE_BUF_SIZE];
  if (probe.needle == nullptr) {
    RunLines lines;
    run_lines_init(&lines, run);
    const char* at;
    std::size_t len;
    for (std::int64_t number = first; next_run_line(&lines, &at, &len);
         number++) {
      take_line(found, line, copy_plain_line(at, len, line), number);
    }
    return;
  }
  const char* end = run.data + run.len;
  const char* counted = run.data;  // the line whose number is number
  std::int64_t number = first;
  bool numbered = !found->request->count_only;
  for (const char* pos = run.data; pos < end;) {
    auto left = static_cast<std::size_t>(end - pos);
    const char* hit =
        probe.by_chars
            ? find_folded(probe.chars, pos, left, probe.needle, probe.len)
            : find_text(pos, left, probe.needle, probe.len, probe.fold);
    if (hit == nullptr) return;
    const char* start = run_line_start(run, hit);
    auto at = static_cast<std::size_t>(hit - start);
    const char* stop = run_line_end(hit);
    if (!probe.by_chars && at < probe.from) {
      // A later one in this line may still do.
      pos = probe.from < static_cast<std::size_t>(stop - start)
                ? start + probe.from
                : stop;
      continue;
    }
    if (!probe.by_chars && at + probe.len > probe.to) {
      pos = stop;  // and no later one does
      continue;
    }
    if (numbered) {
      number += count_run_breaks(counted, start);
      counted = start;
    }
    std::size_t len =
        copy_plain_line(start, static_cast<std::size_t>(stop - start), line);
    take_line(found, line, len, number);
    pos = stop;
  }
}

// Pieces taken from the reader at a time.
constexpr std::size_t BATCH = 64;

// Prints the matching entries of the open file as they are read, and the
// table's closing line. Returns 1 with *count set, 0 on a read error.
static int show_matches(int fd, const FindRequest& request,
                        const ResultsTable& table, std::int32_t* count) {
  static LineReader reader;
  line_reader_init(&reader, fd);
  Matches found = {&request, &table, 0, false};
  Probe probe = {nullptr, 0, false, 0, 0};
  bool runs = make_probe(request, &probe);
  char line[LINE_BUF_SIZE];
  TextLine pieces[BATCH];
  std::size_t n = 0;
  std::int64_t line_number = 0;
  int got;
  for (;;) {
    PlainRun run;
    if (runs && peek_plain_run(&reader, &run, false)) {
      search_run(&found, probe, run, line_number + 1);
      line_number += run.lines;
      skip_plain_run(&reader, run);
      continue;
    }
    got = next_lines(&reader, pieces, BATCH, &n);
    if (got <= 0) break;
    for (std::size_t i = 0; i < n; i++) {
      const TextLine& piece = pieces[i];
      if (!is_counted_line(piece)) continue;
      line_number++;
      if (!may_match(request, piece)) continue;
      copy_line(piece, line);
      take_line(&found, line, piece.len, line_number);
    }
  }
  if (found.header_printed) print_table_footer(table);
  *count = found.count;
  return got == 0 ? 1 : 0;
}

// Sets which needles fold character by character: the pattern (unless
// -i) and the category, where the locale is UTF-8 and they hold a byte
// above 127. The locale is asked only then; chars keeps its answer.
static void choose_folding(FindRequest* request, LazyCharMode* chars) {
  auto non_ascii = [](const char* text) {
    return text != nullptr && !is_ascii(text, std::strlen(text));
  };
  bool pattern = !request->case_sensitive && non_ascii(request->pattern);
  bool category = non_ascii(request->category);
  if (!pattern && !category) return;
  request->chars = char_mode_of(chars);
  request->pattern_by_chars = pattern && request->chars == CharMode::utf8;
  request->category_by_chars = category && request->chars == CharMode::utf8;
}

// Runs the search and prints its result. Returns the exit status.
static int find_entries(FindRequest request) {
  char path[MAX_PATH_LEN];
  if (!resolve_notes_file(path, MAX_PATH_LEN,
                          request.archive ? ARCHIVE_FILE_NAME
                                          : ACTIVE_FILE_NAME))
    return 1;
  int fd = -1;
  if (!open_notes(path, request.archive, &fd)) return 1;
  LazyCharMode chars = lazy_char_mode();
  choose_folding(&request, &chars);
  ResultsTable table = make_results_table(TableVariant::numbered);
  table.simple_output = request.simple_output;
  table.chars = &chars;
  table.text_width = text_column_width(table.variant, terminal_width());
  std::int32_t count = 0;
  int read_ok = show_matches(fd, request, table, &count);
  int read_errno = errno;
  (void)close_file(fd);
  if (!read_ok) {
    // A partial count would pass for the whole answer.
    print_read_error(path, read_errno);
    std::ignore = finish_output();
    return 1;
  }
  if (request.count_only)
    std::printf("%ld\n", static_cast<long>(count));
  else
    std::printf("\n%ld match(es) found%s.\n", static_cast<long>(count),
                request.archive ? " in archive" : "");
  if (!finish_output()) return 1;
  return count > 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "jlfind";
  FindRequest request = {nullptr, nullptr, nullptr, false, false, false, 0};
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-c") == 0) {
      if (i + 1 >= argc) {
        std::fputs("jlfind: -c requires a category\n", stderr);
        print_usage(stderr, prog);
        return 1;
      }
      request.category = argv[++i];
    } else if (std::strcmp(arg, "-d") == 0) {
      if (i + 1 >= argc) {
        std::fputs("jlfind: -d requires a date (YYYY-MM-DD)\n", stderr);
        print_usage(stderr, prog);
        return 1;
      }
      request.date = argv[++i];
      if (!is_date(request.date)) {
        std::fprintf(stderr,
                     "jlfind: invalid date format '%s' (use YYYY-MM-DD)\n",
                     request.date);
        return 1;
      }
    } else if (std::strcmp(arg, "-i") == 0) {
      request.case_sensitive = true;
    } else if (std::strcmp(arg, "-n") == 0) {
      request.count_only = true;
    } else if (is_option(arg, "-s", "--simple")) {
      request.simple_output = 1;
    } else if (is_option(arg, "-a", "--archive")) {
      request.archive = true;
    } else if (is_option(arg, "-h", "--help")) {
      print_usage(stdout, prog);
      return finish_output() ? 0 : 1;
    } else if (std::strcmp(arg, "--version") == 0) {
      return print_version("jlfind") ? 0 : 1;
    } else if (arg[0] == '-') {
      std::fprintf(stderr, "jlfind: unknown option '%s'\n", arg);
      print_usage(stderr, prog);
      return 1;
    } else {
      request.pattern = arg;  // the last one counts
    }
  }
  if (request.pattern == nullptr && request.category == nullptr &&
      request.date == nullptr) {
    std::fputs(
        "jlfind: must specify a search pattern, -c CATEGORY, or -d DATE\n",
        stderr);
    print_usage(stderr, prog);
    return 1;
  }
  return find_entries(request);
}
