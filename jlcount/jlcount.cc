// jlcount: counts the entries of the active notes file, or of the archive
// with -a: in total, per category, date, week or month, or as a calendar
// of a year. It only reads.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "calendar.h"
#include "color.h"
#include "conflict_copies.h"
#include "count_groups.h"
#include "dates.h"
#include "entry.h"
#include "host.h"
#include "line_engine.h"
#include "machine_output.h"
#include "messages.h"
#include "notes_transaction.h"
#include "option_texts.h"
#include "options.h"
#include "output.h"
#include "store_location.h"
#include "tag_counts.h"
#include "tags.h"
#include "text_chars.h"

// week, month and calendar count by date too: by the date's week or
// month, or its day of the calendar.
enum class CountMode { total, category, date, week, month, calendar };

// Pieces taken from the reader at a time.
constexpr std::size_t BATCH = 64;

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out,
               "Usage: %s [-c|--category] [-d|--date] [-a|--archive] "
               "[--json|--csv]\n",
               prog);
  std::fprintf(out, "       %s [-w|--week|-m|--month|--calendar [YEAR]] [--color WHEN]\n",
               prog);
  std::fprintf(out, "       %s --tags [-t TAG]... [-a] [--json|--csv]\n", prog);
  std::fputs("\n", out);
  std::fputs("Options:\n", out);
  std::fputs("  -c, --category  Count entries by category\n", out);
  std::fputs("  -d, --date      Count entries by date\n", out);
  std::fputs("  -a, --archive   Count archived entries instead of active\n",
             out);
  std::fputs("  --json          As one JSON object, every group\n", out);
  std::fputs("  --csv           As CSV rows of key and count, every group\n",
             out);
  std::fputs("  (no options)    Show total count only\n", out);
  std::fprintf(out, "  --from WHEN     From WHEN on: %s\n", WHEN_FORMS);
  std::fputs("  --to WHEN       Up to WHEN, as --from takes it\n", out);
  std::fputs("  -w, --week      Count entries by ISO week (YYYY-Www)\n", out);
  std::fputs("  -m, --month     Count entries by month (YYYY-MM)\n", out);
  std::fputs("  --calendar [YEAR]  Draw a calendar of YEAR, or of the last twelve months\n", out);
  std::fputs("  --color WHEN    Colour: auto (on a terminal), always or never\n", out);
  std::fputs("  -t, --tag TAG   Count only entries that carry TAG or a tag below it\n"
             "                  (#tag or @name; a word is #word); every -t must hold\n",
             out);
  std::fputs("  --tags          Count entries by tag, most used first\n", out);
}

// The state of a count: its mode, its total and, when grouped, the one
// table of groups with the look-ups that spare most lines a key of their
// own.
struct GroupCount {
  CountMode mode;
  std::int64_t total;
  GroupTable table;
  RawKeyCache cache;
  // Lines of one day come together: the last key's group is checked first.
  char last_key[KEY_SIZE];
  std::int64_t last_group;  // -2: none yet
  const TagFilter* tags;    // the tags a counted note carries
  TagCounts* tag_table;     // with --tags: the notes of each tag, else nullptr
  LazyCharMode chars;       // the tags' mode, asked when needed
  bool out_of_memory;       // a tag's row could not be added
};

// An empty count in mode, whose table takes at most limit groups, of the
// notes that carry tags, into tag_table when not nullptr.
static void group_count_init(GroupCount* count, CountMode mode,
                             std::int64_t limit, const TagFilter* tags,
                             TagCounts* tag_table) {
  count->mode = mode;
  count->tags = tags;
  count->tag_table = tag_table;
  count->chars = lazy_char_mode();
  count->out_of_memory = false;
  count->total = 0;
  group_table_init(&count->table, limit);
  raw_key_cache_init(&count->cache);
  count->last_group = -2;
}

// The key of the week (week mode) or month of the date key into
// group_key, zero-padded; its length, or -1 when the date names no day
// that exists, which counts in no group.
static int period_key(CountMode mode, const char (&key)[KEY_SIZE],
                      char (&group_key)[KEY_SIZE]) {
  std::memset(group_key, 0, KEY_SIZE);
  CivilDate date;
  if (!read_civil_date(key, &date)) return -1;
  return static_cast<int>(mode == CountMode::week ? week_key(date, group_key)
                                                  : month_key(date, group_key));
}

