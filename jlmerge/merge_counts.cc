#include "merge_counts.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "cli.h"
#include "host.h"

HeldFile::~HeldFile() { std::free(buf); }

static int no_memory() {
  print_no_memory();
  return 0;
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
  file->buf = static_cast<char*>(std::malloc(capacity));
  if (file->buf == nullptr) return no_memory();
  std::size_t len = 0;
  for (;;) {
    if (len == capacity) {  // the file grew since its size was read
      auto* bigger = static_cast<char*>(std::realloc(file->buf, 2 * capacity));
      if (bigger == nullptr) return no_memory();
      file->buf = bigger;
      capacity *= 2;
    }
    long long n = read_file(fd, file->buf + len, capacity - len);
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

// One physical line: its bytes without the line end (LF, or CR LF).
struct RawLine {
  const char* data;
  std::size_t len;
  bool broken;  // a line break ends it
};

static bool next_raw_line(const HeldBytes& file, std::size_t* pos,
                          RawLine* line) {
  if (*pos >= file.len) return false;
  const char* start = file.data + *pos;
  std::size_t left = file.len - *pos;
  auto* lf = static_cast<const char*>(std::memchr(start, '\n', left));
  if (lf == nullptr) {
    *line = {start, left, false};
    *pos = file.len;
    return true;
  }
  std::size_t n = static_cast<std::size_t>(lf - start);
  *pos += n + 1;
  if (n > 0 && start[n - 1] == '\r') n--;
  *line = {start, n, true};
  return true;
}

// Whether the line takes part: the programs count its first piece.
static bool counted(const RawLine& line) {
  std::size_t n = line.len + (line.broken ? 1 : 0);
  return is_counted_line({line.data, n < LINE_MAX_CHARS ? n : LINE_MAX_CHARS});
}

// The key of the line's first piece as read (CR LF as LF).
static void key_of(const char* data, std::size_t len, bool broken,
                   OrderKey* key) {
  std::size_t n = len < ORDER_KEY_LEN ? len : ORDER_KEY_LEN;
  std::memcpy(key->bytes, data, n);
  if (n < ORDER_KEY_LEN && broken) key->bytes[n++] = '\n';
  key->len = n;
}

MergePlan::~MergePlan() {
  std::free(tallies);
  std::free(slots);
  for (std::uint32_t* a : notes_at) std::free(a);
  for (std::size_t i = 0; i < copy_count; i++) std::free(copy_at[i]);
  std::free(copy_at);
  std::free(gained[0].lines);
  std::free(gained[1].lines);
  std::free(doubles.lines);
}

static std::uint64_t hash_of(const char* data, std::size_t len) {
  return std::hash<std::string_view>{}(std::string_view(data, len));
}

static void place(std::uint64_t* slots, std::size_t mask, std::uint64_t hash,
                  std::uint32_t index) {
  std::size_t i = hash & mask;
  while (slots[i] != 0) i = (i + 1) & mask;
  slots[i] = (hash & 0xFFFFFFFF00000000u) | (index + 1u);
}

// Doubles the slots, or makes the first ones. Returns 1, or 0 after the
// message.
static int grow_slots(MergePlan* plan) {
  std::size_t count = plan->slot_count == 0 ? 1 << 16 : plan->slot_count * 2;
  auto* slots =
      static_cast<std::uint64_t*>(std::calloc(count, sizeof(std::uint64_t)));
  if (slots == nullptr) return no_memory();
  for (std::size_t i = 0; i < plan->tally_count; i++)
    place(slots, count - 1, plan->tallies[i].hash,
          static_cast<std::uint32_t>(i));
  std::free(plan->slots);
  plan->slots = slots;
  plan->slot_count = count;
  return 1;
}

template <typename T>
static int grow(T** items, std::size_t* capacity, std::size_t need) {
  if (need <= *capacity) return 1;
  std::size_t n = *capacity < 1024 ? 1024 : *capacity;
  while (n < need) n *= 2;
  auto* bigger = static_cast<T*>(std::realloc(*items, n * sizeof(T)));
  if (bigger == nullptr) return no_memory();
  *items = bigger;
  *capacity = n;
  return 1;
}

// Finds the tally of a line, adding it when it is new. Returns 1 with
// *index, or 0 after the message.
static int tally_of(MergePlan* plan, const RawLine& line,
                    std::uint32_t* index) {
  if (plan->tally_count >= 0xFFFFFFFEu) return no_memory();
  if (2 * (plan->tally_count + 1) > plan->slot_count && !grow_slots(plan))
    return 0;
  std::uint64_t hash = hash_of(line.data, line.len);
  std::uint64_t top = hash & 0xFFFFFFFF00000000u;
  std::size_t mask = plan->slot_count - 1;
  std::size_t i = hash & mask;
  for (; plan->slots[i] != 0; i = (i + 1) & mask) {
    if ((plan->slots[i] & 0xFFFFFFFF00000000u) != top) continue;
    std::uint32_t at = static_cast<std::uint32_t>(plan->slots[i]) - 1;
    const LineTally& t = plan->tallies[at];
    if (t.len == line.len && std::memcmp(t.data, line.data, line.len) == 0) {
      *index = at;
      return 1;
    }
  }
  if (!grow(&plan->tallies, &plan->tally_capacity, plan->tally_count + 1))
    return 0;
  *index = static_cast<std::uint32_t>(plan->tally_count++);
  plan->tallies[*index] = {hash, line.data, static_cast<std::uint32_t>(line.len),
                           0, {0, 0}, {0, 0}, {0, 0}};
  plan->slots[i] = top | (*index + 1u);
  return 1;
}

// Counts the lines of a file (one at most per newline, and one for a last
// line without a break).
static std::size_t line_bound(const HeldBytes& file) {
  std::size_t n = 1;
  for (const char* p = file.data; p != nullptr;) {
    std::size_t left = file.len - static_cast<std::size_t>(p - file.data);
    p = static_cast<const char*>(std::memchr(p, '\n', left));
    if (p != nullptr) {
      n++;
      p++;
    }
  }
  return n;
}

// Finds the tally of each counted line of file, kept in *at; calls
// count(tally) for each, and adds the short lines to *short_lines. Returns
// 1, or 0 after the message.
template <typename Count>
static int tally_file(MergePlan* plan, const HeldBytes& file,
                      std::uint32_t** at, std::int64_t* short_lines,
                      Count count) {
  std::size_t bound = file.len == 0 ? 1 : line_bound(file);
  *at = static_cast<std::uint32_t*>(std::malloc(bound * sizeof(std::uint32_t)));
  if (*at == nullptr) return no_memory();
  std::size_t pos = 0;
  std::size_t n = 0;
  RawLine line;
  while (next_raw_line(file, &pos, &line)) {
    if (!counted(line)) {
      (*short_lines)++;
      continue;
    }
    std::uint32_t index = 0;
    if (!tally_of(plan, line, &index)) return 0;
    (*at)[n++] = index;
    count(plan->tallies[index]);
  }
  return 1;
}

static int add_line(GainedList* list, const LineTally& t) {
  if (!grow(&list->lines, &list->capacity, list->count + 1)) return 0;
  GainedLine& g = list->lines[list->count++];
  g = {t.data, t.len, t.hash, {}};
  key_of(t.data, t.len, true, &g.key);
  return 1;
}

// Takes from the file what its part still needs (seen counting down), in
// the file's order.
static int take_gains(MergePlan* plan, const HeldBytes& file,
                      const std::uint32_t* at, int part,
                      std::size_t* needed) {
  std::size_t pos = 0;
  std::size_t n = 0;
  RawLine line;
  while (*needed > 0 && next_raw_line(file, &pos, &line)) {
    if (!counted(line)) continue;
    LineTally& t = plan->tallies[at[n++]];
    if (t.seen[part] == 0) continue;
    t.seen[part]--;
    (*needed)--;
    if (!add_line(&plan->gained[part], t)) return 0;
  }
  return 1;
}

static void sort_gained(GainedList* list) {
  std::stable_sort(list->lines, list->lines + list->count,
                   [](const GainedLine& a, const GainedLine& b) {
                     return order_key_less(a.key, b.key);
                   });
}

static void add_print(MergePlan* plan, const GainedList& list,
                      std::uint64_t salt) {
  std::uint64_t h = plan->counts.print ^ salt;
  for (std::size_t i = 0; i < list.count; i++)
    h = (h ^ list.lines[i].hash) * 0x100000001b3u;
  plan->counts.print = h;
}

// Sets seen of each tally to what part still needs, and returns the sum.
static std::size_t needs_of(MergePlan* plan, int part) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < plan->tally_count; i++) {
    LineTally& t = plan->tallies[i];
    std::uint32_t need = t.want[part] > t.held[part] ? t.want[part] - t.held[part] : 0;
    t.seen[part] = need;
    sum += need;
    if (t.want[part] != t.held[part]) plan->changes[part] = true;
  }
  return sum;
}

