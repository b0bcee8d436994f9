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
#include "git_markers.h"
#include "host.h"
#include "line_engine.h"
#include "machine_output.h"
#include "messages.h"
#include "notes_transaction.h"
#include "option_texts.h"
#include "options.h"
#include "output.h"
#include "results_table.h"
#include "store_location.h"
#include "tags.h"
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
             "  -t, --tag TAG   Only entries that carry TAG or a tag below it\n"
             "                  (#tag or @name; a word is #word); every -t must hold\n"
             "  --json          One JSON object per entry, every entry\n"
             "  --csv           CSV with a header row, every entry\n"
             "  --wrap          Show a long text whole, on as many rows as it takes\n"
             "  --color WHEN    Colour: auto (on a terminal), always or never\n",
             WHEN_FORMS);
}

// The order rule of every view: by date and time, newest first, or by
// category, A to Z, each turned round by reverse; or the file's order,
// reversed by reverse. Notes that compare equal keep their file order, on
// every host.
struct NoteOrder {
  SortMode mode;
  bool reverse;
};

// A note's sort key: its date and time, or its category as stored (its
// padding too), zeros after; and its place in file order.
constexpr std::size_t SORT_KEY_LEN = DATE_LEN + TIME_LEN;
struct HeldNote {
  char key[SORT_KEY_LEN];
  std::size_t start;  // the place; for a held record, where it starts
  std::size_t len;    // a held record's length
};

static void put_sort_key(SortMode mode, const char* date, const char* time,
                         const char* category, std::size_t category_len,
                         HeldNote* note) {
  std::memset(note->key, 0, sizeof note->key);
  if (mode == SortMode::category) {
    std::memcpy(note->key, category, category_len);
  } else {
    std::memcpy(note->key, date, DATE_LEN);
    std::memcpy(note->key + DATE_LEN, time, TIME_LEN);
  }
}

// Whether note a comes before note b.
static bool comes_before(const NoteOrder& order, const HeldNote& a,
                         const HeldNote& b) {
  if (order.mode == SortMode::none)
    return order.reverse ? a.start > b.start : a.start < b.start;
  int c = std::memcmp(a.key, b.key, SORT_KEY_LEN);
  c = (c > 0) - (c < 0);
  if ((order.mode == SortMode::date) != order.reverse) c = -c;
  return c != 0 ? c < 0 : a.start < b.start;
}

// Sorts notes by order. Ties fall to the places, which are distinct: a
// stable sort would take its buffer from the C++ runtime, which the
// programs do not link.
static void sort_notes(HeldNote* notes, std::size_t count,
                       const NoteOrder& order) {
  std::sort(notes, notes + count, [&](const HeldNote& a, const HeldNote& b) {
    return comes_before(order, a, b);
  });
}

// Whether the view's order is the file's own.
static bool in_file_order(const NoteOrder& order) {
  return order.mode == SortMode::none && !order.reverse;
}