// Sets *group to the group of a date key in a date mode, found or added;
// -1 for none: a week or a month only of a day that exists, or no room.
// Returns 1, or 0 after the message when memory runs out.
static int date_group_of(GroupCount* count, const char (&key)[KEY_SIZE],
                         int key_len, std::int64_t* group) {
  if (count->mode == CountMode::date || count->mode == CountMode::calendar)
    return group_of_key(&count->table, key, key_len, group);
  char group_key[KEY_SIZE];
  int n = period_key(count->mode, key, group_key);
  *group = -1;
  return n < 0 || group_of_key(&count->table, group_key, n, group);
}

// Counts one counted piece into its group. Returns 1, or 0 after the
// message when memory runs out.
static int count_in_group(GroupCount* count, const char* data,
                          std::size_t len) {
  std::int64_t group;
  if (count->mode == CountMode::category) {
    if (!category_group_of(&count->cache, &count->table, data, len, &group))
      return 0;
  } else {
    char key[KEY_SIZE];
    int key_len = date_key_of(data, len, key);
    if (key_len < 0) return 1;
    group = count->last_group;
    if (group == -2 || std::memcmp(key, count->last_key, KEY_SIZE) != 0) {
      // A key beyond the table's limit stays in the total alone.
      if (!date_group_of(count, key, key_len, &group)) return 0;
      std::memcpy(count->last_key, key, KEY_SIZE);
      count->last_group = group;
    }
  }
  if (group >= 0) count->table.groups[group].count++;
  return 1;
}

// Counts one line of a plain run, given as it stands on disk. Its keys lie
// before its break in all but the shortest lines, whose break is turned
// first. Returns 1, or 0 after the message when memory runs out.
static int count_plain_line(GroupCount* count, const char* line,
                            std::size_t len) {
  if (holds_as_read(len, CATEGORY_POS + KEY_LEN))
    return count_in_group(count, line, len);
  char piece[LINE_BUF_SIZE];
  return count_in_group(count, piece, copy_plain_line(line, len, piece));
}

// Counts the lines of a plain run into their groups by category. Most are
// known by the bytes of their field alone, as a field seen before.
// Returns 1, or 0 after the message when memory runs out.
static int count_run_categories(GroupCount* count, const PlainLines& lines) {
  const char* data = lines.run.data;
  const std::uint16_t* at = lines.at;
  auto n = static_cast<std::size_t>(lines.run.lines);
  CountGroup* groups = count->table.groups;
  for (std::size_t i = 0; i < n; i++) {
    const char* line = data + at[i];
    std::size_t len = at[i + 1] - at[i];
    if (holds_as_read(len, CATEGORY_POS + CATEGORY_LEN)) {
      std::uint64_t head, tail;
      raw_category_field(line, &head, &tail);
      std::int64_t group = cached_category_group(&count->cache, head, tail);
      if (group >= 0) {
        groups[group].count++;
        continue;
      }
      if (group == -1) continue;  // a field that goes to no group
    }
    if (!count_plain_line(count, line, len)) return 0;
    groups = count->table.groups;  // moved when the table grew
  }
  return 1;
}

// How many of the lines of a plain run from line i on hold the last date
// key, at their start and before their break, compared as a word and a
// half (memcmp would be a call).
static std::size_t lines_of_last_date(const GroupCount& count,
                                      const PlainLines& lines, std::size_t i) {
  static_assert(DATE_POS == 0 && DATE_LEN == 8 + 2);
  const char* data = lines.run.data;
  const std::uint16_t* at = lines.at;
  auto n = static_cast<std::size_t>(lines.run.lines);
  std::uint64_t key8;
  std::uint16_t key2;
  std::memcpy(&key8, count.last_key, 8);
  std::memcpy(&key2, count.last_key + 8, 2);
  std::size_t from = i;
  for (; i < n; i++) {
    const char* line = data + at[i];
    std::uint64_t date8;
    std::uint16_t date2;
    std::memcpy(&date8, line, 8);
    std::memcpy(&date2, line + 8, 2);
    bool same =
        ((date8 ^ key8) | static_cast<std::uint64_t>(date2 ^ key2)) == 0;
    if (!same || !holds_as_read(at[i + 1] - at[i], DATE_LEN)) break;
  }
  return i - from;
}

