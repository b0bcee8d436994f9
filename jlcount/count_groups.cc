#include "count_groups.h"

#include <algorithm>
#include <bit>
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

void raw_key_cache_init(RawKeyCache* cache) {
  std::memset(cache->head, 0, sizeof cache->head);
  std::memset(cache->tail, 0, sizeof cache->tail);
  for (std::int64_t& group : cache->group) group = -2;
}

static bool has_zero_byte(std::uint64_t v) {
  return ((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) != 0;
}

static int exact_category_group(GroupTable* table, const char* data,
                                std::size_t len, std::int64_t* group) {
  char key[KEY_SIZE];
  int key_len = category_key_of(data, len, key);
  *group = -1;
  return key_len < 0 || group_of_key(table, key, key_len, group);
}

int category_group_of(RawKeyCache* cache, GroupTable* table, const char* data,
                      std::size_t len, std::int64_t* group) {
  // The key depends on the 10 bytes of the field alone when the line goes
  // on past them and the bytes before them hold no NUL (the first 10 are a
  // counted line's, so the 8 up to the field are left).
  static_assert(CATEGORY_POS - 8 < MIN_ENTRY_LINE);
  if (len < CATEGORY_POS + KEY_LEN)
    return exact_category_group(table, data, len, group);
  std::uint64_t before;
  std::memcpy(&before, data + CATEGORY_POS - 8, 8);
  if (has_zero_byte(before))
    return exact_category_group(table, data, len, group);
  std::uint64_t head, tail;
  raw_category_field(data, &head, &tail);
  *group = cached_category_group(cache, head, tail);
  if (*group != -2) return 1;
  // A group once given stays; and so does none, for a table once full.
  if (!exact_category_group(table, data, len, group)) return 0;
  unsigned slot = raw_cache_slot(head, tail);
  if (cache->group[slot] != -2) slot++;  // the second one is replaced
  cache->head[slot] = head;
  cache->tail[slot] = tail;
  cache->group[slot] = *group;
  return 1;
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

void group_table_init(GroupTable* table, std::int64_t limit) {
  *table = {nullptr, 0, 0, limit, nullptr, 0};
}

void group_table_free(GroupTable* table) {
  std::free(table->groups);
  std::free(table->slots);
  group_table_init(table, table->limit);
}

// The slot a key's search starts from, among slot_count (a power of two):
// the product's top bits, which every byte of the key reaches (the low
// ones see only the key's first characters, alike in every date).
static std::size_t growing_slot(const char (&key)[KEY_SIZE],
                                std::size_t slot_count) {
  std::uint64_t lo, hi;
  std::memcpy(&lo, key, 8);
  std::memcpy(&hi, key + 8, 8);
  std::uint64_t h = (lo ^ (hi * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(h >> (64 - std::countr_zero(slot_count)));
}

// Doubles the index (kept at most half full) and the groups when full.
// Returns 1, or 0 after the message when memory runs out.
static int grow_table(GroupTable* table) {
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

int group_of_key(GroupTable* table, const char (&key)[KEY_SIZE], int len,
                 std::int64_t* group) {
  *group = -1;
  if (!grow_table(table)) return 0;
  std::size_t s = growing_slot(key, table->slot_count);
  auto n = static_cast<std::size_t>(len);
  for (;; s = (s + 1) & (table->slot_count - 1)) {
    std::int64_t g = table->slots[s];
    if (g < 0) break;
    // n + 1 bytes: the zero after the key too.
    if (std::memcmp(table->groups[g].key, key, n + 1) == 0) {
      *group = g;
      return 1;
    }
  }
  // The slots have seen every group: key is not in the table.
  if (table->limit != NO_GROUP_LIMIT && table->count >= table->limit) return 1;
  CountGroup& added = table->groups[table->count];
  std::memcpy(added.key, key, n);
  added.key[n] = '\0';
  added.count = 0;
  *group = table->count;
  table->slots[s] = table->count++;
  return 1;
}

void sort_groups(GroupTable* table, int (*compare)(const void*, const void*)) {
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
