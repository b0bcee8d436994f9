// jldump: shows the last MAX_ENTRIES entries of the active or the archive
// file (the newest, in a file in time order) as a table, in file order,
// reversed, or sorted by date or category.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "color.h"
#include "conflict_copies.h"
#include "dates.h"
#include "entry.h"
#include "host.h"
#include "line_engine.h"
#include "machine_output.h"
#include "messages.h"
#include "option_texts.h"
#include "options.h"
#include "output.h"
#include "results_table.h"
#include "store_location.h"
#include "text_chars.h"

constexpr std::int16_t MAX_ENTRIES = 500;

enum class SortMode { none, date, category };

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out,
               "Usage: %s [-d|--date] [-c|--category] [-r|--reverse] "
               "[-a|--archive] [-s|--simple] [--json|--csv]\n",
               prog);
  std::fprintf(out,
             "\n"
             "Options:\n"
             "  -d, --date      Sort by date/time\n"
             "  -c, --category  Sort by category\n"
             "  -r, --reverse   Reverse sort order\n"
             "  -a, --archive   Show archived entries instead of active\n"
             "  -s, --simple    Simple output (no box borders)\n"
             "  --from WHEN     From WHEN on: %s\n"
             "  --to WHEN       Up to WHEN, as --from takes it\n"
             "  --json          One JSON object per entry, every entry\n"
             "  --csv           CSV with a header row, every entry\n"
             "  --wrap          Show a long text whole, on as many rows as it takes\n"
             "  --color WHEN    Colour: auto (on a terminal), always or never\n",
             WHEN_FORMS);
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

// The last MAX_ENTRIES entries of a stream, kept in constant memory: each
// accepted entry takes the slot of the oldest once the ring is full. An
// entry is kept parsed, or by the place of its line in the file alone, to
// be parsed by ring_read_places once the stream has passed: most lines of
// a long file are only checked and counted, and never copied.
struct EntryRing {
  NoteEntry* entries;              // room for MAX_ENTRIES
  long long at[MAX_ENTRIES];       // the line's offset in the file, or -1
                                   // when entries[i] holds it parsed
  std::int32_t next;               // the slot the next entry takes
  std::int32_t count;              // entries held, at most MAX_ENTRIES
  std::int64_t total;              // entries ever kept
};

// The slot the next entry is read into; it joins the ring only when
// ring_keep follows.
static NoteEntry* ring_slot(EntryRing* ring) {
  return &ring->entries[ring->next];
}

// Keeps the entry just read into ring_slot (at < 0), or the one whose line
// starts at offset at in the file, dropping the oldest when full.
static void ring_keep(EntryRing* ring, long long at = -1) {
  ring->at[ring->next] = at;
  ring->next = ring->next + 1 == MAX_ENTRIES ? 0 : ring->next + 1;
  if (ring->count < MAX_ENTRIES) ring->count++;
  ring->total++;
}

// Puts the held entries in the order they were kept, oldest first, from
// slot 0.
static void ring_in_order(EntryRing* ring) {
  if (ring->count == MAX_ENTRIES) {
    std::rotate(ring->entries, ring->entries + ring->next,
                ring->entries + MAX_ENTRIES);
    std::rotate(ring->at, ring->at + ring->next, ring->at + MAX_ENTRIES);
  }
  ring->next = ring->count == MAX_ENTRIES ? 0 : ring->count;
}

// Parses the entries that the ring, in order, holds by place, reading the
// file at fd again from the first of them; an entry whose line no longer
// parses there (the file was changed in place meanwhile) is left out.
// Returns 1, or 0 on a read error (errno set; nothing printed).
static int ring_read_places(EntryRing* ring, LineReader* reader) {
  std::int32_t first = 0;
  while (first < ring->count && ring->at[first] < 0) first++;
  if (first == ring->count) return 1;
  if (!line_reader_seek(reader, ring->at[first])) return 0;
  char line[LINE_BUF_SIZE];
  TextLine piece;
  std::int32_t kept = first;
  for (std::int32_t k = first; k < ring->count; k++) {
    bool found = ring->at[k] < 0;
    while (!found) {
      long long offset = line_reader_offset(reader);
      if (offset < 0) return 0;
      if (offset > ring->at[k]) break;
      int got = next_line(reader, &piece);
      if (got < 0) return 0;
      if (got == 0) break;
      if (offset == ring->at[k]) {
        copy_line(piece, line);
        found = parse_entry_fields(line, &ring->entries[k]) != 0;
      }
    }
    if (!found) continue;
    if (kept != k) ring->entries[kept] = ring->entries[k];
    kept++;
  }
  ring->count = kept;
  return 1;
}