// Counts the lines of a plain run into their groups by date. Lines of the
// last date are added up before they go to its group. Returns 1, or 0
// after the message when memory runs out.
static int count_run_dates(GroupCount* count, const PlainLines& lines) {
  const char* data = lines.run.data;
  const std::uint16_t* at = lines.at;
  auto n = static_cast<std::size_t>(lines.run.lines);
  std::size_t i = 0;
  while (i < n) {
    if (count->last_group != -2) {
      std::size_t same = lines_of_last_date(*count, lines, i);
      if (count->last_group >= 0)
        count->table.groups[count->last_group].count +=
            static_cast<std::int64_t>(same);
      i += same;
      if (i == n) return 1;
    }
    if (!count_plain_line(count, data + at[i], at[i + 1] - at[i])) return 0;
    i++;
  }
  return 1;
}

// Counts the lines of a plain run that lie in the range: into the total,
// and unless mode is total into their groups, each by its own fields.
// Returns 1, or 0 after the message when memory runs out.
static int count_run_in_range(GroupCount* count, const DateRange& range,
                              const PlainLines& lines) {
  const char* data = lines.run.data;
  const std::uint16_t* at = lines.at;
  auto n = static_cast<std::size_t>(lines.run.lines);
  for (std::size_t i = 0; i < n; i++) {
    const char* line = data + at[i];
    if (!in_date_range(range, line)) continue;
    count->total++;
    if (count->mode != CountMode::total &&
        !count_plain_line(count, line, at[i + 1] - at[i]))
      return 0;
  }
  return 1;
}

// Whether the count reads the notes' tags: to filter or to count them.
static bool reads_tags(const GroupCount& count) {
  return count.tags->count > 0 || count.tag_table != nullptr;
}

// The text of the note that counts, while its tags are added.
struct TagsOfNote {
  GroupCount* count;
  const char* text;
};

static void add_note_tag(void* context, std::size_t at, std::size_t len) {
  auto* note = static_cast<TagsOfNote*>(context);
  GroupCount* count = note->count;
  if (!count->out_of_memory &&
      !tag_counts_add(count->tag_table, &count->chars, note->text + at, len))
    count->out_of_memory = true;
}

// Counts a counted piece, or a line of a plain run as it stands on disk,
// that lies in the range: into the total when it carries the tags, then
// into its group or, with --tags, each of its tags once. Tags are read
// from the whole text, as the strict reader finds it. Returns 1, or 0
// after the message when memory runs out.
static int count_tagged_line(GroupCount* count, const char* data,
                             std::size_t len, bool plain) {
  char piece[LINE_BUF_SIZE];
  const char* line = data;
  std::size_t line_len = len;
  StrictFields fields;
  bool note;
  // A plain line's fields lie before its break, where its bytes on disk
  // are as read; only one whose text may run into the break is copied.
  if (plain && find_plain_fields(data, len, &fields) &&
      fields.text_pos + fields.whole_text_len + 1 < len) {
    note = true;
  } else {
    if (plain) {
      line_len = copy_plain_line(data, len, piece);
      line = piece;
    }
    note = find_strict_fields(line, line_len, &fields);
  }
  const char* text = line + fields.text_pos;
  if (count->tags->count > 0 &&
      (!note ||
       !carries_tags(&count->chars, text, fields.whole_text_len, *count->tags)))
    return 1;
  count->total++;
  if (count->tag_table != nullptr) {
    if (!note) return 1;
    TagsOfNote of = {count, text};
    (void)each_distinct_tag(&count->chars, text, fields.whole_text_len,
                            add_note_tag, &of);
    return count->out_of_memory ? 0 : 1;
  }
  if (count->mode == CountMode::total) return 1;
  return plain ? count_plain_line(count, data, len)
               : count_in_group(count, line, line_len);
}

