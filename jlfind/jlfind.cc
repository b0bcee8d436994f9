// jlfind: streams through the active or the archive file and shows the
// entries that match a text pattern, a category and a date, with their line
// numbers, or only how many match.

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

static void print_usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s [OPTIONS] [PATTERN]\n", prog);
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
      stderr);
  std::fprintf(stderr, "  %s meeting              Search for 'meeting' in text\n", prog);
  std::fprintf(stderr, "  %s -c Work              Show all entries in Work category\n", prog);
  std::fprintf(stderr, "  %s -d 2025-01-30        Show all entries from a date\n", prog);
  std::fprintf(stderr, "  %s -c Work meeting      Search 'meeting' in Work category\n", prog);
  std::fprintf(stderr, "  %s -a meeting           Search archived entries\n", prog);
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
  if (archive)
    std::fputs("No archived entries found.\n", stderr);
  else
    print_open_error(path);
  return 0;
}

// Prints the matching entries of the open file as they are read, and the
// table's closing line. Returns 1 with *count set, 0 on a read error.
static int show_matches(int fd, const FindRequest& request,
                        const ResultsTable& table, std::int32_t* count) {
  LineReader reader;
  line_reader_init(&reader, fd);
  char line[LINE_BUF_SIZE];
  TextLine piece;
  NumberedEntry found;
  std::int32_t line_number = 0;
  bool header_printed = false;
  int got;
  *count = 0;
  while ((got = next_line(&reader, &piece)) > 0) {
    if (!is_counted_line(piece)) continue;
    line_number++;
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
  (void)close_file(fd);
  if (!read_ok) {
    // A partial count would pass for the whole answer.
    std::fprintf(stderr, "Error: Cannot read file '%s'\n", path);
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
        print_usage(prog);
        return 1;
      }
      request.category = argv[++i];
    } else if (std::strcmp(arg, "-d") == 0) {
      if (i + 1 >= argc) {
        std::fputs("jlfind: -d requires a date (YYYY-MM-DD)\n", stderr);
        print_usage(prog);
        return 1;
      }
      request.date = argv[++i];
      if (std::strlen(request.date) != DATE_LEN) {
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
      print_usage(prog);
      return 0;
    } else if (arg[0] == '-') {
      std::fprintf(stderr, "jlfind: unknown option '%s'\n", arg);
      print_usage(prog);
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
    print_usage(prog);
    return 1;
  }
  return find_entries(request);
}