// Reports a line the reader rejects, as read, in one write: its own break
// (or one added where it has none) ends the message; on a terminal its
// control characters are shown as "?".
static void report_invalid(const char* line, std::size_t len) {
  static const bool mask = masks_controls(2);  // standard error
  static LazyCharMode chars = lazy_char_mode();
  static const char lead[] = "jldump: invalid line: ";
  char message[sizeof lead + LINE_BUF_SIZE];
  if (len > 0 && line[len - 1] == '\n') len--;
  std::memcpy(message, lead, sizeof lead - 1);
  std::size_t n = sizeof lead - 1;
  if (mask) {
    n += mask_controls(char_mode_for(&chars, line, len), line, len, message + n);
  } else {
    std::memcpy(message + n, line, len);
    n += len;
  }
  message[n++] = '\n';
  std::fwrite(message, 1, n, stderr);
}

// Whether a line (zero-ended, as read) is one the table may show: with a
// range, only the lines of the range count at all.
static bool wanted(const DateRange& range, const char* line, std::size_t len) {
  return !range.given || (len >= DATE_LEN && in_date_range(range, line));
}

// Takes one line (zero-ended, as read) into the ring, or reports it.
static void take_line(EntryRing* ring, const char* line, std::size_t len) {
  if (parse_entry_fields(line, ring_slot(ring)))
    ring_keep(ring);
  else
    report_invalid(line, len);
}

// Pieces taken from the reader at a time.
constexpr std::size_t BATCH = 64;

// Feeds the ring every entry of the file at reader within range, in file
// order, reporting each line of the range the reader rejects. Returns 1,
// or 0 on a read error (errno set; nothing printed).
static int read_entries(LineReader* reader, const DateRange& range,
                        EntryRing* ring) {
  static PlainLines lines;
  char line[LINE_BUF_SIZE];
  TextLine pieces[BATCH];
  std::size_t n = 0;
  for (;;) {
    if (peek_plain_lines(reader, &lines)) {
      // Past the first MAX_ENTRIES entries, where a long file spends its
      // time and a short one never goes, a line is checked where it lies
      // and kept by its place, copied only to be reported.
      long long base =
          ring->total >= MAX_ENTRIES ? line_reader_offset(reader) : -1;
      const char* data = lines.run.data;
      const std::uint16_t* at = lines.at;
      auto count = static_cast<std::size_t>(lines.run.lines);
      for (std::size_t i = 0; i < count; i++) {
        std::size_t len = at[i + 1] - at[i];
        if (range.given && !in_date_range(range, data + at[i])) continue;
        if (base >= 0 && accepts_entry_fields(data + at[i], len)) {
          ring_keep(ring, base + at[i]);
          continue;
        }
        take_line(ring, line, copy_plain_line(data + at[i], len, line));
      }
      skip_plain_run(reader, lines.run);
      continue;
    }
    int got = next_lines(reader, pieces, BATCH, &n);
    if (got <= 0) return got == 0 ? 1 : 0;
    for (std::size_t i = 0; i < n; i++) {
      copy_line(pieces[i], line);  // a NUL ends it there
      std::size_t len = std::strlen(line);
      if (wanted(range, line, len)) take_line(ring, line, len);
    }
  }
}