// Counts the tags of a plain run, every line of which counts. Only a #
// or an @ can start a tag: the run is scanned for them once, and each one
// found is read where it stands, in the text of its line, as the strict
// reader finds it. A line whose text may run into its break is read whole
// by count_tagged_line. Returns 1, or 0 after the message when memory runs
// out.
static int count_run_tags(GroupCount* count, const PlainLines& lines) {
  const char* data = lines.run.data;
  const char* end = data + lines.run.len;
  const std::uint16_t* at = lines.at;
  std::size_t i = 0;
  const char* line_end = data;  // of the line whose tags are in `tags`
  const char* text = nullptr;   // its text, or nullptr when it has none
  static TextTags tags;
  for (const char* pos = data; pos < end;) {
    const char* hit = find_sigil(pos, static_cast<std::size_t>(end - pos));
    if (hit == nullptr) break;
    if (hit >= line_end) {
      i = plain_line_at(lines, i, static_cast<std::size_t>(hit - data));
      const char* line = data + at[i];
      std::size_t len = at[i + 1] - at[i];
      line_end = data + at[i + 1];
      StrictFields fields;
      text = nullptr;
      if (find_plain_fields(line, len, &fields) &&
          fields.text_pos + fields.whole_text_len + 1 < len) {
        text = line + fields.text_pos;
        tags.text = text;
        tags.len = fields.whole_text_len;
        tags.count = 0;
        tags.mode_known = false;
      } else {
        // The line counts in the total with its run; here only its tags.
        count->total--;
        if (!count_tagged_line(count, line, len, true)) return 0;
      }
    }
    if (text == nullptr || hit >= text + tags.len) {
      pos = line_end;
      continue;
    }
    if (hit < text) {
      pos = text;  // a sign in the date or the category is no tag
      continue;
    }
    auto where = static_cast<std::size_t>(hit - text);
    std::size_t n = tag_at(&count->chars, text, tags.len, where);
    if (n > 0 && first_of_tag(&tags, &count->chars, where, n) &&
        !tag_counts_add(count->tag_table, &count->chars, hit, n))
      return 0;
    pos = hit + (n > 0 ? n : 1);
  }
  return 1;
}

// Counts the lines of a plain run within range, each read for its tags.
// Returns 1, or 0 after the message when memory runs out.
static int count_run_tagged(GroupCount* count, const DateRange& range,
                            const PlainLines& lines) {
  if (!range.given && count->tags->count == 0) {
    count->total += lines.run.lines;
    return count_run_tags(count, lines);
  }
  const char* data = lines.run.data;
  const std::uint16_t* at = lines.at;
  auto n = static_cast<std::size_t>(lines.run.lines);
  for (std::size_t i = 0; i < n; i++) {
    const char* line = data + at[i];
    if (range.given && !in_date_range(range, line)) continue;
    if (!count_tagged_line(count, line, at[i + 1] - at[i], true)) return 0;
  }
  return 1;
}

// Counts the lines of a plain run within range. Returns 1, or 0 after the
// message when memory runs out.
static int count_run(GroupCount* count, const DateRange& range,
                     const PlainLines& lines) {
  if (reads_tags(*count)) return count_run_tagged(count, range, lines);
  if (range.given) return count_run_in_range(count, range, lines);
  count->total += lines.run.lines;
  if (count->mode == CountMode::category)
    return count_run_categories(count, lines);
  if (count->mode == CountMode::total) return 1;
  return count_run_dates(count, lines);
}

// Counts the counted lines among pieces[0, n) within range. Returns 1, or
// 0 after the message when memory runs out.
static int count_pieces(GroupCount* count, const DateRange& range,
                        const TextLine* pieces, std::size_t n) {
  for (std::size_t i = 0; i < n; i++) {
    if (!is_counted_line(pieces[i])) continue;
    if (range.given && !in_date_range(range, pieces[i].data)) continue;
    if (reads_tags(*count)) {
      if (!count_tagged_line(count, pieces[i].data, pieces[i].len, false))
        return 0;
      continue;
    }
    count->total++;
    if (count->mode != CountMode::total &&
        !count_in_group(count, pieces[i].data, pieces[i].len))
      return 0;
  }
  return 1;
}

