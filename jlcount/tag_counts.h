// The table of jlcount --tags: every tag met and the notes that carry it,
// a tag written in several cases one row under its first spelling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_chars.h"

// One tag's row: its first spelling (len bytes at `at` in the table's
// bytes) and the notes that carry it.
struct TagRow {
  std::uint64_t hash;
  std::size_t at;
  std::size_t len;
  std::int64_t count;
};

// A table that grows as tags come; it holds no memory until the first.
// Calling sequence: tag_counts_init, tag_counts_add, sort_tag_counts at
// most once, tag_counts_free.
// Most tags of a file are met again and again in one spelling: the last
// row of each spelling is kept by its raw bytes, which need no folding.
constexpr std::size_t SPELLING_CACHE = 256;
struct TagCounts {
  std::int64_t cached[SPELLING_CACHE];  // a row's index + 1; 0: none
  TagRow* rows;
  std::size_t count;
  std::size_t capacity;
  std::int64_t* slots;  // a row's index, or -1; a power of two of them
  std::size_t slot_count;
  char* bytes;  // the spellings, one after the other
  std::size_t used;
  std::size_t room;
};

void tag_counts_init(TagCounts* table);
void tag_counts_free(TagCounts* table);

// Counts one more note for the tag tag[0, len), sigil included, adding its
// row when it is new. Returns 1, or 0 after the message when memory runs
// out.
[[nodiscard]] int tag_counts_add(TagCounts* table, LazyCharMode* chars,
                                 const char* tag, std::size_t len);

// Puts the rows in the table's order: most notes first, ties by
// compare_tags. Slots are no longer kept: add nothing after it.
void sort_tag_counts(TagCounts* table, LazyCharMode* chars);

// The spelling of row.
inline const char* tag_spelling(const TagCounts& table, const TagRow& row) {
  return table.bytes + row.at;
}
