// The groups of a grouped count: the key taken from each entry line, and
// the table that counts lines per key in order of first appearance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "entry.h"

constexpr int MAX_GROUPS = 500;

// A key is a date or a category: at most 10 characters.
constexpr int KEY_LEN = CATEGORY_LEN;
static_assert(KEY_LEN >= DATE_LEN);

struct CountGroup {
  char key[KEY_LEN + 1];
  std::int64_t count;
};

// A key as the indexed lookup takes it: its characters, then zeros up to
// KEY_SIZE bytes.
constexpr int KEY_SIZE = 16;

// The key extractors on a piece as read (not zero-ended; a NUL in it ends
// the line as a line buffer would hold it). They fill key zero-padded to
// KEY_SIZE and return the key's length, or -1 where the piece holds none:
// the date is the first 10 characters, whatever they are, of a piece of 10
// or more; the category the characters from the 18th on, up to a comma,
// the end of the piece or 10 of them, a line break kept and trailing
// spaces removed, of a piece of 17 or more.
int date_key_of(const char* data, std::size_t len, char (&key)[KEY_SIZE]);
int category_key_of(const char* data, std::size_t len, char (&key)[KEY_SIZE]);

// The groups of a count, in order of first appearance: one table that
// grows as keys come, up to a limit of groups (the printed table's
// MAX_GROUPS) or with none (output to other programs). Keys past the
// limit count in no group. Calling sequence: group_table_init, any
// lookups, sort_groups at most once, group_table_free.
constexpr std::int64_t NO_GROUP_LIMIT = -1;
struct GroupTable {
  CountGroup* groups;
  std::int64_t count;
  std::int64_t capacity;
  std::int64_t limit;   // the most groups it takes, or NO_GROUP_LIMIT
  std::int64_t* slots;  // a group's index, or -1; a power of two of them
  std::size_t slot_count;
};

// An empty table that takes at most limit groups (NO_GROUP_LIMIT: any
// number); it holds no memory until its first key.
void group_table_init(GroupTable* table, std::int64_t limit);
void group_table_free(GroupTable* table);

// Sets *group to the index of the group whose key equals key (case
// matters), appending a new group with count 0 when there is none and the
// table is below its limit; otherwise to -1, with nothing changed. key is
// zero-padded to KEY_SIZE (as the extractors above leave it), len its
// length. Returns 1, or 0 after the message when memory runs out.
[[nodiscard]] int group_of_key(GroupTable* table, const char (&key)[KEY_SIZE],
                               int len, std::int64_t* group);

// Remembers, for the raw bytes of a line's category field, the group their
// key went to: the lines of a file have few distinct fields, and a line
// whose field is known needs no key of its own.
// Two slots for each hash value, so that two fields with one hash do not
// keep pushing each other out.
constexpr int RAW_CACHE_SLOTS = 512;
struct RawKeyCache {
  std::uint64_t head[RAW_CACHE_SLOTS];  // the field's first 8 bytes
  std::uint64_t tail[RAW_CACHE_SLOTS];  // its last 2
  std::int64_t group[RAW_CACHE_SLOTS];  // -2: empty, its bytes all 0
};

void raw_key_cache_init(RawKeyCache* cache);

// Sets *group to the group that a counted piece (10 characters at least,
// no NUL among them) adds to in category mode, found or added as
// category_key_of and group_of_key would; -1 when it adds to none (no key,
// or no room for it). Returns 1, or 0 after the message when memory runs
// out. cache must have seen no other table.
[[nodiscard]] int category_group_of(RawKeyCache* cache, GroupTable* table,
                                    const char* data, std::size_t len,
                                    std::int64_t* group);

// The category field's bytes from a line that holds them.
inline void raw_category_field(const char* data, std::uint64_t* head,
                               std::uint64_t* tail) {
  static_assert(CATEGORY_LEN == 8 + 2);
  std::memcpy(head, data + CATEGORY_POS, 8);
  *tail = 0;
  std::memcpy(tail, data + CATEGORY_POS + 8, 2);
}

// The first of the two slots of a field.
inline unsigned raw_cache_slot(std::uint64_t head, std::uint64_t tail) {
  static_assert(RAW_CACHE_SLOTS == 1 << 9);
  // The tail's two bytes meet the head's low ones, which the product
  // carries up into the bits taken.
  std::uint64_t h = (head ^ tail) * 0x9E3779B97F4A7C15ULL;
  return static_cast<unsigned>(h >> 56) * 2;  // 8 bits: 256 pairs
}

// The group remembered for a field, or -2 when it is not known yet.
inline std::int64_t cached_category_group(const RawKeyCache* cache,
                                          std::uint64_t head,
                                          std::uint64_t tail) {
  unsigned slot = raw_cache_slot(head, tail);
  // An empty slot that the bytes fit gives -2 too: a field is put in the
  // first slot of its two while that is empty.
  for (unsigned s = slot; s < slot + 2; s++) {
    if (cache->head[s] == head && cache->tail[s] == tail) return cache->group[s];
  }
  return -2;
}

// qsort comparisons of two CountGroup: ascending key bytes; largest count
// first.
int compare_group_keys(const void* a, const void* b);
int compare_group_counts(const void* a, const void* b);

// Sorts the groups of the table by one of the comparisons above; groups
// that compare equal keep their order (of first appearance), on every
// host. The table takes no more keys afterwards: its lookup slots are
// spent.
void sort_groups(GroupTable* table, int (*compare)(const void*, const void*));