// Counts the entry lines of fd into the total and, unless mode is total,
// into the groups; with a range, only its lines. Returns 1, or 0 after a
// message when reading fails or memory runs out.
static int count_entries(int fd, const char* path, const DateRange& range,
                         GroupCount* count) {
  static LineReader reader;
  line_reader_init(&reader, fd);
  if (count->mode == CountMode::total && !range.given && !reads_tags(*count)) {
    if (count_lines(&reader, &count->total)) return 1;
    print_read_error(path, errno);
    return 0;
  }
  static PlainLines lines;
  TextLine pieces[BATCH];
  std::size_t n = 0;
  int got;
  for (;;) {
    if (peek_plain_lines(&reader, &lines)) {
      if (!count_run(count, range, lines)) return 0;
      skip_plain_run(&reader, lines.run);
      continue;
    }
    // What is not plain: a batch piece by piece.
    got = next_lines(&reader, pieces, BATCH, &n);
    if (got <= 0) break;
    if (!count_pieces(count, range, pieces, n)) return 0;
  }
  if (got < 0) {
    print_read_error(path, errno);
    return 0;
  }
  return 1;
}

// Puts the lines of no group (under -c the lines too short for a
// category, under -w and -m those whose date is no day that exists) into
// the group of the empty key, so that the groups add up to the total: CSV
// has no total row of its own beside them. Returns 1, or 0 after the
// message when memory runs out.
static int group_the_rest(GroupCount* count) {
  std::int64_t grouped = 0;
  for (std::int64_t g = 0; g < count->table.count; g++)
    grouped += count->table.groups[g].count;
  if (grouped == count->total) return 1;
  char key[KEY_SIZE] = {};
  std::int64_t group = -1;
  if (!group_of_key(&count->table, key, 0, &group)) return 0;
  count->table.groups[group].count += count->total - grouped;
  return 1;
}

// Prints the count in format for other programs: every group.
static void print_machine_count(const GroupCount& count, MachineFormat format) {
  bool grouped = count.mode != CountMode::total;
  const GroupTable& table = count.table;
  print_count_start(format, count.total, grouped);
  for (std::int64_t g = 0; g < table.count; g++)
    print_count_group(format, table.groups[g].key,
                      std::strlen(table.groups[g].key), table.groups[g].count,
                      g == 0);
  print_count_end(format, count.total, grouped);
}

// A key's row: as "%-12s %ld", the key key[0, n) (at most a line's bytes)
// padded by terminal columns, its control characters as "?" when mask.
static void print_group_row(LazyCharMode* chars, const char* key,
                            std::size_t n, std::int64_t count, bool mask) {
  CharMode mode = char_mode_for(chars, key, n);
  std::size_t used = display_width(mode, key, n);
  char shown[LINE_BUF_SIZE];
  if (mask) {
    n = mask_controls(mode, key, n, shown);
    key = shown;
  }
  std::printf("%.*s%*s %" PRId64 "\n", static_cast<int>(n), key,
              used < 12 ? static_cast<int>(12 - used) : 0, "", count);
}

// The title of a grouped count's key column.
static const char* key_title(CountMode mode) {
  switch (mode) {
    case CountMode::category:
      return "Category";
    case CountMode::week:
      return "Week";
    case CountMode::month:
      return "Month";
    default:
      return "Date";
  }
}

// The table's head: its key column's title and "Count".
static void print_groups_head(const char* title, bool archive, bool color) {
  if (color) std::fputs(SGR_BOLD, stdout);
  std::printf("%-12s %s%s", title, "Count", archive ? " (archived)" : "");
  if (color) std::fputs(SGR_RESET, stdout);
  std::fputc('\n', stdout);
  std::printf("%-12s %s\n", "----------", "-----");
}

static void print_groups_foot(std::int64_t total) {
  std::printf("%-12s %s\n", "----------", "-----");
  std::printf("%-12s %" PRId64 "\n", "Total", total);
}

