// The lines a run of jldel takes: which ones, found in one pass, listed,
// split from those that stay, or handed on in order to be put back.
#pragma once

#include <cstdint>

#include "dates.h"
#include "ordered_merge.h"
#include "tags.h"
#include "text_file.h"

// What selects a line: its number among the counted lines (from 1), the
// date it starts with, or a range its date lies in (see in_date_range).
// With tags, only the lines that are notes and carry them: alone, every
// such line.
struct Selection {
  std::int32_t target_line = -1;  // positive: select by line number
  const char* target_date = nullptr;
  DateRange range = DateRange{};  // when range.given
  const TagFilter* tags = nullptr;
  LazyCharMode* chars = nullptr;  // the tags' mode, asked when needed
};

// What the pieces of one physical line say. A line longer than the line
// buffer arrives in several pieces, each numbered on its own as the find
// program numbers them, but it moves as a whole: it is selected when any of
// its pieces is, and then each of its numbered pieces is listed and counted
// under its own number.
struct PhysicalLine {
  int pieces;
  std::int32_t numbered;  // pieces that took a line number
  bool selected;
  bool broken;  // ends with a line break
  std::int32_t first_number;
  long long start;  // offset of its first byte on disk, kept when pieces > 1
};

// The physical lines selected, folded into one value: how many, and their
// bytes in order (only the file's last line can lack its break, so the
// bytes alone tell where each line ends). Line numbers play no part: lines
// that only moved up, as others before them were archived meanwhile, still
// match.
struct SelectionPrint {
  std::int32_t lines = 0;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
};

// Whether two prints are of the same lines.
bool same_print(const SelectionPrint& a, const SelectionPrint& b);

// Called for each counted piece of a selected line, with its number and
// whether it ends its line.
using ListPiece = void (*)(void* context, std::int32_t number,
                           const TextLine& piece, bool ends);

// Reads the file at reader to its end, or to the end of the line a number
// selects, and hands each counted piece of the selected lines to list.
// Returns 1 with *shown their print, *count the counted lines passed and
// *selected the pieces listed, or 0 on a read error (errno set, nothing
// printed).
[[nodiscard]] int list_selected(LineReader* reader, const Selection& select,
                                ListPiece list, void* context,
                                SelectionPrint* shown, std::int32_t* count,
                                std::int32_t* selected);

// Reads the file at reader to its end and splits it: the unselected lines
// go to keep, the selected ones to take (nullptr: nowhere), with a line
// break after one that has none. Returns 1 with *taken the print of the
// lines selected and *numbered their numbered pieces, or 0 on a read
// error (errno set, nothing printed).
[[nodiscard]] int split_selected(LineReader* reader, const Selection& select,
                                 TextWriter* keep, TextWriter* take,
                                 SelectionPrint* taken,
                                 std::int32_t* numbered);

// Reads the file at fd from its start through reader and holds its
// selected lines, in their order, each whole (a long line read again from
// its start). path names the file in messages. Returns 1, or 0 after a
// message.
[[nodiscard]] int hold_selected(LineReader* reader, int fd,
                                const Selection& select, const char* path,
                                HeldLines* held);
