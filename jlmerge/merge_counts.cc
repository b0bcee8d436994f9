#include "merge_counts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "growing.h"
#include "host.h"
#include "messages.h"

HeldFile::~HeldFile() { free_table(buf, capacity); }

static int no_memory() {
  print_no_memory();
  return 0;
}

// Gives file a buffer of capacity bytes, its first len bytes kept.
// Returns 1, or 0 after the message.
static int hold_room(HeldFile* file, std::size_t capacity, std::size_t len) {
  // On large pages, like the table: the files are read whole.
  auto* buf = static_cast<char*>(alloc_table(capacity));
  if (buf == nullptr) return no_memory();
  if (len > 0) std::memcpy(buf, file->buf, len);
  free_table(file->buf, file->capacity);
  file->buf = buf;
  file->capacity = capacity;
  return 1;
}

int hold_file(int fd, const char* path, HeldFile* file) {
  FileInfo info;
  std::size_t capacity = BLOCK_SIZE;
  if (open_file_info(fd, &info) && info.size > 0)
    capacity = static_cast<std::size_t>(info.size) + BLOCK_SIZE;
  if (seek_file(fd, 0, SEEK_SET) != 0) {
    print_read_error(path, errno);
    return 0;
  }
  if (!hold_room(file, capacity, 0)) return 0;
  std::size_t len = 0;
  for (;;) {
    // The file grew since its size was read.
    if (len == file->capacity && !hold_room(file, 2 * len, len)) return 0;
    long long n = read_file(fd, file->buf + len, file->capacity - len);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      print_read_error(path, errno);
      return 0;
    }
    len += static_cast<std::size_t>(n);
  }
  file->bytes = {file->buf, len};
  return 1;
}

// Every pass over a held file reads it through this one reader, a pass at
// a time, the plain runs it finds taken a line at a time from their
// places.
static LineReader held_reader;
static PlainLines held_run;
static std::size_t held_run_next;  // the line of held_run next taken
static bool in_held_run;

// One physical line of a held file, as the programs read it: its bytes in
// the file without the line end, and whether its first piece is counted.
struct HeldLine {
  const char* data;
  std::size_t len;
  bool counted;
};

// Takes the next line of the held run. Returns false when it has no more,
// and the reader then goes on after it.
static bool next_run_line(HeldLine* line) {
  const PlainRun& run = held_run.run;
  if (held_run_next == static_cast<std::size_t>(run.lines)) {
    skip_plain_run(&held_reader, run);
    in_held_run = false;
    return false;
  }
  const char* start = run.data + held_run.at[held_run_next];
  std::size_t len = held_run.at[held_run_next + 1] - held_run.at[held_run_next];
  held_run_next++;
  // A plain line is one counted piece; held_place finds any byte of the
  // reader's as it finds a piece.
  line->data = held_place(&held_reader, {start, len});
  line->len = plain_piece_len(start, len) - 1;
  line->counted = true;
  return true;
}

// Takes the next line of the file that held_reader reads. Returns whether
// there was one (held bytes cannot fail to read).
static bool next_held_line(HeldLine* line) {
  if (in_held_run && next_run_line(line)) return true;
  if (peek_plain_lines(&held_reader, &held_run)) {
    in_held_run = true;
    held_run_next = 0;
    return next_run_line(line);
  }
  TextLine piece;
  if (next_line(&held_reader, &piece) <= 0) return false;
  line->data = held_place(&held_reader, piece);
  line->counted = is_counted_line(piece);
  // Each break reads as one LF, so the pieces' lengths add up to the
  // line's bytes and one for its break.
  std::size_t len = piece.len;
  while (!ends_line(piece) && next_line(&held_reader, &piece) > 0)
    len += piece.len;
  line->len = len - (piece.data[piece.len - 1] == '\n');
  return true;
}

static void read_held(const HeldBytes& file) {
  line_reader_init_held(&held_reader, file.data, file.len);
  in_held_run = false;
}