static void print_groups(const GroupCount& count, bool archive, bool color) {
  print_groups_head(key_title(count.mode), archive, color);
  LazyCharMode chars = lazy_char_mode();
  bool mask = masks_controls(1);
  for (std::int64_t g = 0; g < count.table.count; g++) {
    const CountGroup& group = count.table.groups[g];
    print_group_row(&chars, group.key, std::strlen(group.key), group.count,
                    mask);
  }
  print_groups_foot(count.total);
}

// Prints the tags and their counts: for a reader the first MAX_GROUPS rows
// as -d's table, for other programs every row, the CSV without a total.
static void print_tag_table(const GroupCount& count, bool archive, bool color,
                            MachineFormat format) {
  const TagCounts& table = *count.tag_table;
  if (format != MachineFormat::none) {
    print_count_start(format, count.total, true);
    for (std::size_t r = 0; r < table.count; r++)
      print_count_group(format, tag_spelling(table, table.rows[r]),
                        table.rows[r].len, table.rows[r].count, r == 0);
    if (format == MachineFormat::json)
      print_count_end(format, count.total, true);
    return;
  }
  print_groups_head("Tag", archive, color);
  LazyCharMode chars = lazy_char_mode();
  bool mask = masks_controls(1);
  for (std::size_t r = 0; r < table.count && r < MAX_GROUPS; r++)
    print_group_row(&chars, tag_spelling(table, table.rows[r]),
                    table.rows[r].len, table.rows[r].count, mask);
  print_groups_foot(count.total);
}

// Draws the calendar of the date groups counted in its period.
static void print_calendar_of(Calendar* calendar, const GroupTable& table,
                              bool color) {
  for (std::int64_t g = 0; g < table.count; g++)
    calendar_add(calendar, table.groups[g].key, table.groups[g].count);
  LazyCharMode chars = lazy_char_mode();
  print_calendar(stdout, *calendar, terminal_columns(1),
                 char_mode_of(&chars) == CharMode::utf8, color);
}

// Prints the count for a reader: the total, the calendar or the table.
static void print_count(const GroupCount& count, bool archive,
                        Calendar* calendar, bool color) {
  if (count.mode == CountMode::total)
    std::printf("Total %sentries: %" PRId64 "\n", archive ? "archived " : "",
                count.total);
  else if (count.mode == CountMode::calendar)
    print_calendar_of(calendar, count.table, color);
  else
    print_groups(count, archive, color);
}

// Locates, counts and prints the file; calendar is the period of the
// calendar mode. A missing archive counts 0 for other programs. Returns
// the exit status.
static int count_file(CountMode mode, bool archive, const DateRange& range,
                      const TagFilter& tags, bool by_tag, Calendar* calendar,
                      bool color, MachineFormat format) {
  char path[MAX_PATH_LEN];
  if (!resolve_notes_file(path, sizeof path,
                          archive ? ARCHIVE_FILE_NAME : ACTIVE_FILE_NAME))
    return 1;
  notice_conflict_copies_of(path);
  if (!notes_settle_of(path)) return 1;
  bool machine = format != MachineFormat::none;
  int fd = -1;
  NotesOpen opened = open_notes(path, archive, &fd);
  if (opened == NotesOpen::failed) return 1;
  if (opened == NotesOpen::no_archive && !machine) {
    std::fputs("No archived entries.\n", stdout);
    return finish_output() ? 0 : 1;
  }
  static GroupCount count;
  static TagCounts tag_table;
  tag_counts_init(&tag_table);
  group_count_init(&count, mode, machine ? NO_GROUP_LIMIT : MAX_GROUPS, &tags,
                   by_tag ? &tag_table : nullptr);
  int counted = 1;
  if (opened == NotesOpen::opened) {
    counted = count_entries(fd, path, range, &count);
    (void)close_file(fd);
  }
  if (machine) write_stdout_as_bytes();
  if (counted && by_tag) {
    sort_tag_counts(&tag_table, &count.chars);
    print_tag_table(count, archive, color, format);
  } else if (counted && format == MachineFormat::csv &&
             mode != CountMode::total && !group_the_rest(&count)) {
    counted = 0;
  } else if (counted) {
    sort_groups(&count.table, mode == CountMode::category ? compare_group_counts
                                                          : compare_group_keys);
    if (machine)
      print_machine_count(count, format);
    else
      print_count(count, archive, calendar, color);
  }
  group_table_free(&count.table);
  tag_counts_free(&tag_table);
  return counted && finish_output() ? 0 : 1;
}

