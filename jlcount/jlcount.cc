// jlcount: counts the entries of the active notes file, or of the archive
// with -a: in total, per category or per date. It only reads.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cli.h"
#include "count_groups.h"
#include "entry.h"
#include "host.h"
#include "store_location.h"
#include "text_file.h"

enum class CountMode { total, category, date };

static void print_usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s [-c|--category] [-d|--date] [-a|--archive]\n",
               prog);
  std::fputs("\n", stderr);
  std::fputs("Options:\n", stderr);
  std::fputs("  -c, --category  Count entries by category\n", stderr);
  std::fputs("  -d, --date      Count entries by date\n", stderr);
  std::fputs("  -a, --archive   Count archived entries instead of active\n",
             stderr);
  std::fputs("  (no options)    Show total count only\n", stderr);
}

// Counts the entry lines of fd into *total and, unless mode is total, into
// the groups. Returns 1, or 0 after a message when reading fails.
static int count_lines(int fd, const char* path, CountMode mode,
                       CountGroup* groups, int* group_count,
                       std::int64_t* total) {
  LineReader reader;
  line_reader_init(&reader, fd);
  TextLine piece;
  int got;
  while ((got = next_line(&reader, &piece)) > 0) {
    if (!is_counted_line(piece)) continue;
    (*total)++;
    if (mode == CountMode::total) continue;
    char line[LINE_BUF_SIZE];
    copy_line(piece, line);
    char key[KEY_LEN + 1];
    int has_key = mode == CountMode::date ? extract_date_key(line, key)
                                          : extract_category_key(line, key);
    if (!has_key) continue;
    // A key beyond the table's capacity stays in the total alone.
    int index = find_or_add_group(groups, group_count, key);
    if (index >= 0) groups[index].count++;
  }
  if (got < 0) {
    std::fprintf(stderr, "Error: Cannot read file '%s'\n", path);
    return 0;
  }
  return 1;
}

static void print_groups(CountMode mode, bool archive, CountGroup* groups,
                         int group_count, std::int64_t total) {
  std::qsort(groups, static_cast<std::size_t>(group_count), sizeof *groups,
             mode == CountMode::date ? compare_group_keys
                                     : compare_group_counts);
  std::printf("%-12s %s%s\n", mode == CountMode::date ? "Date" : "Category",
              "Count", archive ? " (archived)" : "");
  std::printf("%-12s %s\n", "----------", "-----");
  for (int i = 0; i < group_count; i++)
    std::printf("%-12s %" PRId64 "\n", groups[i].key, groups[i].count);
  std::printf("%-12s %s\n", "----------", "-----");
  std::printf("%-12s %" PRId64 "\n", "Total", total);
}

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "jlcount";
  CountMode mode = CountMode::total;
  bool archive = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    bool category = is_option(arg, "-c", "--category");
    if (category || is_option(arg, "-d", "--date")) {
      if (mode != CountMode::total) {
        std::fputs("jlcount: cannot specify multiple count modes\n", stderr);
        print_usage(prog);
        return 1;
      }
      mode = category ? CountMode::category : CountMode::date;
    } else if (is_option(arg, "-a", "--archive")) {
      archive = true;
    } else if (is_option(arg, "-h", "--help")) {
      print_usage(prog);
      return 0;
    } else {
      std::fprintf(stderr, "jlcount: unknown option '%s'\n", arg);
      print_usage(prog);
      return 1;
    }
  }

  std::unique_ptr<CountGroup[]> groups;
  if (mode != CountMode::total) {
    groups.reset(new (std::nothrow) CountGroup[MAX_GROUPS]);
    if (!groups) {
      std::fputs("Error: Cannot allocate memory\n", stderr);
      return 1;
    }
  }

  char path[MAX_PATH_LEN];
  if (!resolve_notes_file(path, sizeof path,
                          archive ? ARCHIVE_FILE_NAME : ACTIVE_FILE_NAME))
    return 1;

  int fd = open_notes_for_reading(path);
  if (fd < 0) {
    // Only an archive that does not exist yet means none; one that exists
    // but cannot be read is an error like any other.
    if (archive && errno == ENOENT) {
      std::fputs("No archived entries.\n", stdout);
      return finish_output() ? 0 : 1;
    }
    if (archive)
      std::fprintf(stderr, "Error: Cannot open file '%s'\n", path);
    else
      print_open_error(path);
    return 1;
  }
  std::int64_t total = 0;
  int group_count = 0;
  int counted =
      count_lines(fd, path, mode, groups.get(), &group_count, &total);
  (void)close_file(fd);
  if (!counted) return 1;

  if (mode == CountMode::total)
    std::printf("Total %sentries: %" PRId64 "\n", archive ? "archived " : "",
                total);
  else
    print_groups(mode, archive, groups.get(), group_count, total);
  return finish_output() ? 0 : 1;
}