MergePlan::~MergePlan() {
  std::free(tallies);
  free_table(slots, slot_count * sizeof(std::uint64_t));
  for (std::uint32_t* a : notes_at) std::free(a);
  for (std::size_t i = 0; i < copy_count; i++) std::free(copy_at[i]);
  std::free(copy_at);
  std::free(gained[0].lines);
  std::free(gained[1].lines);
  std::free(doubles.lines);
}

static std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

// A hash of the bytes taken eight at a time: lines are hashed by the
// million, and a byte at a time costs more than the rest of the count.
static std::uint64_t hash_of(const char* data, std::size_t len) {
  constexpr std::uint64_t K0 = 0xa0761d6478bd642fu;
  constexpr std::uint64_t K1 = 0xe7037ed1a0b428dbu;
  std::uint64_t h = mix(len ^ K0, K1);
  for (; len >= 8; data += 8, len -= 8) {
    std::uint64_t w;
    std::memcpy(&w, data, 8);
    h = mix(h ^ w, K1);
  }
  std::uint64_t w = 0;
  std::memcpy(&w, data, len);
  return mix(h ^ w ^ K0, K1);
}

static void place(std::uint64_t* slots, std::size_t mask, std::uint64_t hash,
                  std::uint32_t index) {
  std::size_t i = hash & mask;
  while (slots[i] != 0) i = (i + 1) & mask;
  slots[i] = (hash & 0xFFFFFFFF00000000u) | (index + 1u);
}

// Makes room for count more tallies, so that the slots stay at most half
// full: doubles the slots (or makes the first ones) until they do. Returns
// 1, or 0 after the message.
static int reserve(MergePlan* plan, std::size_t count) {
  std::size_t need = plan->tally_count + count;
  if (need >= 0xFFFFFFFFu) return no_memory();
  if (!grow_items(&plan->tallies, &plan->tally_capacity, need)) return 0;
  std::size_t slots = plan->slot_count == 0 ? 1 << 16 : plan->slot_count;
  while (slots < 2 * need) slots *= 2;
  if (slots == plan->slot_count) return 1;
  auto* table = static_cast<std::uint64_t*>(
      alloc_table(slots * sizeof(std::uint64_t)));
  if (table == nullptr) return no_memory();
  for (std::size_t i = 0; i < plan->tally_count; i++)
    place(table, slots - 1, plan->tallies[i].hash,
          static_cast<std::uint32_t>(i));
  free_table(plan->slots, plan->slot_count * sizeof(std::uint64_t));
  plan->slots = table;
  plan->slot_count = slots;
  return 1;
}

// The tally of a line with the given hash, added when it is new (reserve
// has made room). Returns its index.
static std::uint32_t tally_of(MergePlan* plan, const HeldLine& line,
                              std::uint64_t hash) {
  std::uint64_t top = hash & 0xFFFFFFFF00000000u;
  std::size_t mask = plan->slot_count - 1;
  std::size_t i = hash & mask;
  for (; plan->slots[i] != 0; i = (i + 1) & mask) {
    if ((plan->slots[i] & 0xFFFFFFFF00000000u) != top) continue;
    auto at = static_cast<std::uint32_t>(plan->slots[i]) - 1;
    const LineTally& t = plan->tallies[at];
    if (t.len == line.len && std::memcmp(t.data, line.data, line.len) == 0)
      return at;
  }
  auto index = static_cast<std::uint32_t>(plan->tally_count++);
  plan->tallies[index] = {hash, line.data, static_cast<std::uint32_t>(line.len),
                          0, {0, 0}, {0, 0}, {0, 0}};
  plan->slots[i] = top | (index + 1u);
  return index;
}

