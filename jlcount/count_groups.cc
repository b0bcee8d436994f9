#include "count_groups.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "entry.h"
#include "line_engine.h"
#include "messages.h"

// Whether data holds at least need characters before its end or a NUL.
static bool holds(const char* data, std::size_t len, std::size_t need) {
  if (len < need) return false;
  for (std::size_t i = 0; i < need; i++) {
    if (data[i] == '\0') return false;
  }
  return true;
}

int date_key_of(const char* data, std::size_t len, char (&key)[KEY_SIZE]) {
  std::memset(key, 0, sizeof key);
  if (!holds(data, len, DATE_POS + DATE_LEN)) return -1;
  std::memcpy(key, data + DATE_POS, DATE_LEN);
  return DATE_LEN;
}

int category_key_of(const char* data, std::size_t len,
                    char (&key)[KEY_SIZE]) {
  std::memset(key, 0, sizeof key);
  if (!holds(data, len, CATEGORY_POS)) return -1;
  (void)read_category(data, len, key);
  return static_cast<int>(std::strlen(key));
}

// Appends a group for key, which the table does not hold, when there is
// room. Returns its index, or -1.
static int add_group(CountGroup* groups, int* group_count, const char* key) {
  if (*group_count >= MAX_GROUPS) return -1;
  CountGroup* group = &groups[*group_count];
  std::size_t n = strnlen(key, KEY_LEN);
  std::memcpy(group->key, key, n);
  group->key[n] = '\0';
  group->count = 0;
  return (*group_count)++;
}

void group_index_init(GroupIndex* index) {
  for (std::int16_t& slot : index->slots) slot = -1;
}

