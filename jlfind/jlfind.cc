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
#include "results_table.h"
#include "store_location.h"
#include "text_file.h"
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

// A to Z only, whatever the locale says about other bytes.
static char fold_case(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first place where needle occurs in haystack without regard to the
// case of A to Z, or null. An empty needle matches at the start.
static const char* strstr_nocase(const char* haystack, const char* needle) {
  if (*needle == '\0') return haystack;
  for (; *haystack != '\0'; haystack++) {
    const char* h = haystack;
    const char* n = needle;
    while (*h != '\0' && *n != '\0' && fold_case(*h) == fold_case(*n)) {
      h++;
      n++;
    }
    if (*n == '\0') return haystack;
  }
  return nullptr;
}

static bool matches(const FindRequest& request, const NoteEntry& entry) {
  if (request.date != nullptr &&
      std::strncmp(entry.date, request.date, DATE_LEN) != 0)
    return false;
  if (request.category != nullptr &&
      strstr_nocase(entry.category, request.category) == nullptr)
    return false;
  if (request.pattern == nullptr) return true;
  if (request.case_sensitive)
    return std::strstr(entry.text, request.pattern) != nullptr;
  return strstr_nocase(entry.text, request.pattern) != nullptr;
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

// What a line must hold on disk for the request to have a chance, tested
// before the line is parsed. Every field of the entry is a run of the
// line's bytes, so a line without the pattern, the category or the date in
// the right place cannot match.
//
// The pieces of a batch lie one after the other in the reader's buffer, so
// the pattern and the category are each looked for in the whole batch at
// once, which finds the few lines that may match.
struct TextFinder {
  const char* needle;  // nullptr: no test
  std::size_t len;
  bool fold;
  const char* end;  // of the batch
  const char* hit;  // the first place at or after the last start asked
  bool searched;    // hit is known for this batch
};

static TextFinder make_finder(const char* needle, bool fold) {
  TextFinder finder = {nullptr, 0, fold, nullptr, nullptr, false};
  // An empty needle is found in every line: no test.
  if (needle != nullptr && needle[0] != '\0') {
    finder.needle = needle;
    finder.len = std::strlen(needle);
  }
  return finder;
}

static void start_batch(TextFinder* finder, const char* end) {
  finder->end = end;
  finder->searched = false;
}

// Whether the needle lies wholly within [from, to). from must not go back
// within a batch.
static bool occurs_within(TextFinder* finder, const char* from,
                          const char* to) {
  if (!finder->searched || (finder->hit != nullptr && finder->hit < from)) {
    finder->hit = find_text(from, static_cast<std::size_t>(finder->end - from),
                            finder->needle, finder->len, finder->fold);
    finder->searched = true;
  }
  // The first place from here on does not fit: no later one does.
  return finder->hit != nullptr && finder->hit + finder->len <= to;
}

// The category is taken from the 10 characters after date, time and their
// commas.
constexpr std::size_t k_category_pos = DATE_LEN + 1 + TIME_LEN + 1;

// piece is a counted line: 10 characters at least, no NUL among them.
static bool may_match(const FindRequest& request, TextFinder* pattern,
                      TextFinder* category, const TextLine& piece) {
  if (request.date != nullptr &&
      std::memcmp(piece.data, request.date, DATE_LEN) != 0)
    return false;
  if (category->needle != nullptr) {
    if (piece.len <= k_category_pos) return false;
    std::size_t room = piece.len - k_category_pos;
    if (room > CATEGORY_LEN) room = CATEGORY_LEN;
    const char* from = piece.data + k_category_pos;
    if (!occurs_within(category, from, from + room)) return false;
  }
  return pattern->needle == nullptr ||
         occurs_within(pattern, piece.data, piece.data + piece.len);
}

// Pieces taken from the reader at a time.
constexpr std::size_t k_batch = 64;

// Prints the matching entries of the open file as they are read, and the
// table's closing line. Returns 1 with *count set, 0 on a read error.
static int show_matches(int fd, const FindRequest& request,
                        const ResultsTable& table, std::int32_t* count) {
  LineReader reader;
  line_reader_init(&reader, fd);
  TextFinder pattern = make_finder(request.pattern, !request.case_sensitive);
  TextFinder category = make_finder(request.category, true);
  char line[LINE_BUF_SIZE];
  TextLine pieces[k_batch];
  std::size_t n = 0;
  NumberedEntry found;
  std::int32_t line_number = 0;
  bool header_printed = false;
  int got;
  *count = 0;
  while ((got = next_lines(&reader, pieces, k_batch, &n)) > 0) {
    const char* end = pieces[n - 1].data + pieces[n - 1].len;
    start_batch(&pattern, end);
    start_batch(&category, end);
    for (std::size_t i = 0; i < n; i++) {
      const TextLine& piece = pieces[i];
      if (!is_counted_line(piece)) continue;
      line_number++;
      if (!may_match(request, &pattern, &category, piece)) continue;
      copy_line(piece, line);
      if (!parse_entry_strict(line, &found.entry)) continue;
      found.line_number = line_number;
      if (!matches(request, found.entry)) continue;
      ++*count;
      if (request.count_only) continue;
      if (!header_printed) {
        print_table_header(table, request.archive ? 1 : 0);
        header_printed = true;
      }
      print_table_row(table, found);
    }
  }
  if (header_printed) print_table_footer(table);
  return got == 0 ? 1 : 0;
}

// Runs the search and prints its result. Returns the exit status.
static int find_entries(const FindRequest& request) {
  char path[MAX_PATH_LEN];
  if (!resolve_notes_file(path, MAX_PATH_LEN,
                          request.archive ? ARCHIVE_FILE_NAME
                                          : ACTIVE_FILE_NAME))
    return 1;
  int fd = -1;
  if (!open_notes(path, request.archive, &fd)) return 1;
  ResultsTable table = make_results_table(TableVariant::numbered);
  table.simple_output = request.simple_output;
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