// The number of lines of a file at most: one per line break, and one for a
// last line without it.
static std::size_t line_bound(const HeldBytes& file) {
  std::size_t n = 1;
  const char* p = file.data;
  const char* end = file.data + file.len;
  while (p != end) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    n++;
    p++;
  }
  return n;
}

// Makes room for the lines of the files (as many as the first one holds
// at most, and the rest after it) at once. Returns 1, or 0 after the
// message.
static int reserve_for(MergePlan* plan, std::initializer_list<HeldBytes> files,
                       const MergeCopy* copies = nullptr,
                       std::size_t count = 0) {
  std::size_t n = 0;
  for (const HeldBytes& f : files) n += line_bound(f);
  for (std::size_t i = 0; i < count; i++) n += line_bound(copies[i].bytes);
  return reserve(plan, n);
}

// Finds the tally of each counted line of file, kept in *at; calls
// count(tally) for each, and adds the short lines to *short_lines. Returns
// 1, or 0 after the message.
template <typename Count>
static int tally_file(MergePlan* plan, const HeldBytes& file,
                      std::uint32_t** at, std::int64_t* short_lines,
                      Count count) {
  // A counted line takes MIN_ENTRY_LINE bytes at least; the pages past
  // those the file holds are never touched.
  std::size_t bound = file.len / MIN_ENTRY_LINE + 1;
  *at = static_cast<std::uint32_t*>(std::malloc(bound * sizeof(std::uint32_t)));
  if (*at == nullptr) return no_memory();
  // The lines go in batches, their slots asked of memory ahead: the table
  // is far larger than the caches.
  constexpr std::size_t BATCH = 16;
  HeldLine batch[BATCH];
  std::uint64_t hashes[BATCH];
  std::size_t n = 0;
  read_held(file);
  for (;;) {
    std::size_t k = 0;
    while (k < BATCH && next_held_line(&batch[k])) {
      if (!batch[k].counted) {
        (*short_lines)++;
        continue;
      }
      hashes[k] = hash_of(batch[k].data, batch[k].len);
      __builtin_prefetch(&plan->slots[hashes[k] & (plan->slot_count - 1)]);
      if (plan->tally_count + k + 1 > plan->tally_capacity ||
          2 * (plan->tally_count + k + 1) > plan->slot_count) {
        if (!reserve(plan, k + 1)) return 0;
      }
      k++;
    }
    for (std::size_t j = 0; j < k; j++) {
      std::uint32_t index = tally_of(plan, batch[j], hashes[j]);
      (*at)[n++] = index;
      count(plan->tallies[index]);
    }
    if (k < BATCH) return 1;
  }
}

static int add_line(GainedList* list, const LineTally& t) {
  if (!grow_items(&list->lines, &list->capacity, list->count + 1)) return 0;
  list->lines[list->count++] = {t.data, t.len};
  return 1;
}

// Takes from the file what its part still needs (seen counting down), in
// the file's order.
static int take_gains(MergePlan* plan, const HeldBytes& file,
                      const std::uint32_t* at, int part,
                      std::size_t* needed) {
  std::size_t n = 0;
  HeldLine line;
  read_held(file);
  while (*needed > 0 && next_held_line(&line)) {
    if (!line.counted) continue;
    LineTally& t = plan->tallies[at[n++]];
    if (t.seen[part] == 0) continue;
    t.seen[part]--;
    (*needed)--;
    if (!add_line(&plan->gained[part], t)) return 0;
  }
  return 1;
}

static void add_print(MergePlan* plan, const GainedList& list,
                      std::uint64_t salt) {
  std::uint64_t h = plan->counts.print ^ salt;
  for (std::size_t i = 0; i < list.count; i++)
    h = (h ^ hash_of(list.lines[i].data, list.lines[i].len)) * 0x100000001b3u;
  plan->counts.print = h;
}

