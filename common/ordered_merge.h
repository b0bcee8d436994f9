// Lines put in their place among the lines of a file kept in date order:
// the one rule by which restored, merged, edited and back-dated entries go
// into the notes' files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry.h"
#include "text_file.h"

// The date and time at the start of a piece as read (all of a shorter one,
// its break included): entry lines go in order by it.
constexpr std::size_t ORDER_KEY_LEN = TIME_POS + TIME_LEN;
struct OrderKey {
  char bytes[ORDER_KEY_LEN];
  std::size_t len;
};

// The key of the line or piece data[0, len) as it reads: a line given
// without its break is keyed as it is written, with it.
void order_key_of(const char* data, std::size_t len, OrderKey* key);

// Whether a sorts before b: as unsigned bytes, a prefix first; equal keys
// are not less.
bool order_key_less(const OrderKey& a, const OrderKey& b);

// Lines held in memory, each with its line break or without it; a line
// may be longer than a piece.
struct LineList {
  TextLine* lines = nullptr;
  std::size_t count = 0;
};

// Sorts the lines by their keys, equal keys in the order they came.
// Returns 1, or 0 after the message (memory).
[[nodiscard]] int sort_by_order_key(LineList* list);

// What a writer changes in the base besides the lines it puts in: each
// entry line (a counted piece that starts a line) stays, or goes, perhaps
// with a line of the writer's in its place.
struct BaseEdits {
  // Settles the next n entry lines (n >= 1) in their order: returns how
  // many of them in a row from the first stay. When that is fewer than n,
  // the next one is settled too: it goes, and replace is called in its
  // place.
  std::int64_t (*keep)(BaseEdits* edits, std::int64_t n) = nullptr;
  // Writes the line that takes the place of the one that goes, ended with
  // its break, or nothing.
  void (*replace)(BaseEdits* edits, TextWriter* out) = nullptr;
  void* context = nullptr;  // the writer's own
};

// What merge_ordered did.
struct MergeOutcome {
  bool inserted = false;  // a line was put in before a base line
  // The line number of the first line put in or in a line's place: one
  // more than the counted pieces written before it. 0: none was.
  std::int32_t first_number = 0;
};

// Copies the file at base (from its position to its end) to out, edited
// as edits says (nullptr: every line stays), with the incoming lines put
// in: they are sorted by their keys first, equal keys in their order, and
// each goes before the first entry line that stays whose key is greater
// than its own, else at the end. Lines that are no entry lines stay where
// they are; a long line moves whole. Every line written ends with CR LF
// but the base's last when nothing follows it. Returns 1 with *outcome,
// or 0 after the message of the base that could not be read or of memory.
// Writes go to out unchecked: its flush tells.
[[nodiscard]] int merge_ordered(LineReader* base, const char* base_path,
                                BaseEdits* edits, LineList* incoming,
                                TextWriter* out, MergeOutcome* outcome);

// Lines gathered in memory to be put in: their bytes one after another.
struct HeldLines {
  char* bytes = nullptr;
  std::size_t len = 0;
  std::size_t capacity = 0;
  std::size_t* starts = nullptr;  // where each line begins in bytes
  std::size_t count = 0;
  std::size_t starts_capacity = 0;
  TextLine* lines = nullptr;  // once listed
  HeldLines() = default;
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;
  ~HeldLines();
};

// Appends a piece to the lines held: the start of a new line, or the rest
// of the last one. Returns 1, or 0 after the message (memory).
[[nodiscard]] int hold_piece(HeldLines* held, const TextLine& piece,
                             bool starts_line);

// The lines held, as a list that lives as long as held. Returns 1, or 0
// after the message (memory).
[[nodiscard]] int list_held_lines(HeldLines* held, LineList* list);