// Reads the last MAX_ENTRIES entries of the file within range into
// entries, in file order. Returns 1 with *count set and *total the entries
// of the whole file in range; 0 after a message when the file cannot be
// opened or read.
static int load_entries(const char* path, int archive, const DateRange& range,
                        NoteEntry* entries, std::int32_t* count,
                        std::int64_t* total) {
  int fd = -1;
  if (!open_notes_to_show(path, archive, &fd)) return 0;
  static LineReader reader;
  line_reader_init(&reader, fd);
  static EntryRing ring;
  ring = {entries, {}, 0, 0, 0};
  int done = read_entries(&reader, range, &ring);
  if (done) {
    ring_in_order(&ring);
    done = ring_read_places(&ring, &reader);
  }
  int read_errno = errno;
  (void)close_file(fd);
  if (!done) {
    print_read_error(path, read_errno);
    return 0;
  }
  *count = ring.count;
  *total = ring.total;
  return 1;
}

// How the table shows its rows, as the command line asks.
struct TableLook {
  std::int16_t simple_output;
  bool wrap;
  ColorWhen color;
};

static void print_entries(const NoteEntry* entries, std::int32_t count,
                          int archive, const TableLook& look) {
  ResultsTable table = make_results_table(TableVariant::unnumbered);
  table.simple_output = look.simple_output;
  table.wrap = look.wrap;
  table.color = uses_color(look.color, 1);
  LazyCharMode chars = lazy_char_mode();
  table.chars = &chars;
  table.text_width = text_column_width(table.variant, terminal_width());
  table.hide_controls = masks_controls(1);
  print_table_header(table, archive);
  for (std::int32_t i = 0; i < count; i++)
    print_table_row(table, entries[i], nullptr, 0);
  print_table_footer(table);
}

// A note held for sorted machine output: its sort key and where its
// record lies among the held bytes.
struct HeldNote {
  char key[DATE_LEN + TIME_LEN + 1];  // date and time, or category; zeros after
  std::size_t start;
  std::size_t len;
};

// The notes of a machine dump, written out as they come or, for an order
// other than the file's, held until the end.
struct MachineDump {
  MachineFormat format;
  SortMode sort_mode;
  bool hold;
  RecordBuffer* out;
  char* bytes;  // the held records, one after the other
  std::size_t used;
  std::size_t room;
  HeldNote* notes;
  std::size_t count;
  std::size_t capacity;
};

// Grows a held array to take `more` items past `used`. Returns 1, or 0
// after the message when memory runs out.
template <typename T>
static int grow(T** items, std::size_t* capacity, std::size_t used,
                std::size_t more) {
  if (used + more <= *capacity) return 1;
  std::size_t want = *capacity < 4096 ? 4096 : *capacity * 2;
  while (want < used + more) want *= 2;
  auto* grown = static_cast<T*>(std::realloc(*items, want * sizeof(T)));
  if (grown == nullptr) {
    print_no_memory();
    return 0;
  }
  *items = grown;
  *capacity = want;
  return 1;
}

// Holds the record of a note with its sort key. Returns 1, or 0 after the
// message when memory runs out.
static int hold_note(MachineDump* dump, const MachineNote& note,
                     const char* category, std::size_t category_len) {
  constexpr std::size_t most = note_record_max(LINE_BUF_SIZE);
  if (!grow(&dump->bytes, &dump->room, dump->used, most) ||
      !grow(&dump->notes, &dump->capacity, dump->count, 1))
    return 0;
  HeldNote& held = dump->notes[dump->count++];
  std::memset(held.key, 0, sizeof held.key);
  if (dump->sort_mode == SortMode::category) {
    std::memcpy(held.key, category, category_len);
  } else {
    std::memcpy(held.key, note.date, DATE_LEN);
    std::memcpy(held.key + DATE_LEN, note.time, TIME_LEN);
  }
  held.start = dump->used;
  held.len = write_note_record(dump->format, note, dump->bytes + dump->used);
  dump->used += held.len;
  return 1;
}

// Takes the line line[0, len), as the splitting reader reads it (no NUL),
// numbered number: writes or holds its note. slack: the line lies in the
// reader's buffer. Returns 1 when it is a note, 0 when the reader rejects
// it, -1 after the message when memory runs out.
static int take_note(MachineDump* dump, const char* line, std::size_t len,
                     std::int64_t number, bool slack) {
  SplitFields fields;
  if (!find_split_fields(line, len, &fields)) return 0;
  // The category as the table holds it, then without its padding.
  std::size_t stored = fields.category_end - CATEGORY_POS;
  if (stored > CATEGORY_LEN) stored = CATEGORY_LEN;
  std::size_t kept = stored;
  while (kept > 0 && line[CATEGORY_POS + kept - 1] == ' ') kept--;
  MachineNote note = {number,
                      line + DATE_POS,
                      line + TIME_POS,
                      line + CATEGORY_POS,
                      kept,
                      line + fields.text_pos,
                      fields.text_end - fields.text_pos,
                      slack};
  if (!dump->hold) {
    put_note_record(dump->out, dump->format, note);
    return 1;
  }
  return hold_note(dump, note, line + CATEGORY_POS, stored) ? 1 : -1;
}