// The active file's lines beyond what it keeps that the archive held
// before: a crash left them in both files.
static int find_doubles(MergePlan* plan, const HeldBytes& active) {
  for (std::size_t i = 0; i < plan->tally_count; i++)
    plan->tallies[i].seen[ACTIVE_PART] = 0;
  std::size_t pos = 0;
  std::size_t n = 0;
  RawLine line;
  while (next_raw_line(active, &pos, &line)) {
    if (!counted(line)) continue;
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
  }
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    std::size_t needed = needs_of(plan, part);
    for (std::size_t c = 0; c < count && needed > 0; c++) {
      if (copies[c].part == part &&
          !take_gains(plan, copies[c].bytes, plan->copy_at[c], part, &needed))
        return 0;
    }
    sort_gained(&plan->gained[part]);
  }
  if (!find_doubles(plan, notes[ACTIVE_PART])) return 0;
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
  for (std::size_t i = 0; i < plan->tally_count; i++) {
    LineTally& t = plan->tallies[i];
    t.want[0] = three_way(t.want[1], t.held[0], t.want[0]);
    t.want[1] = 0;
    if (t.want[0] > t.held[0]) plan->counts.added += t.want[0] - t.held[0];
  }
  std::size_t needed = needs_of(plan, ACTIVE_PART);
  if (!take_gains(plan, theirs, plan->copy_at[0], ACTIVE_PART, &needed))
    return 0;
  sort_gained(&plan->gained[0]);
  return 1;
}