// Sets seen of a planned tally to what each part still needs, adding it to
// needed[part], and marks the parts that change.
static void set_needs(MergePlan* plan, LineTally& t, std::size_t needed[2]) {
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    std::uint32_t need =
        t.want[part] > t.held[part] ? t.want[part] - t.held[part] : 0;
    t.seen[part] = need;
    needed[part] += need;
    if (t.want[part] != t.held[part]) plan->changes[part] = true;
  }
}

// Takes what each part needs from the copies of it, in their order, and
// sorts the gained lines as they will go in. Returns 1, or 0 after the
// message.
static int take_all_gains(MergePlan* plan, const MergeCopy* copies,
                          std::size_t count, std::size_t needed[2]) {
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    for (std::size_t c = 0; c < count && needed[part] > 0; c++) {
      if (copies[c].part == part &&
          !take_gains(plan, copies[c].bytes, plan->copy_at[c], part,
                      &needed[part]))
        return 0;
    }
    LineList gained = {plan->gained[part].lines, plan->gained[part].count};
    if (!sort_by_order_key(&gained)) return 0;
  }
  return 1;
}

// The active file's lines beyond what it keeps that the archive held
// before: a crash left them in both files.
static int find_doubles(MergePlan* plan, const HeldBytes& active) {
  for (std::size_t i = 0; i < plan->tally_count; i++)
    plan->tallies[i].seen[ACTIVE_PART] = 0;
  std::size_t n = 0;
  HeldLine line;
  read_held(active);
  while (next_held_line(&line)) {
    if (!line.counted) continue;
    LineTally& t = plan->tallies[plan->notes_at[ACTIVE_PART][n++]];
    std::uint32_t k = ++t.seen[ACTIVE_PART];
    std::uint32_t gain = t.want[ARCHIVE_PART] - t.held[ARCHIVE_PART];
    if (k > t.want[ACTIVE_PART] && k - t.want[ACTIVE_PART] > gain &&
        !add_line(&plan->doubles, t))
      return 0;
  }
  return 1;
}

int plan_two_way(MergePlan* plan, const HeldBytes notes[2],
                 const MergeCopy* copies, std::size_t count) {
  if (!reserve_for(plan, {notes[0], notes[1]}, copies, count)) return 0;
  std::int64_t notes_short = 0;
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    if (!tally_file(plan, notes[part], &plan->notes_at[part], &notes_short,
                    [part](LineTally& t) { t.held[part]++; }))
      return 0;
  }
  plan->copy_at =
      static_cast<std::uint32_t**>(std::calloc(count + 1, sizeof(std::uint32_t*)));
  if (plan->copy_at == nullptr) return no_memory();
  plan->copy_count = count;
  for (std::size_t c = 0; c < count; c++) {
    int part = copies[c].part;
    auto stamp = static_cast<std::uint32_t>(c + 1);
    auto count_line = [part, stamp](LineTally& t) {
      if (t.stamp != stamp) {
        t.stamp = stamp;
        t.seen[0] = t.seen[1] = 0;
      }
      if (++t.seen[part] > t.want[part]) t.want[part] = t.seen[part];
    };
    if (!tally_file(plan, copies[c].bytes, &plan->copy_at[c],
                    &plan->counts.short_lines, count_line))
      return 0;
  }
  bool doubles = false;  // the active file gives up lines the archive holds
  std::size_t needed[2] = {0, 0};
  // The archive holds a line as often as any file archives it; the active
  // file as often as any holds it there, less what the archive holds.
  for (std::size_t i = 0; i < plan->tally_count; i++) {
    LineTally& t = plan->tallies[i];
    std::uint32_t archived = std::max(t.held[1], t.want[1]);
    std::uint32_t active = std::max(t.held[0], t.want[0]);
    t.want[1] = archived;
    t.want[0] = active > archived ? active - archived : 0;
    if (t.want[0] > t.held[0]) plan->counts.added += t.want[0] - t.held[0];
    std::uint32_t dropped = t.held[0] > t.want[0] ? t.held[0] - t.want[0] : 0;
    plan->counts.archived += std::max(archived - t.held[1], dropped);
    if (dropped > archived - t.held[1]) doubles = true;
    set_needs(plan, t, needed);
  }
  if (!take_all_gains(plan, copies, count, needed)) return 0;
  if (doubles && !find_doubles(plan, notes[ACTIVE_PART])) return 0;
  add_print(plan, plan->gained[0], 1);
  add_print(plan, plan->gained[1], 2);
  add_print(plan, plan->doubles, 3);
  return 1;
}