// Takes the lines of a plain run within range, the first numbered first.
// Their fields lie before their breaks, where the bytes on disk are as
// read. Returns 1, or 0 after the message when memory runs out.
static int take_run(MachineDump* dump, const PlainLines& lines,
                    const DateRange& range, std::int64_t first) {
  const char* data = lines.run.data;
  const std::uint16_t* at = lines.at;
  auto count = static_cast<std::size_t>(lines.run.lines);
  for (std::size_t i = 0; i < count; i++) {
    if (range.given && !in_date_range(range, data + at[i])) continue;
    int took = take_note(dump, data + at[i], at[i + 1] - at[i],
                         first + static_cast<std::int64_t>(i), true);
    if (took < 0) return 0;
    if (took == 0) {
      char line[LINE_BUF_SIZE];
      report_invalid(line, copy_plain_line(data + at[i], at[i + 1] - at[i], line));
    }
  }
  return 1;
}

// Reads every note of fd within range into dump, reporting the lines of
// the range that are none. Returns 1; 0 after the message when reading
// fails or memory runs out.
static int read_notes(int fd, const char* path, const DateRange& range,
                      MachineDump* dump) {
  static LineReader reader;
  line_reader_init(&reader, fd);
  static PlainLines lines;
  TextLine pieces[BATCH];
  std::size_t n = 0;
  std::int64_t number = 0;
  for (;;) {
    if (peek_plain_lines(&reader, &lines)) {
      if (!take_run(dump, lines, range, number + 1)) return 0;
      number += lines.run.lines;
      skip_plain_run(&reader, lines.run);
      continue;
    }
    int got = next_lines(&reader, pieces, BATCH, &n);
    if (got < 0) {
      print_read_error(path, errno);
      return 0;
    }
    if (got == 0) return 1;
    for (std::size_t i = 0; i < n; i++) {
      number += is_counted_line(pieces[i]);
      char line[LINE_BUF_SIZE];
      copy_line(pieces[i], line);  // a NUL ends it there
      std::size_t len = std::strlen(line);
      if (!wanted(range, line, len)) continue;
      int took = take_note(dump, line, len, number, false);
      if (took < 0) return 0;
      if (took == 0) report_invalid(line, len);
    }
  }
}

// Writes out the held notes in the table's order: by the sort mode's key
// (reversed when reverse) with ties in file order, or the file's reversed.
static void write_held(MachineDump* dump, bool reverse) {
  HeldNote* notes = dump->notes;
  std::size_t count = dump->count;
  if (dump->sort_mode == SortMode::none) {
    std::reverse(notes, notes + count);
  } else {
    std::size_t key_len =
        dump->sort_mode == SortMode::date ? DATE_LEN + TIME_LEN : CATEGORY_LEN;
    // The default orders: newest first, categories A to Z.
    int sign = (dump->sort_mode == SortMode::date) != reverse ? -1 : 1;
    // Ties in file order, which is the order of the records' places: a
    // stable sort would take its buffer from the C++ runtime, which the
    // programs do not link.
    std::sort(notes, notes + count, [&](const HeldNote& a, const HeldNote& b) {
      int c = std::memcmp(a.key, b.key, key_len) * sign;
      return c != 0 ? c < 0 : a.start < b.start;
    });
  }
  for (std::size_t i = 0; i < count; i++)
    std::fwrite(dump->bytes + notes[i].start, 1, notes[i].len, stdout);
}

