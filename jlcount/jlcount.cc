// jlcount: counts the entries of the active notes file, or of the archive
// with -a: in total, per category or per date. It only reads.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_scan.h"
#include "cli.h"
#include "count_groups.h"
#include "entry.h"
#include "host.h"
#include "store_location.h"
#include "text_file.h"

enum class CountMode { total, category, date };

// Pieces taken from the reader at a time.
constexpr std::size_t k_batch = 64;

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out, "Usage: %s [-c|--category] [-d|--date] [-a|--archive]\n",
               prog);
  std::fputs("\n", out);
  std::fputs("Options:\n", out);
  std::fputs("  -c, --category  Count entries by category\n", out);
  std::fputs("  -d, --date      Count entries by date\n", out);
  std::fputs("  -a, --archive   Count archived entries instead of active\n",
             out);
  std::fputs("  (no options)    Show total count only\n", out);
}

// Counts the entry lines of fd into *total and, unless mode is total, into
// the groups. Returns 1, or 0 after a message when reading fails.
// The state of a grouped count.
struct GroupCount {
  CountMode mode;
  CountGroup* groups;
  int* group_count;
  GroupIndex index;
  RawKeyCache cache;
  // Lines of one day come together: the last key's group is checked first.
  char last_key[KEY_SIZE];
  int last_group;  // -2: none yet
};

// Counts one counted piece (or an ordinary line: see count_ordinary_lines)
// into its group.
static void count_in_group(GroupCount* count, const char* data,
                           std::size_t len) {
  int group;
  if (count->mode == CountMode::category) {
    group = category_group_of(&count->cache, &count->index, count->groups,
                              count->group_count, data, len);
  } else {
    char key[KEY_SIZE];
    int key_len = date_key_of(data, len, key);
    if (key_len < 0) return;
    group = count->last_group;
    if (group == -2 || std::memcmp(key, count->last_key, KEY_SIZE) != 0) {
      // A key beyond the table's capacity stays in the total alone.
      group = find_or_add_group_indexed(&count->index, count->groups,
                                        count->group_count, key, key_len);
      std::memcpy(count->last_key, key, KEY_SIZE);
      count->last_group = group;
    }
  }
  if (group >= 0) count->groups[group].count++;
}

// Counts the ordinary lines from the reader's position, found by their
// breaks 64 bytes at a time: whole lines of 30 to LINE_MAX_CHARS bytes on
// disk with no NUL. Each is one counted piece whose keys lie before its line
// break, so its bytes on disk serve as the piece. Stops before any other
// line, or at the end of what is read.
static void count_ordinary_lines(LineReader* reader, GroupCount* count,
                                 std::int64_t* total) {
  constexpr std::size_t shortest = 30;
  const char* buf = reader->buf;
  std::size_t pos = reader->start;  // where the next line starts
  for (std::size_t scan = pos; scan < reader->end; scan += 64) {
    std::uint64_t valid = low_bytes(reader->end - scan);
    if ((byte_mask(buf + scan, '\0') & valid) != 0) break;
    std::uint64_t breaks = byte_mask(buf + scan, '\n') & valid;
    while (breaks != 0) {
      std::size_t lf = scan + static_cast<std::size_t>(__builtin_ctzll(breaks));
      breaks &= breaks - 1;
      std::size_t len = lf - pos + 1;
      if (len < shortest || len > LINE_MAX_CHARS) {
        reader->start = pos;
        return;
      }
      ++*total;
      int group = -2;
      if (count->mode == CountMode::category) {
        std::uint64_t head, tail;
        raw_category_field(buf + pos, &head, &tail);
        group = cached_category_group(&count->cache, head, tail);
      }
      if (group >= 0)
        count->groups[group].count++;
      else if (group == -2)
        count_in_group(count, buf + pos, len);
      pos = lf + 1;
    }
    if (scan + 64 - pos > LINE_MAX_CHARS) break;
  }
  reader->start = pos;
}

// Counts the entry lines of fd into *total and, unless mode is total, into
// the groups. Returns 1, or 0 after a message when reading fails.
static int count_lines(int fd, const char* path, CountMode mode,
                       CountGroup* groups, int* group_count,
                       std::int64_t* total) {
  static LineReader reader;
  line_reader_init(&reader, fd);
  if (mode == CountMode::total) {
    if (count_counted_lines(&reader, total) < 0) {
      print_read_error(path, errno);
      return 0;
    }
    return 1;
  }
  static GroupCount count;
  count.mode = mode;
  count.groups = groups;
  count.group_count = group_count;
  group_index_init(&count.index);
  raw_key_cache_init(&count.cache);
  count.last_group = -2;
  TextLine pieces[k_batch];
  std::size_t n = 0;
  int got;
  for (;;) {
    count_ordinary_lines(&reader, &count, total);
    // What the quick way left: a batch piece by piece.
    got = next_lines(&reader, pieces, k_batch, &n);
    if (got <= 0) break;
    for (std::size_t i = 0; i < n; i++) {
      if (!is_counted_line(pieces[i])) continue;
      (*total)++;
      count_in_group(&count, pieces[i].data, pieces[i].len);
    }
  }
  if (got < 0) {
    print_read_error(path, errno);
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

// Locates, counts and prints the file; groups is the table for the grouped
// modes (nullptr in total mode). Returns the exit status.
static int count_file(CountMode mode, bool archive, CountGroup* groups) {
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
    print_open_error(path, archive, errno);
    return 1;
  }
  std::int64_t total = 0;
  int group_count = 0;
  int counted = count_lines(fd, path, mode, groups, &group_count, &total);
  (void)close_file(fd);
  if (!counted) return 1;

  if (mode == CountMode::total)
    std::printf("Total %sentries: %" PRId64 "\n", archive ? "archived " : "",
                total);
  else
    print_groups(mode, archive, groups, group_count, total);
  return finish_output() ? 0 : 1;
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
        print_usage(stderr, prog);
        return 1;
      }
      mode = category ? CountMode::category : CountMode::date;
    } else if (is_option(arg, "-a", "--archive")) {
      archive = true;
    } else if (is_option(arg, "-h", "--help")) {
      print_usage(stdout, prog);
      return finish_output() ? 0 : 1;
    } else if (std::strcmp(arg, "--version") == 0) {
      return print_version("jlcount") ? 0 : 1;
    } else {
      std::fprintf(stderr, "jlcount: unknown option '%s'\n", arg);
      print_usage(stderr, prog);
      return 1;
    }
  }

  CountGroup* groups = nullptr;
  if (mode != CountMode::total) {
    groups = static_cast<CountGroup*>(
        std::malloc(MAX_GROUPS * sizeof(CountGroup)));
    if (groups == nullptr) {
      std::fputs("Error: Cannot allocate memory\n", stderr);
      return 1;
    }
  }
  int status = count_file(mode, archive, groups);
  std::free(groups);
  return status;
}
