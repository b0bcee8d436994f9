#include "merge_counts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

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
  bool broken;  // no line break ends it: the file's last line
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
  line->broken = false;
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
  line->broken = piece.data[piece.len - 1] != '\n';
  line->len = len - !line->broken;
  // A CR after a closing quote is the line end of a file cut before its LF.
  const char* end = line->data + line->len;
  if (line->broken && line->len >= 2 && end[-1] == '\r' && end[-2] == '"') {
    line->len--;
    line->broken = false;
  }
  return true;
}

// Whether a line of a file takes part in the merge: a counted one, and of
// a copy that brings only entries, one that the strict reader takes, with
// no NUL anywhere and, the last line without its break, ending in its
// closing quote (else an upload was cut short).
static bool takes_part(const HeldLine& line, bool entries_only) {
  if (!line.counted) return false;
  if (!entries_only) return true;
  StrictFields fields;
  return std::memchr(line.data, '\0', line.len) == nullptr &&
         find_strict_fields(line.data, line.len, &fields) &&
         (!line.broken || line.data[line.len - 1] == '"');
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
  std::free(left_out);
  for (std::uint64_t* d : drops) std::free(d);
  for (std::size_t i = 0; i < block_count; i++) std::free(blocks[i]);
  std::free(blocks);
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

// Finds the tally of each line of file that takes part, kept in *at;
// calls count(tally) for each, and adds the lines left out to *left_out.
// Returns 1, or 0 after the message.
template <typename Count>
static int tally_file(MergePlan* plan, const HeldBytes& file,
                      bool entries_only, std::uint32_t** at,
                      std::int64_t* left_out, Count count) {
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
      if (!takes_part(batch[k], entries_only)) {
        (*left_out)++;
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
static int take_gains(MergePlan* plan, const MergeCopy& copy,
                      const std::uint32_t* at, std::size_t* needed) {
  std::size_t n = 0;
  int part = copy.part;
  HeldLine line;
  read_held(copy.bytes);
  while (*needed > 0 && next_held_line(&line)) {
    if (!takes_part(line, copy.entries_only)) continue;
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
          !take_gains(plan, copies[c], plan->copy_at[c], &needed[part]))
        return 0;
    }
    LineList gained = {plan->gained[part].lines, plan->gained[part].count};
    if (!sort_by_order_key(&gained)) return 0;
  }
  return 1;
}

// Counts the lines of every copy into the tallies: seen counts a line in
// the files of one copy, want keeps the join of the copies so far. Returns
// 1, or 0 after the message (memory).
static int tally_copies(MergePlan* plan, const MergeCopy* copies,
                        std::size_t count) {
  plan->copy_at =
      static_cast<std::uint32_t**>(std::calloc(count + 1, sizeof(std::uint32_t*)));
  plan->left_out =
      static_cast<std::int64_t*>(std::calloc(count + 1, sizeof(std::int64_t)));
  if (plan->copy_at == nullptr || plan->left_out == nullptr) return no_memory();
  plan->copy_count = count;
  for (std::size_t c = 0; c < count; c++) {
    int part = copies[c].part;
    auto stamp = static_cast<std::uint32_t>(copies[c].copy + 1);
    auto count_line = [part, stamp](LineTally& t) {
      if (t.stamp != stamp) {
        t.stamp = stamp;
        t.seen[0] = t.seen[1] = 0;
      }
      t.seen[part]++;
      LineHolding joined = join_holdings(
          {t.want[ARCHIVE_PART], t.want[ACTIVE_PART]},
          {t.seen[ARCHIVE_PART], t.seen[ACTIVE_PART] + t.seen[ARCHIVE_PART]});
      t.want[ARCHIVE_PART] = joined.archived;
      t.want[ACTIVE_PART] = joined.total;
    };
    if (!tally_file(plan, copies[c].bytes, copies[c].entries_only,
                    &plan->copy_at[c], &plan->left_out[c], count_line))
      return 0;
    plan->counts.short_lines += plan->left_out[c];
  }
  return 1;
}

// Joins what the notes hold of each line with what the copies want: what
// each merged file holds, the counts, and the lines each needs.
static void settle_tallies(MergePlan* plan, std::size_t needed[2]) {
  for (std::size_t i = 0; i < plan->tally_count; i++) {
    LineTally& t = plan->tallies[i];
    LineHolding merged = join_holdings(
        {t.held[ARCHIVE_PART], t.held[ACTIVE_PART] + t.held[ARCHIVE_PART]},
        {t.want[ARCHIVE_PART], t.want[ACTIVE_PART]});
    t.want[ARCHIVE_PART] = merged.archived;
    t.want[ACTIVE_PART] = merged.total - merged.archived;
    if (t.want[ACTIVE_PART] > t.held[ACTIVE_PART])
      plan->counts.added += t.want[ACTIVE_PART] - t.held[ACTIVE_PART];
    plan->counts.archived += t.want[ARCHIVE_PART] - t.held[ARCHIVE_PART];
    set_needs(plan, t, needed);
  }
}

int plan_two_way(MergePlan* plan, const HeldBytes notes[2],
                 const MergeCopy* copies, std::size_t count) {
  if (!reserve_for(plan, {notes[0], notes[1]}, copies, count)) return 0;
  std::int64_t notes_short = 0;
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    if (!tally_file(plan, notes[part], false, &plan->notes_at[part],
                    &notes_short, [part](LineTally& t) { t.held[part]++; }))
      return 0;
  }
  if (!tally_copies(plan, copies, count)) return 0;
  std::size_t needed[2] = {0, 0};
  settle_tallies(plan, needed);
  if (!take_all_gains(plan, copies, count, needed)) return 0;
  add_print(plan, plan->gained[0], 1);
  add_print(plan, plan->gained[1], 2);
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
  if (!tally_file(plan, ours, false, &plan->notes_at[0], &ignored,
                  [](LineTally& t) { t.held[0]++; }) ||
      !tally_file(plan, theirs, false, &plan->copy_at[0],
                  &plan->counts.short_lines,
                  [](LineTally& t) { t.want[0]++; }) ||
      !tally_file(plan, base, false, &plan->copy_at[1], &ignored,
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
  MergeCopy copy = {theirs, ACTIVE_PART, 0, false};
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

// Mixes 32 bytes into the four lanes.
static void hash_block(ContentHash* hash, const char* data) {
  constexpr std::uint64_t K1 = 0xe7037ed1a0b428dbu;
  for (int lane = 0; lane < 4; lane++) {
    std::uint64_t w;
    std::memcpy(&w, data + 8 * lane, 8);
    hash->state[lane] = mix(hash->state[lane] ^ w, K1);
  }
}

void hash_content(ContentHash* hash, const char* data, std::size_t len) {
  hash->len += len;
  if (hash->tail_len > 0) {
    std::size_t n = std::min(len, 32 - hash->tail_len);
    std::memcpy(hash->tail + hash->tail_len, data, n);
    hash->tail_len += n;
    data += n;
    len -= n;
    if (hash->tail_len < 32) return;
    hash_block(hash, reinterpret_cast<const char*>(hash->tail));
    hash->tail_len = 0;
  }
  for (; len >= 32; data += 32, len -= 32) hash_block(hash, data);
  std::memcpy(hash->tail, data, len);
  hash->tail_len = len;
}

std::uint64_t content_hash(const ContentHash& hash) {
  constexpr std::uint64_t K0 = 0xa0761d6478bd642fu;
  std::uint64_t h = mix(hash.len ^ K0, 0xe7037ed1a0b428dbu);
  for (std::uint64_t lane : hash.state) h = mix(h ^ lane, K0);
  return hash_of(reinterpret_cast<const char*>(hash.tail), hash.tail_len) ^ h;
}

namespace {

// One file read as a stream: a buffer of its bytes from pos, the whole
// lines among them up to whole.
struct Stream {
  MergeStream* source = nullptr;
  char* buf = nullptr;
  std::size_t capacity = 0;
  std::size_t len = 0;
  std::size_t pos = 0;
  std::size_t whole = 0;
  std::size_t end = 0;  // of the slice taken
  bool eof = false;
  bool has_last = false;
  OrderKey last;                // of the last counted line taken
  std::uint64_t counted = 0;    // counted lines taken before the slice
  std::uint64_t in_slice = 0;   // counted lines of the slice
  ~Stream() { std::free(buf); }
};

// A key to slice at: lines keyed before it (or up to it) go together.
struct SliceKey {
  OrderKey key;
  bool none = true;  // no bound: every line left
  bool inclusive = false;
};

}  // namespace

// Reads on until the stream holds want bytes of whole lines from pos or
// its end; moves what is left to the buffer's start first when compact.
// Returns 1, or 0 on a read error.
static int fill_stream(Stream* s, std::size_t want, bool compact) {
  if (s->source->fd < 0) {
    s->eof = true;
    return 1;
  }
  if (compact && s->pos > 0) {
    std::memmove(s->buf, s->buf + s->pos, s->len - s->pos);
    s->len -= s->pos;
    s->whole -= s->pos;
    s->pos = 0;
  }
  while (!s->eof && s->whole - s->pos < want) {
    if (s->capacity - s->len < BLOCK_SIZE) {
      std::size_t capacity = std::max(2 * s->capacity, s->len + want + BLOCK_SIZE);
      auto* buf = static_cast<char*>(std::realloc(s->buf, capacity));
      if (buf == nullptr) return 0;
      s->buf = buf;
      s->capacity = capacity;
    }
    long long n = read_file(s->source->fd, s->buf + s->len, s->capacity - s->len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) {
      s->eof = true;
      s->whole = s->len;
      break;
    }
    hash_content(&s->source->hash, s->buf + s->len, static_cast<std::size_t>(n));
    s->len += static_cast<std::size_t>(n);
    std::size_t at = s->len;
    while (at > s->whole && s->buf[at - 1] != '\n') at--;
    s->whole = at;
  }
  return 1;
}

// The key of the first counted line of the stream at or after from (a
// line's start). Returns false when its whole lines hold none.
static bool first_key(const Stream& s, std::size_t from, OrderKey* key) {
  if (from >= s.whole) return false;
  read_held({s.buf + from, s.whole - from});
  HeldLine line;
  while (next_held_line(&line)) {
    if (!line.counted) continue;
    order_key_of(line.data, line.len, key);
    return true;
  }
  return false;
}

// The key of the first counted line chunk bytes into the stream: a
// slice keyed before it holds about chunk bytes. Short of whole lines
// there, the key of its first counted line.
static bool key_after(const Stream& s, std::size_t chunk, OrderKey* key) {
  const char* p = nullptr;
  if (s.pos + chunk < s.whole)
    p = static_cast<const char*>(std::memchr(
        s.buf + s.pos + chunk - 1, '\n', s.whole - (s.pos + chunk - 1)));
  if (p != nullptr && first_key(s, static_cast<std::size_t>(p + 1 - s.buf), key))
    return true;
  return !s.eof && first_key(s, s.pos, key);
}

// order_key_less, the whole keys of entry lines compared as two words.
static bool key_less(const OrderKey& a, const OrderKey& b) {
  static_assert(ORDER_KEY_LEN == 16);
  if (a.len != ORDER_KEY_LEN || b.len != ORDER_KEY_LEN)
    return order_key_less(a, b);
  std::uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a.bytes, 8);
  std::memcpy(&b0, b.bytes, 8);
  if (a0 != b0) return __builtin_bswap64(a0) < __builtin_bswap64(b0);
  std::memcpy(&a1, a.bytes + 8, 8);
  std::memcpy(&b1, b.bytes + 8, 8);
  return __builtin_bswap64(a1) < __builtin_bswap64(b1);
}

static bool in_slice(const SliceKey& at, const OrderKey& key) {
  if (at.none) return true;
  return key_less(key, at.key) || (at.inclusive && !key_less(at.key, key));
}

// Sets s->end past the lines from pos that the slice takes: up to the first
// counted line keyed past at. Returns 1, 0 when the stream is out of
// order, or -1 on a read error.
static int take_slice(Stream* s, const SliceKey& at, std::size_t chunk) {
  std::size_t from = s->pos;
  s->in_slice = 0;
  for (;;) {
    read_held({s->buf + from, s->whole - from});
    HeldLine line;
    while (next_held_line(&line)) {
      if (!line.counted) continue;
      OrderKey key;
      order_key_of(line.data, line.len, &key);
      if (!in_slice(at, key)) {
        s->end = static_cast<std::size_t>(line.data - s->buf);
        return 1;
      }
      if (s->has_last && key_less(key, s->last)) return 0;
      s->last = key;
      s->has_last = true;
      s->in_slice++;
    }
    if (s->eof) {
      s->end = s->whole;
      return 1;
    }
    from = s->whole;
    if (!fill_stream(s, s->whole - s->pos + chunk, false)) return -1;
  }
}

// Keeps a copy of a gained line's bytes. Returns false when memory fails.
static bool keep_line(MergePlan* plan, TextLine* line) {
  constexpr std::size_t BLOCK = 1 << 20;
  char* room = nullptr;
  if (line->len > BLOCK / 4 || plan->block_count == 0 ||
      BLOCK - plan->block_used < line->len) {
    std::size_t size = std::max<std::size_t>(line->len, BLOCK);
    if (!grow_items(&plan->blocks, &plan->block_capacity, plan->block_count + 1))
      return false;
    room = static_cast<char*>(std::malloc(size));
    if (room == nullptr) return false;
    plan->blocks[plan->block_count++] = room;
    plan->block_used = line->len > BLOCK / 4 ? BLOCK : 0;
    if (line->len > BLOCK / 4) {
      // A long line has a block of its own; the next line starts another.
      std::memcpy(room, line->data, line->len);
      line->data = room;
      return true;
    }
  }
  room = plan->blocks[plan->block_count - 1] + plan->block_used;
  std::memcpy(room, line->data, line->len);
  plan->block_used += line->len;
  line->data = room;
  return true;
}

// What a streamed plan keeps at most, in bytes: past it the merge is
// planned in memory.
constexpr std::size_t STREAMED_HOLD = 16u << 20;

// Adds what the plan of one slice changes to the streamed plan. Returns
// false when memory fails or the plan outgrows STREAMED_HOLD.
static bool add_slice(MergePlan* plan, MergePlan* slice, Stream notes[2],
                      std::size_t count) {
  plan->counts.added += slice->counts.added;
  plan->counts.archived += slice->counts.archived;
  plan->counts.short_lines += slice->counts.short_lines;
  for (std::size_t c = 0; c < count; c++) plan->left_out[c] += slice->left_out[c];
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    plan->changes[part] = plan->changes[part] || slice->changes[part];
    const GainedList& from = slice->gained[part];
    GainedList& to = plan->gained[part];
    for (std::size_t i = 0; i < from.count; i++) {
      TextLine line = from.lines[i];
      plan->held_bytes += line.len + sizeof(TextLine);
      if (plan->held_bytes > STREAMED_HOLD || !keep_line(plan, &line) ||
          !grow_items(&to.lines, &to.capacity, to.count + 1))
        return false;
      to.lines[to.count++] = line;
    }
    // The notes' lines that go, as keep_planned finds them.
    Stream& s = notes[part];
    const std::uint32_t* at = slice->notes_at[part];
    for (std::uint64_t i = 0; i < s.in_slice; i++) {
      LineTally& t = slice->tallies[at[i]];
      if (t.want[part] > 0) {
        t.want[part]--;
        continue;
      }
      plan->held_bytes += sizeof(std::uint64_t);
      if (plan->held_bytes > STREAMED_HOLD ||
          !grow_items(&plan->drops[part], &plan->drop_capacity[part],
                      plan->drop_count[part] + 1))
        return false;
      plan->drops[part][plan->drop_count[part]++] = s.counted + i;
    }
    s.counted += s.in_slice;
  }
  return true;
}

// What a stream reads past its chunk: enough for whole lines after it,
// and little to move to the buffer's start for the next slice.
constexpr std::size_t STREAM_MARGIN = 64u << 10;

// Fills every stream and finds the bound of the next slice: the least key
// that lies past chunk bytes on in any of them. Returns 1 with *left
// telling whether any stream has lines left, or 0 on a failed read.
static int next_bound(Stream* all, std::size_t n, std::size_t chunk,
                      SliceKey* at, bool* left) {
  *left = false;
  for (std::size_t i = 0; i < n; i++) {
    if (!fill_stream(&all[i], chunk + std::min(chunk, STREAM_MARGIN), true))
      return 0;
    *left = *left || all[i].pos < all[i].whole;
    OrderKey key;
    if (key_after(all[i], chunk, &key) &&
        (at->none || order_key_less(key, at->key))) {
      at->key = key;
      at->none = false;
    }
  }
  return 1;
}

// Cuts every stream at the bound; when nothing is keyed before it, the
// slice takes the lines of its key. Returns 1, or 0 when no slice can be
// cut (a file out of order, or a failed read).
static int take_slices(Stream* all, std::size_t n, SliceKey at,
                       std::size_t chunk) {
  for (int round = 0; round < 2; round++) {
    std::size_t taken = 0;
    for (std::size_t i = 0; i < n; i++) {
      if (take_slice(&all[i], at, chunk) <= 0) return 0;
      taken += all[i].end - all[i].pos;
    }
    if (taken > 0) return 1;
    if (at.inclusive) return 0;  // cannot be, in order
    at.inclusive = true;
  }
  return 0;
}

// Plans the slices cut from the streams by the rule of the whole merge and
// adds what changes to plan. Returns 1, or 0 after the message (memory).
static int plan_slice(MergePlan* plan, Stream* all, const MergeCopy* copies,
                      MergeCopy* slice_copies, std::size_t count) {
  HeldBytes slices[2];
  for (int part : {ACTIVE_PART, ARCHIVE_PART})
    slices[part] = {all[part].buf + all[part].pos,
                    all[part].end - all[part].pos};
  for (std::size_t c = 0; c < count; c++) {
    Stream& s = all[c + 2];
    slice_copies[c] = copies[c];
    slice_copies[c].bytes = {s.buf + s.pos, s.end - s.pos};
  }
  MergePlan slice;
  return plan_two_way(&slice, slices, slice_copies, count) &&
         add_slice(plan, &slice, all, count);
}

int plan_streamed(MergePlan* plan, MergeStream notes[2],
                  const MergeCopy* copies, MergeStream* streams,
                  std::size_t count, std::size_t chunk) {
  if (count > UINT32_MAX) return 0;  // more copies than a tally can number
  std::size_t n = count + 2;
  auto* all = make_records<Stream>(n);
  auto* slice_copies =
      static_cast<MergeCopy*>(std::calloc(count + 1, sizeof(MergeCopy)));
  plan->left_out =
      static_cast<std::int64_t*>(std::calloc(count + 1, sizeof(std::int64_t)));
  int done = 0;
  if (all == nullptr || slice_copies == nullptr || plan->left_out == nullptr)
    goto out;
  all[0].source = &notes[ACTIVE_PART];
  all[1].source = &notes[ARCHIVE_PART];
  for (std::size_t c = 0; c < count; c++) all[c + 2].source = &streams[c];
  for (;;) {
    bool left = false;
    SliceKey at;
    if (!next_bound(all, n, chunk, &at, &left)) goto out;
    if (!left) break;
    if (!take_slices(all, n, at, chunk) ||
        !plan_slice(plan, all, copies, slice_copies, count))
      goto out;
    for (std::size_t i = 0; i < n; i++) all[i].pos = all[i].end;
  }
  add_print(plan, plan->gained[0], 1);
  add_print(plan, plan->gained[1], 2);
  plan->streamed = true;
  done = 1;
out:
  free_records(all, n);
  std::free(slice_copies);
  return done;
}

// The edits of a streamed plan's file: its counted lines stay but those
// listed.
struct DroppedEdits {
  BaseEdits edits;
  const std::uint64_t* drops;
  std::size_t count;
  std::size_t next_drop;
  std::uint64_t next;  // the counted line next asked about
};

static std::int64_t keep_undropped(BaseEdits* edits, std::int64_t n) {
  auto* d = static_cast<DroppedEdits*>(edits->context);
  std::uint64_t stop = d->next_drop < d->count ? d->drops[d->next_drop]
                                               : UINT64_MAX;
  if (stop >= d->next + static_cast<std::uint64_t>(n)) {
    d->next += static_cast<std::uint64_t>(n);
    return n;
  }
  auto kept = static_cast<std::int64_t>(stop - d->next);
  d->next = stop + 1;
  d->next_drop++;
  return kept;
}

int write_streamed(MergePlan* plan, int part, int fd, const char* path,
                   TextWriter* out) {
  static LineReader reader;
  if (fd >= 0)
    line_reader_init(&reader, fd);
  else
    line_reader_init_held(&reader, nullptr, 0);
  DroppedEdits dropped = {{keep_undropped, nullptr, nullptr},
                          plan->drops[part], plan->drop_count[part], 0, 0};
  dropped.edits.context = &dropped;
  const GainedList& gained = plan->gained[part];
  LineList incoming = {gained.lines, gained.count};
  MergeOutcome outcome;
  return merge_ordered(&reader, path, &dropped.edits, &incoming, out, &outcome);
}