// Puts the entries, in file order, in the order of the view.
static void sort_entries(NoteEntry* entries, std::int32_t count,
                         const NoteOrder& order) {
  static HeldNote notes[MAX_ENTRIES];
  static NoteEntry sorted[MAX_ENTRIES];
  if (in_file_order(order)) return;
  for (std::int32_t i = 0; i < count; i++) {
    const NoteEntry& e = entries[i];
    put_sort_key(order.mode, e.date, e.time, e.category,
                 std::strlen(e.category), &notes[i]);
    notes[i].start = static_cast<std::size_t>(i);
  }
  sort_notes(notes, static_cast<std::size_t>(count), order);
  for (std::int32_t i = 0; i < count; i++) sorted[i] = entries[notes[i].start];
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

// Parses the line at offset at, reading on from the reader's position
// (not past it) into entry. Returns 1 when it parses, 0 when the line is
// not there or no longer parses, -1 on a read error (errno set).
static int read_entry_at(LineReader* reader, long long at, NoteEntry* entry) {
  char line[LINE_BUF_SIZE];
  TextLine piece;
  for (;;) {
    long long offset = line_reader_offset(reader);
    if (offset < 0) return -1;
    if (offset > at) return 0;
    int got = next_line(reader, &piece);
    if (got <= 0) return got;
    if (offset == at) {
      copy_line(piece, line);
      return parse_entry_fields(line, entry) != 0;
    }
  }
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
  std::int32_t kept = first;
  for (std::int32_t k = first; k < ring->count; k++) {
    int found = ring->at[k] < 0
                    ? 1
                    : read_entry_at(reader, ring->at[k], &ring->entries[k]);
    if (found < 0) return 0;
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
  // git's conflict markers are no notes: the hint names the file instead.
  if (marker_kind(line, len) != MarkerKind::none) return;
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

// One line of the range as the read loop hands it on: a line of a plain
// run as it stands on disk (its fields lie before its break, where the
// bytes on disk are as read; SCAN_SLACK bytes readable past it), or a
// piece copied into a zero-ended line buffer.
struct LineAt {
  const char* data;
  std::size_t len;
  std::int64_t number;  // among the counted lines, from 1
  long long offset;     // its place in the file when the view wants it, or -1
  bool plain;
};

// Whether the view wants the places of a plain run's lines: the ring
// keeps a line by its place alone past the first MAX_ENTRIES entries,
// where a long file spends its time and a short one never goes.
static bool wants_places(const EntryRing& ring) {
  return ring.total >= MAX_ENTRIES;
}

// Takes a line (as LineAt holds it) into the ring parsed. Returns 1, or 0
// when the reader rejects it.
static int parse_into_ring(EntryRing* ring, const char* data, std::size_t len,
                           bool plain) {
  char copy[LINE_BUF_SIZE];
  const char* line = data;
  if (plain) {
    (void)copy_plain_line(data, len, copy);
    line = copy;
  }
  if (!parse_entry_fields(line, ring_slot(ring))) return 0;
  ring_keep(ring);
  return 1;
}

// Takes a line into the ring: by its place alone when it has one, else
// parsed. Returns 1, or 0 when the reader rejects it.
static int take_line(EntryRing* ring, LineAt at) {
  if (at.offset >= 0 && accepts_entry_fields(at.data, at.len)) [[likely]] {
    ring_keep(ring, at.offset);
    return 1;
  }
  return parse_into_ring(ring, at.data, at.len, at.plain);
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

// The notes of a machine dump, written out as they come or, for an order
// other than the file's, held until the end.
struct MachineDump {
  MachineFormat format;
  NoteOrder order;
  bool hold;
  RecordBuffer* out;
  char* bytes;  // the held records, one after the other
  std::size_t used;
  std::size_t room;
  HeldNote* notes;
  std::size_t count;
  std::size_t capacity;
};

static bool wants_places(const MachineDump&) { return false; }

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
  put_sort_key(dump->order.mode, note.date, note.time, category, category_len,
               &held);
  held.start = dump->used;
  held.len = write_note_record(dump->format, note, dump->bytes + dump->used);
  dump->used += held.len;
  return 1;
}

// Takes a line, as the splitting reader reads it (no NUL): writes or holds
// its note. Returns 1 when it is a note, 0 when the reader rejects it, -1
// after the message when memory runs out.
static int take_line(MachineDump* dump, LineAt at) {
  const char* line = at.data;
  SplitFields fields;
  if (!find_split_fields(line, at.len, &fields)) return 0;
  // The category as the table holds it (to the first comma, as the
  // fields), and without its padding: found without a branch per byte.
  std::size_t kept = 0;
  std::size_t stored = category_span(line, at.len, &kept);
  MachineNote note = {at.number,
                      line + DATE_POS,
                      line + TIME_POS,
                      line + CATEGORY_POS,
                      kept,
                      line + fields.text_pos,
                      fields.text_end - fields.text_pos,
                      at.plain};
  if (!dump->hold) {
    put_note_record(dump->out, dump->format, note);
    return 1;
  }
  return hold_note(dump, note, line + CATEGORY_POS, stored) ? 1 : -1;
}

// The lines a view may show: those of the range that carry the tags.
struct DumpFilter {
  DateRange range;
  const TagFilter* tags;
  LazyCharMode* chars;
};

// Whether a line (no NUL in line[0, len)) is one a view may show: only the
// lines of the filter count at all, and with tags only notes.
static bool wanted(const DumpFilter& filter, const char* line,
                   std::size_t len) {
  if (filter.range.given &&
      (len < DATE_LEN || !in_date_range(filter.range, line)))
    return false;
  if (filter.tags->count == 0) return true;
  SplitFields fields;
  return find_split_fields(line, len, &fields) &&
         carries_tags(filter.chars, line + fields.text_pos,
                      fields.text_end - fields.text_pos, *filter.tags);
}

// Reports a line (as LineAt holds it) that the reader rejects.
static void report_rejected(const char* data, std::size_t len, bool plain) {
  if (!plain) {
    report_invalid(data, len);
    return;
  }
  char line[LINE_BUF_SIZE];
  report_invalid(line, copy_plain_line(data, len, line));
}

// Hands one line to the view, and reports it when the reader rejects it.
// Returns 1, or 0 after the view's message.
template <typename View>
static int hand_on(View* view, LineAt at) {
  int took = take_line(view, at);
  if (took == 0) report_rejected(at.data, at.len, at.plain);
  return took >= 0;
}

// Hands on the lines of a plain run within range, the first numbered
// first; with their places in the file where the view wants them.
// Returns 1, or 0 after the view's message.
template <typename View>
static int hand_on_run(View* view, LineReader* reader, const DumpFilter& filter,
                       const PlainLines& lines, std::int64_t first) {
  long long base = wants_places(*view) ? line_reader_offset(reader) : -1;
  const char* data = lines.run.data;
  const std::uint16_t* at = lines.at;
  auto count = static_cast<std::size_t>(lines.run.lines);
  for (std::size_t i = 0; i < count; i++) {
    if (!wanted(filter, data + at[i], at[i + 1] - at[i])) continue;
    LineAt line = {data + at[i], static_cast<std::size_t>(at[i + 1] - at[i]),
                   first + static_cast<std::int64_t>(i),
                   base >= 0 ? base + at[i] : -1, true};
    if (!hand_on(view, line)) return 0;
  }
  return 1;
}

// Pieces taken from the reader at a time.
constexpr std::size_t BATCH = 64;

// The one read loop of every view: hands each line of the file at reader
// within range to the view, in file order, reporting each that the reader
// rejects. Returns 1 at the end of the file; 0 on a read error (errno
// set; nothing printed); -1 after the view's message.
template <typename View>
static int read_lines(LineReader* reader, const DumpFilter& filter,
                      View* view) {
  static PlainLines lines;
  char line[LINE_BUF_SIZE];
  TextLine pieces[BATCH];
  std::size_t n = 0;
  std::int64_t number = 0;
  for (;;) {
    if (peek_plain_lines(reader, &lines)) {
      if (!hand_on_run(view, reader, filter, lines, number + 1)) return -1;
      number += lines.run.lines;
      skip_plain_run(reader, lines.run);
      continue;
    }
    int got = next_lines(reader, pieces, BATCH, &n);
    if (got <= 0) return got == 0 ? 1 : 0;
    for (std::size_t i = 0; i < n; i++) {
      number += is_counted_line(pieces[i]);
      copy_line(pieces[i], line);  // a NUL ends it there
      std::size_t len = std::strlen(line);
      if (!wanted(filter, line, len)) continue;
      if (!hand_on(view, LineAt{line, len, number, -1, false})) return -1;
    }
  }
}

// Reads the last MAX_ENTRIES entries of the file within range into
// entries, in file order. Returns 1 with *count set and *total the entries
// of the whole file in range; 0 after a message when the file cannot be
// opened or read.
static int load_entries(const char* path, int archive, const DumpFilter& filter,
                        NoteEntry* entries, std::int32_t* count,
                        std::int64_t* total) {
  int fd = -1;
  if (!open_notes_to_show(path, archive, &fd)) return 0;
  static LineReader reader;
  line_reader_init(&reader, fd);
  static EntryRing ring;
  ring = {entries, {}, 0, 0, 0};
  int done = read_lines(&reader, filter, &ring) == 1;  // the ring never fails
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

// Writes out the held notes in the view's order.
static void write_held(MachineDump* dump) {
  sort_notes(dump->notes, dump->count, dump->order);
  for (std::size_t i = 0; i < dump->count; i++)
    std::fwrite(dump->bytes + dump->notes[i].start, 1, dump->notes[i].len,
                stdout);
}

// Shows every note of the file at path in format, in the view's order.
// Returns 1 on success, 0 after a message.
static int dump_machine(const char* path, int archive, const DumpFilter& filter,
                        MachineFormat format, const NoteOrder& order) {
  int fd = -1;
  if (!open_notes_to_show(path, archive, &fd)) return 0;
  static RecordBuffer out;
  static char output[RECORD_BLOCK];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);
  write_stdout_as_bytes();
  MachineDump dump = {
      format, order, !in_file_order(order), &out, nullptr, 0, 0, nullptr, 0, 0};
  print_notes_header(format);
  static LineReader reader;
  line_reader_init(&reader, fd);
  int read = read_lines(&reader, filter, &dump);
  if (read == 0) print_read_error(path, errno);
  (void)close_file(fd);
  flush_records(&out);
  if (read > 0 && dump.hold) write_held(&dump);
  std::free(dump.bytes);
  std::free(dump.notes);
  return finish_output() && read > 0;
}

// Loads, orders and shows the entries of the chosen file. Returns 1 on
// success, 0 after a message.
static int dump_entries(NoteEntry* entries, SortMode sort_mode, bool reverse,
                        int archive, const TableLook& look,
                        const DumpFilter& filter, MachineFormat format) {
  char path[MAX_PATH_LEN];
  if (!resolve_notes_file(path, MAX_PATH_LEN,
                          archive ? ARCHIVE_FILE_NAME : ACTIVE_FILE_NAME))
    return 0;
  notice_conflict_copies_of(path);
  if (!notes_settle_of(path)) return 0;
  NoteOrder order = {sort_mode, reverse};
  if (format != MachineFormat::none)
    return dump_machine(path, archive, filter, format, order);
  std::int32_t count = 0;
  std::int64_t total = 0;
  if (!load_entries(path, archive, filter, entries, &count, &total)) return 0;
  if (count == 0) {
    std::fputs(archive ? "No archived entries.\n" : "No entries found.\n",
               stdout);
    return finish_output();
  }
  sort_entries(entries, count, order);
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
    TAG_ROW,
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
  LazyCharMode chars = lazy_char_mode();
  DumpFilter filter = {req.range, &req.tags, &chars};
  status = dump_entries(entries, req.sort_mode, req.reverse, req.archive,
                        look, filter, req.format)
               ? 0
               : 1;
  std::free(entries);
  return status;
}
