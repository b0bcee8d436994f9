// Lines put in their place among the lines of a file kept in date order:
// the one rule by which restored, merged, edited and back-dated entries go
// into the active file.
#pragma once

#include <cstddef>

#include "entry.h"
#include "text_file.h"

// The date and time at the start of a piece as read (all of a shorter one,
// its break included): entry lines go in order by it.
constexpr std::size_t ORDER_KEY_LEN = TIME_POS + TIME_LEN;
struct OrderKey {
  char bytes[ORDER_KEY_LEN];
  std::size_t len;
};

// The key of the line or piece data[0, len).
void order_key_of(const char* data, std::size_t len, OrderKey* key);

// Whether a sorts before b: as unsigned bytes, a prefix first; equal keys
// are not less.
bool order_key_less(const OrderKey& a, const OrderKey& b);

// The lines that go in, in their order, one at a time: the head waits with
// its key until its place is found. A source fills the fields and keeps
// them up to date in put.
struct IncomingLines {
  bool has = false;  // a head is waiting
  OrderKey key{};    // the head's
  // Writes the head whole, with a line break when it has none, and takes
  // the next line as the head (has false after the last). Returns 1, or 0
  // on a read error (errno set, nothing printed).
  int (*put)(IncomingLines* in, TextWriter* out) = nullptr;
  void* source = nullptr;      // put's own
  const char* path = nullptr;  // named when reading the source fails
};

// A source of whole lines held in memory, each with its line break but
// perhaps the last (a sorted table of lines, or just one).
struct LineList {
  const TextLine* lines;
  std::size_t count;
  std::size_t next = 0;
};

// Makes in deliver list's lines, which must outlive it.
void incoming_from_list(IncomingLines* in, LineList* list);

// Copies the file at base (from its position to its end) to out with the
// incoming lines put in: each before the first entry line (a counted
// piece that starts a line) whose key is greater than its own, else at
// the end. Lines that are no entry lines stay where they are. Returns 1
// with *inserted telling whether an incoming line went before a base line,
// or 0 after the message of the file that could not be read (base_path or
// in->path). Writes go to out unchecked: its flush tells.
[[nodiscard]] int merge_ordered(LineReader* base, const char* base_path,
                                IncomingLines* in, TextWriter* out,
                                bool* inserted);
