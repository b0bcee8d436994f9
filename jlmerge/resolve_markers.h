// Notes files that hold git's conflict markers (a clone without the merge
// driver, a merge on a git host, a merge by hand), merged again: each file
// is split back into the sides the markers hold, and the sides are merged
// by the three-way rule where every hunk holds its base (diff3 and zdiff3
// markers), by the two-way rule where not.
#pragma once

#include <cstddef>

#include "merge_counts.h"

struct NotesTransaction;

// The sides of one file: OURS, THEIRS and BASE, each the lines outside the
// hunks with the hunk's part of that side in its place.
constexpr int OURS_SIDE = 0;
constexpr int THEIRS_SIDE = 1;
constexpr int BASE_SIDE = 2;
struct MarkerSides {
  char* data[3] = {};
  HeldBytes side[3];
  int hunks = 0;
  bool every_base = true;  // each hunk holds a base part
  MarkerSides() = default;
  MarkerSides(const MarkerSides&) = delete;
  MarkerSides& operator=(const MarkerSides&) = delete;
  ~MarkerSides();
};

// Splits file into its sides; the marker lines go in none. A file without
// markers is its own three sides (hunks 0). Returns 1, or 0 after a message
// naming path when a marker stands out of place or the file ends inside a
// hunk (a file cut short), or there is no memory.
[[nodiscard]] int split_markers(const HeldBytes& file, const char* path,
                                MarkerSides* sides);

// What a resolve did.
struct ResolveReport {
  int hunks = 0;          // of both files
  bool three_way = false;
  MergeCounts counts;     // of the merge of the sides
};

// Resolves the markers of both notes files through txn, whose files are
// set and whose lock (notes_lock) is held: reads them, splits them, merges
// the sides and replaces both files. Files without markers are left as
// they are (report->hunks 0). Returns 1, or 0 after a message with both
// files as they were.
[[nodiscard]] int resolve_notes_markers(NotesTransaction* txn,
                                        ResolveReport* report);