static unsigned key_hash(const char (&key)[KEY_SIZE]) {
  std::uint64_t lo, hi;
  std::memcpy(&lo, key, 8);
  std::memcpy(&hi, key + 8, 8);
  std::uint64_t h = (lo ^ (hi * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
  return static_cast<unsigned>(h >> 54);  // 10 bits: GROUP_SLOTS
}

int find_or_add_group_indexed(GroupIndex* index, CountGroup* groups,
                              int* group_count, const char (&key)[KEY_SIZE],
                              int len) {
  static_assert(GROUP_SLOTS == 1 << 10 && GROUP_SLOTS >= 2 * MAX_GROUPS);
  unsigned slot = key_hash(key);
  for (;; slot = (slot + 1) % GROUP_SLOTS) {
    int g = index->slots[slot];
    if (g < 0) break;
    // len + 1 bytes: the zero after the key too.
    if (std::memcmp(groups[g].key, key, static_cast<std::size_t>(len) + 1) == 0)
      return g;
  }
  // The index has seen every group: key is not in the table.
  int g = add_group(groups, group_count, key);
  if (g < 0) return -1;
  index->slots[slot] = static_cast<std::int16_t>(g);
  return g;
}

void raw_key_cache_init(RawKeyCache* cache) {
  std::memset(cache->head, 0, sizeof cache->head);
  std::memset(cache->tail, 0, sizeof cache->tail);
  for (std::int16_t& group : cache->group) group = -2;
}

static bool has_zero_byte(std::uint64_t v) {
  return ((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) != 0;
}

static int exact_category_group(GroupIndex* index, CountGroup* groups,
                                int* group_count, const char* data,
                                std::size_t len) {
  char key[KEY_SIZE];
  int key_len = category_key_of(data, len, key);
  if (key_len < 0) return -1;
  return find_or_add_group_indexed(index, groups, group_count, key, key_len);
}

int category_group_of(RawKeyCache* cache, GroupIndex* index,
                      CountGroup* groups, int* group_count, const char* data,
                      std::size_t len) {
  // The key depends on the 10 bytes of the field alone when the line goes
  // on past them and the bytes before them hold no NUL (the first 10 are a
  // counted line's, so the 8 up to the field are left).
  static_assert(CATEGORY_POS - 8 < MIN_ENTRY_LINE);
  if (len < CATEGORY_POS + KEY_LEN)
    return exact_category_group(index, groups, group_count, data, len);
  std::uint64_t before;
  std::memcpy(&before, data + CATEGORY_POS - 8, 8);
  if (has_zero_byte(before))
    return exact_category_group(index, groups, group_count, data, len);
  std::uint64_t head, tail;
  raw_category_field(data, &head, &tail);
  int known = cached_category_group(cache, head, tail);
  if (known != -2) return known;
  // A group once given stays; and so does none, for a table once full.
  int group = exact_category_group(index, groups, group_count, data, len);
  unsigned slot = raw_cache_slot(head, tail);
  if (cache->group[slot] != -2) slot++;  // the second one is replaced
  cache->head[slot] = head;
  cache->tail[slot] = tail;
  cache->group[slot] = static_cast<std::int16_t>(group);
  return group;
}

int compare_group_keys(const void* a, const void* b) {
  return std::strcmp(static_cast<const CountGroup*>(a)->key,
                     static_cast<const CountGroup*>(b)->key);
}

int compare_group_counts(const void* a, const void* b) {
  std::int64_t ca = static_cast<const CountGroup*>(a)->count;
  std::int64_t cb = static_cast<const CountGroup*>(b)->count;
  // No subtraction: the difference of two counts need not fit an int.
  return (cb > ca) - (cb < ca);
}

void sort_groups(CountGroup* groups, int count,
                 int (*compare)(const void*, const void*)) {
  static std::int16_t order[MAX_GROUPS];
  static CountGroup sorted[MAX_GROUPS];
  for (int i = 0; i < count; i++) order[i] = static_cast<std::int16_t>(i);
  std::sort(order, order + count, [&](std::int16_t a, std::int16_t b) {
    int c = compare(&groups[a], &groups[b]);
    return c != 0 ? c < 0 : a < b;
  });
  for (int i = 0; i < count; i++) sorted[i] = groups[order[i]];
  std::copy(sorted, sorted + count, groups);
}

void growing_groups_init(GrowingGroups* table) {
  *table = {nullptr, 0, 0, nullptr, 0, -1};
}

void growing_groups_free(GrowingGroups* table) {
  std::free(table->groups);
  std::free(table->slots);
  growing_groups_init(table);
}

// The slot a key's search starts from, among slot_count (a power of two).
static std::size_t growing_slot(const char (&key)[KEY_SIZE],
                                std::size_t slot_count) {
  std::uint64_t a, b;
  std::memcpy(&a, key, 8);
  std::memcpy(&b, key + 8, 8);
  std::uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xC2B2AE3D27D4EB4FULL);
  return static_cast<std::size_t>(h ^ (h >> 29)) & (slot_count - 1);
}

// Doubles the index (kept at most half full) and the groups when full.
// Returns 1, or 0 after the message when memory runs out.
static int grow_table(GrowingGroups* table) {
  if (table->count < table->capacity) return 1;
  std::int64_t capacity = table->capacity == 0 ? 1024 : table->capacity * 2;
  auto* groups = static_cast<CountGroup*>(std::realloc(
      table->groups, static_cast<std::size_t>(capacity) * sizeof(CountGroup)));
  if (groups != nullptr) table->groups = groups;
  std::size_t slot_count = static_cast<std::size_t>(capacity) * 2;
  auto* slots =
      static_cast<std::int64_t*>(std::malloc(slot_count * sizeof(std::int64_t)));
  if (groups == nullptr || slots == nullptr) {
    std::free(slots);
    print_no_memory();
    return 0;
  }
  for (std::size_t i = 0; i < slot_count; i++) slots[i] = -1;
  for (std::int64_t g = 0; g < table->count; g++) {
    char key[KEY_SIZE] = {};
    std::memcpy(key, groups[g].key, std::strlen(groups[g].key));
    std::size_t s = growing_slot(key, slot_count);
    while (slots[s] >= 0) s = (s + 1) & (slot_count - 1);
    slots[s] = g;
  }
  std::free(table->slots);
  table->slots = slots;
  table->slot_count = slot_count;
  table->capacity = capacity;
  return 1;
}

int count_in_growing_group(GrowingGroups* table, const char (&key)[KEY_SIZE],
                           int len) {
  if (!grow_table(table)) return 0;
  std::size_t s = growing_slot(key, table->slot_count);
  auto n = static_cast<std::size_t>(len);
  for (;; s = (s + 1) & (table->slot_count - 1)) {
    std::int64_t g = table->slots[s];
    if (g < 0) break;
    if (std::memcmp(table->groups[g].key, key, n + 1) == 0) {
      table->groups[g].count++;
      table->last_group = g;
      return 1;
    }
  }
  CountGroup& added = table->groups[table->count];
  std::memcpy(added.key, key, n);
  added.key[n] = '\0';
  added.count = 1;
  table->last_group = table->count;
  table->slots[s] = table->count++;
  return 1;
}

void sort_growing_groups(GrowingGroups* table,
                         int (*compare)(const void*, const void*)) {
  // std::stable_sort takes its buffer from the C++ runtime, which the
  // programs do not link: the lookup slots, no longer needed, hold the
  // order instead, ties by first appearance.
  CountGroup* groups = table->groups;
  std::int64_t* order = table->slots;
  std::int64_t n = table->count;
  for (std::int64_t i = 0; i < n; i++) order[i] = i;
  std::sort(order, order + n, [&](std::int64_t a, std::int64_t b) {
    int c = compare(&groups[a], &groups[b]);
    return c != 0 ? c < 0 : a < b;
  });
  // Each place takes the group its order names, one cycle at a time.
  for (std::int64_t start = 0; start < n; start++) {
    if (order[start] < 0) continue;
    CountGroup first = groups[start];
    std::int64_t at = start;
    for (;;) {
      std::int64_t from = order[at];
      order[at] = -1;
      if (from == start) {
        groups[at] = first;
        break;
      }
      groups[at] = groups[from];
      at = from;
    }
  }
  table->slot_count = 0;
}