// Writes the day number day as YYYY-MM-DD, zero-ended.
static void put_day(long day, char (&text)[11]) {
  CivilDate d = civil_from_days(day);
  std::snprintf(text, sizeof text, "%04u-%02u-%02u",
                static_cast<unsigned>(d.year) % 10000u,
                static_cast<unsigned>(d.month) % 100u,
                static_cast<unsigned>(d.day) % 100u);
}

// The range of the calendar's period: its first day to its last. Returns
// 1, or 0 after a message.
static int calendar_range(const Calendar& calendar, DateRange* range) {
  char from[11], to[11];
  put_day(calendar.first, from);
  put_day(calendar.last, to);
  return make_date_range(from, to, civil_from_days(calendar.today), range);
}

// What the command line asks for.
struct CountRequest : SharedOptions {
  CountMode mode = CountMode::total;
  bool by_tag = false;  // --tags
  int year = -1;  // --calendar's, or -1
};

// The rows of the count modes, jlcount's own, have their mode as their id.
constexpr int mode_id(CountMode mode) { return static_cast<int>(mode); }
constexpr int TAGS_ID = 100;

static const OptionRow OPTIONS[] = {
    {"-c", "--category", ValueKind::none, mode_id(CountMode::category), nullptr},
    {"-d", "--date", ValueKind::none, mode_id(CountMode::date), nullptr},
    ARCHIVE_ROW,
    FROM_ROW,
    TO_ROW,
    JSON_ROW,
    CSV_ROW,
    {"-w", "--week", ValueKind::none, mode_id(CountMode::week), nullptr},
    {"-m", "--month", ValueKind::none, mode_id(CountMode::month), nullptr},
    {nullptr, "--calendar", ValueKind::year, mode_id(CountMode::calendar),
     nullptr},
    COLOR_ROW,
    TAG_ROW,
    {nullptr, "--tags", ValueKind::none, TAGS_ID, nullptr},
};

static const char* take_option(void* request, const MetOption& met) {
  auto* req = static_cast<CountRequest*>(request);
  if (met.id == TAGS_ID) {
    req->by_tag = true;
    return nullptr;
  }
  // One count mode, even the same one twice.
  if (req->mode != CountMode::total)
    return "cannot specify multiple count modes";
  req->mode = static_cast<CountMode>(met.id);
  req->year = met.year;
  return nullptr;
}

static const char* check_request(void* request) {
  auto* req = static_cast<CountRequest*>(request);
  if (req->by_tag && req->mode != CountMode::total)
    return "cannot combine --tags with -c, -d, -w, -m or --calendar";
  if (req->mode == CountMode::calendar) {
    if (req->from != nullptr || req->to != nullptr)
      return "cannot combine --calendar with --from or --to";
    if (req->format != MachineFormat::none)
      return "cannot combine --calendar with --json or --csv";
  }
  return nullptr;
}

static const CommandLine COMMAND_LINE = {
    "jlcount", print_usage, OPTIONS, std::size(OPTIONS), Operands::none,
    take_option, check_request};

int main(int argc, char** argv) {
  CountRequest req;
  int status = read_command_line(COMMAND_LINE, argc, argv, &req, &req);
  if (status >= 0) return status;
  static Calendar calendar;
  if (req.mode == CountMode::calendar) {
    CivilDate today;
    if (!local_today(&today)) return 1;
    calendar_init(&calendar, req.year, today);
    if (!calendar_range(calendar, &req.range)) return 1;
  }
  return count_file(req.mode, req.archive, req.range, req.tags, req.by_tag,
                    &calendar, uses_color(req.color, 1), req.format);
}