static void write_line(TextWriter* out, const RawLine& line) {
  text_write_raw(out, line.data, line.len);
  if (line.broken) text_write_raw(out, "\r\n", 2);
}

void write_merged(MergePlan* plan, int part, const HeldBytes& notes,
                  TextWriter* out) {
  const GainedList& gained = plan->gained[part];
  const std::uint32_t* at = plan->notes_at[part];
  std::size_t next = 0;
  bool broken = true;  // the last line written ends with its break
  std::size_t pos = 0;
  std::size_t n = 0;
  RawLine line;
  while (next_raw_line(notes, &pos, &line)) {
    if (counted(line)) {
      LineTally& t = plan->tallies[at[n++]];
      if (t.want[part] == 0) continue;  // its last occurrences go
      t.want[part]--;
      OrderKey key;
      key_of(line.data, line.len, line.broken, &key);
      for (; next < gained.count && order_key_less(gained.lines[next].key, key);
           next++) {
        text_write_raw(out, gained.lines[next].data, gained.lines[next].len);
        text_write_raw(out, "\r\n", 2);
      }
    }
    write_line(out, line);
    broken = line.broken;
  }
  if (next < gained.count && !broken) text_write_raw(out, "\r\n", 2);
  for (; next < gained.count; next++) {
    text_write_raw(out, gained.lines[next].data, gained.lines[next].len);
    text_write_raw(out, "\r\n", 2);
  }
}
