#include "tag_counts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "messages.h"
#include "tags.h"

void tag_counts_init(TagCounts* table) { *table = TagCounts{}; }

void tag_counts_free(TagCounts* table) {
  std::free(table->rows);
  std::free(table->slots);
  std::free(table->bytes);
  *table = TagCounts{};
}

// Grows a block to hold `want` items. Returns 1, or 0 after the message.
template <typename T>
static int grow(T** items, std::size_t* capacity, std::size_t want) {
  if (want <= *capacity) return 1;
  std::size_t n = *capacity < 256 ? 256 : *capacity * 2;
  while (n < want) n *= 2;
  auto* grown = static_cast<T*>(std::realloc(*items, n * sizeof(T)));
  if (grown == nullptr) {
    print_no_memory();
    return 0;
  }
  *items = grown;
  *capacity = n;
  return 1;
}

// Lays the rows into slots anew, twice as many as rows at least. Returns
// 1, or 0 after the message.
static int rehash(TagCounts* table) {
  std::size_t n = table->slot_count < 512 ? 512 : table->slot_count * 2;
  auto* slots = static_cast<std::int64_t*>(std::malloc(n * sizeof(std::int64_t)));
  if (slots == nullptr) {
    print_no_memory();
    return 0;
  }
  std::fill(slots, slots + n, -1);
  for (std::size_t r = 0; r < table->count; r++) {
    std::size_t s = table->rows[r].hash & (n - 1);
    while (slots[s] >= 0) s = (s + 1) & (n - 1);
    slots[s] = static_cast<std::int64_t>(r);
  }
  std::free(table->slots);
  table->slots = slots;
  table->slot_count = n;
  return 1;
}

// The cache's slot for the spelling tag[0, len), len >= 2.
// Its sign, its length and its last two bytes tell most tags apart; the
// rest share a slot, which keeps the last of them.
static std::size_t spelling_slot(const char* tag, std::size_t len) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(tag[i]); };
  std::uint32_t h = byte(0) * 131u + static_cast<std::uint32_t>(len) * 31u +
                    byte(len - 1) * 7u + byte(len - 2);
  return h % SPELLING_CACHE;
}

int tag_counts_add(TagCounts* table, LazyCharMode* chars, const char* tag,
                   std::size_t len) {
  std::size_t slot = spelling_slot(tag, len);
  std::int64_t known = table->cached[slot] - 1;
  if (known >= 0) {
    TagRow& row = table->rows[known];
    // A row's first spelling: the same bytes are the same tag.
    const char* spelling = tag_spelling(*table, row);
    std::size_t k = 0;
    if (row.len == len)
      while (k < len && spelling[k] == tag[k]) k++;
    if (row.len == len && k == len) {
      row.count++;
      return 1;
    }
  }
  CharMode mode = tag_mode(chars, tag, len);
  std::uint64_t hash = tag_hash(mode, tag, len);
  if (table->slot_count < 2 * (table->count + 1) && !rehash(table)) return 0;
  std::size_t mask = table->slot_count - 1;
  std::size_t s = hash & mask;
  for (; table->slots[s] >= 0; s = (s + 1) & mask) {
    TagRow& row = table->rows[table->slots[s]];
    if (row.hash == hash &&
        same_tag(mode, tag_spelling(*table, row), row.len, tag, len)) {
      row.count++;
      if (row.len == len) table->cached[slot] = table->slots[s] + 1;
      return 1;
    }
  }
  if (!grow(&table->rows, &table->capacity, table->count + 1) ||
      !grow(&table->bytes, &table->room, table->used + len))
    return 0;
  std::memcpy(table->bytes + table->used, tag, len);
  table->rows[table->count] = {hash, table->used, len, 1};
  table->slots[s] = static_cast<std::int64_t>(table->count++);
  table->cached[slot] = table->slots[s] + 1;
  table->used += len;
  return 1;
}

void sort_tag_counts(TagCounts* table, LazyCharMode* chars) {
  const TagCounts& t = *table;
  std::sort(t.rows, t.rows + t.count, [&](const TagRow& a, const TagRow& b) {
    if (a.count != b.count) return a.count > b.count;
    const char* x = tag_spelling(t, a);
    const char* y = tag_spelling(t, b);
    CharMode mode = is_ascii(x, a.len) && is_ascii(y, b.len)
                        ? CharMode::bytes
                        : char_mode_of(chars);
    return compare_tags(mode, x, a.len, y, b.len) < 0;
  });
}