// Shows every note of the file at path in format, in the table's order.
// Returns 1 on success, 0 after a message.
static int dump_machine(const char* path, int archive, const DateRange& range,
                        MachineFormat format, SortMode sort_mode, bool reverse) {
  int fd = -1;
  if (!open_notes_to_show(path, archive, &fd)) return 0;
  static RecordBuffer out;
  static char output[RECORD_BLOCK];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);
  write_stdout_as_bytes();
  MachineDump dump = {format, sort_mode, sort_mode != SortMode::none || reverse,
                      &out, nullptr, 0, 0, nullptr, 0, 0};
  print_notes_header(format);
  int read_ok = read_notes(fd, path, range, &dump);
  (void)close_file(fd);
  flush_records(&out);
  if (read_ok && dump.hold) write_held(&dump, reverse);
  std::free(dump.bytes);
  std::free(dump.notes);
  return finish_output() && read_ok;
}

// Loads, orders and shows the entries of the chosen file. Returns 1 on
// success, 0 after a message.
static int dump_entries(NoteEntry* entries, SortMode sort_mode, bool reverse,
                        int archive, const TableLook& look,
                        const DateRange& range, MachineFormat format) {
  char path[MAX_PATH_LEN];
  if (!resolve_notes_file(path, MAX_PATH_LEN,
                          archive ? ARCHIVE_FILE_NAME : ACTIVE_FILE_NAME))
    return 0;
  notice_conflict_copies_of(path);
  if (format != MachineFormat::none)
    return dump_machine(path, archive, range, format, sort_mode, reverse);
  std::int32_t count = 0;
  std::int64_t total = 0;
  if (!load_entries(path, archive, range, entries, &count, &total)) return 0;
  if (count == 0) {
    std::fputs(archive ? "No archived entries.\n" : "No entries found.\n",
               stdout);
    return finish_output();
  }
  if (sort_mode != SortMode::none)
    sort_entries(entries, count, sort_mode, reverse);
  else if (reverse)
    std::reverse(entries, entries + count);
  print_entries(entries, count, archive, look);
  if (!finish_output()) return 0;
  if (total > count)
    std::fprintf(stderr,
                 "jldump: showing the last %d of %" PRId64
                 " entries; jlfind searches them all\n",
                 static_cast<int>(count), total);
  return 1;
}

// What the command line asks for, besides the shared options.
struct DumpRequest : SharedOptions {
  SortMode sort_mode = SortMode::none;
  bool reverse = false;
};

enum DumpOption { BY_DATE, BY_CATEGORY, REVERSE };

static const OptionRow OPTIONS[] = {
    {"-d", "--date", ValueKind::none, BY_DATE, nullptr},
    {"-c", "--category", ValueKind::none, BY_CATEGORY, nullptr},
    {"-r", "--reverse", ValueKind::none, REVERSE, nullptr},
    ARCHIVE_ROW,
    SIMPLE_ROW,
    FROM_ROW,
    TO_ROW,
    JSON_ROW,
    CSV_ROW,
    WRAP_ROW,
    COLOR_ROW,
};

static const char* take_option(void* request, const MetOption& met) {
  auto* req = static_cast<DumpRequest*>(request);
  if (met.id == REVERSE) {
    req->reverse = true;
    return nullptr;
  }
  // One sort mode, even the same one twice.
  if (req->sort_mode != SortMode::none)
    return "cannot specify multiple sort options";
  req->sort_mode = met.id == BY_DATE ? SortMode::date : SortMode::category;
  return nullptr;
}

static const CommandLine COMMAND_LINE = {
    "jldump", print_usage, OPTIONS, std::size(OPTIONS), Operands::none,
    take_option, nullptr};

int main(int argc, char** argv) {
  DumpRequest req;
  int status = read_command_line(COMMAND_LINE, argc, argv, &req, &req);
  if (status >= 0) return status;
  auto* entries =
      static_cast<NoteEntry*>(std::malloc(MAX_ENTRIES * sizeof(NoteEntry)));
  if (entries == nullptr) {
    print_no_memory();
    return 1;
  }
  TableLook look = {req.simple_output, req.wrap, req.color};
  status = dump_entries(entries, req.sort_mode, req.reverse, req.archive,
                        look, req.range, req.format)
               ? 0
               : 1;
  std::free(entries);
  return status;
}