// The three-way count of a line: each side's change from the base, both
// taken when they differ in sign or one is none, else the larger one.
static std::uint32_t three_way(std::uint32_t base, std::uint32_t ours,
                               std::uint32_t theirs) {
  std::int64_t a = static_cast<std::int64_t>(ours) - base;
  std::int64_t b = static_cast<std::int64_t>(theirs) - base;
  std::int64_t change = a + b;
  if (a > 0 && b > 0) change = std::max(a, b);
  if (a < 0 && b < 0) change = std::min(a, b);
  std::int64_t result = base + change;
  return result > 0 ? static_cast<std::uint32_t>(result) : 0;
}

int plan_three_way(MergePlan* plan, const HeldBytes& base,
                   const HeldBytes& ours, const HeldBytes& theirs) {
  if (!reserve_for(plan, {base, ours, theirs})) return 0;
  std::int64_t ignored = 0;
  plan->copy_at = static_cast<std::uint32_t**>(std::calloc(2, sizeof(std::uint32_t*)));
  if (plan->copy_at == nullptr) return no_memory();
  plan->copy_count = 2;
  if (!tally_file(plan, ours, &plan->notes_at[0], &ignored,
                  [](LineTally& t) { t.held[0]++; }) ||
      !tally_file(plan, theirs, &plan->copy_at[0], &plan->counts.short_lines,
                  [](LineTally& t) { t.want[0]++; }) ||
      !tally_file(plan, base, &plan->copy_at[1], &ignored,
                  [](LineTally& t) { t.want[1]++; }))
    return 0;
  std::size_t needed[2] = {0, 0};
  for (std::size_t i = 0; i < plan->tally_count; i++) {
    LineTally& t = plan->tallies[i];
    t.want[0] = three_way(t.want[1], t.held[0], t.want[0]);
    t.want[1] = 0;
    if (t.want[0] > t.held[0]) plan->counts.added += t.want[0] - t.held[0];
    set_needs(plan, t, needed);
  }
  MergeCopy copy = {theirs, ACTIVE_PART};
  return take_all_gains(plan, &copy, 1, needed);
}

// The edits of a merged file: each of the notes' lines stays while the
// file still holds it, in the order of the notes (see write_merged).
struct PlannedEdits {
  BaseEdits edits;
  MergePlan* plan;
  int part;
  std::size_t next;  // the notes' counted line next asked about
};

static std::int64_t keep_planned(BaseEdits* edits, std::int64_t n) {
  auto* p = static_cast<PlannedEdits*>(edits->context);
  const std::uint32_t* at = p->plan->notes_at[p->part];
  for (std::int64_t i = 0; i < n; i++) {
    LineTally& t = p->plan->tallies[at[p->next++]];
    if (t.want[p->part] == 0) return i;  // its last occurrences go
    t.want[p->part]--;
  }
  return n;
}

int write_merged(MergePlan* plan, int part, const HeldBytes& notes,
                 const char* path, TextWriter* out) {
  PlannedEdits planned = {{keep_planned, nullptr, nullptr}, plan, part, 0};
  planned.edits.context = &planned;
  const GainedList& gained = plan->gained[part];
  LineList incoming = {gained.lines, gained.count};
  MergeOutcome outcome;
  read_held(notes);
  return merge_ordered(&held_reader, path, &planned.edits, &incoming, out,
                       &outcome);
}
