// The merge of diverged copies of the notes: which lines each merged file
// holds and how often, by the two-way rule (no common ancestor) or the
// three-way rule (git's merge driver), and the merged files written with
// each file's own lines in their order and the lines it gains in their
// places. A line is the bytes of one physical line without its line end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ordered_merge.h"
#include "text_file.h"

// The bytes of a file, read whole; empty for a missing file.
struct HeldBytes {
  const char* data = nullptr;
  std::size_t len = 0;
};

// A file read into memory, freed with it.
struct HeldFile {
  HeldBytes bytes;
  char* buf = nullptr;
  std::size_t capacity = 0;
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();
};

// Reads the file open at fd, from its start to its end, into file. Returns
// 1, or 0 after the message that names path.
[[nodiscard]] int hold_file(int fd, const char* path, HeldFile* file);

// The two files of the notes, as indexes of the counts below.
constexpr int ACTIVE_PART = 0;
constexpr int ARCHIVE_PART = 1;

// A file that lines are merged from: a copy of the active file or of the
// archive.
struct MergeCopy {
  HeldBytes bytes;
  int part = ACTIVE_PART;
};

// One distinct line and its counts. In a three-way plan only the active
// part is used: held[0] is OURS, want[0] THEIRS and want[1] BASE, until the
// plan sets want[0] to what the result holds.
struct LineTally {
  std::uint64_t hash;
  const char* data;
  std::uint32_t len;
  std::uint32_t stamp;    // the copy whose counts seen holds, plus one
  std::uint32_t held[2];  // by the notes' files
  std::uint32_t want[2];  // the most one copy holds; once planned, what the
                          // merged file holds
  std::uint32_t seen[2];  // by the copy being counted; then those taken
};

// A list of lines that grows: the lines a merged file gains, each its
// bytes without the line end.
struct GainedList {
  TextLine* lines = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
};

// What a merge changes, in numbers.
struct MergeCounts {
  std::int64_t added = 0;        // lines the active file gains
  std::int64_t archived = 0;     // lines that end in the archive and were
                                 // not there alone before
  std::int64_t short_lines = 0;  // lines of the copies left out: too short
                                 // to count
  std::uint64_t print = 0;       // of the lines that change, to tell one
                                 // plan from another
};

// A merge, planned: the counts of every distinct line of the files it was
// made from, which must outlive it.
struct MergePlan {
  LineTally* tallies = nullptr;
  std::size_t tally_count = 0;
  std::size_t tally_capacity = 0;
  std::uint64_t* slots = nullptr;  // tally index + 1, and the hash's top half
  std::size_t slot_count = 0;
  // The tally of each counted line of each file, in its order: the notes'
  // files, then the copies.
  std::uint32_t* notes_at[2] = {};
  std::uint32_t** copy_at = nullptr;
  std::size_t copy_count = 0;
  // What each file gains, in the order it goes in; and the lines that the
  // active file gives up because the archive holds them already.
  GainedList gained[2];
  GainedList doubles;
  bool changes[2] = {};  // whether each merged file differs from the notes'
  MergeCounts counts;
  MergePlan() = default;
  MergePlan(const MergePlan&) = delete;
  MergePlan& operator=(const MergePlan&) = delete;
  ~MergePlan();
};

// Plans the two-way merge of the notes (notes[ACTIVE_PART], notes[ARCHIVE_PART])
// with the copies, taken in their order. Returns 1, or 0 after a message
// (memory).
[[nodiscard]] int plan_two_way(MergePlan* plan, const HeldBytes notes[2],
                               const MergeCopy* copies, std::size_t count);

// Plans the three-way merge of one file: ours as the notes' active part,
// theirs as the one copy. Returns 1, or 0 after a message (memory).
[[nodiscard]] int plan_three_way(MergePlan* plan, const HeldBytes& base,
                                 const HeldBytes& ours,
                                 const HeldBytes& theirs);

// Writes the merged file of part to out through merge_ordered: the lines
// of notes (the bytes the plan counted for that part, read from path)
// that stay, in their order, with the gained lines put in. Once only: it
// uses up the plan's counts of that part. Returns 1, or 0 after a message
// (memory). Writes go to out unchecked: its flush tells.
[[nodiscard]] int write_merged(MergePlan* plan, int part,
                               const HeldBytes& notes, const char* path,
                               TextWriter* out);
