// The merge of diverged copies of the notes: which lines each merged file
// holds and how often, by the two-way rule (no common ancestor) or the
// three-way rule (git's merge driver), and the merged files written with
// each file's own lines in their order and the lines it gains in their
// places. A line is the bytes of one physical line without its line end;
// a last line without a break that ends in a quote and a lone CR has the
// CR as its line end (an upload cut between CR and LF).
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
// archive. The two files of one copy (a folder's, or a conflict copy's
// pair) share its number and come one after the other.
struct MergeCopy {
  HeldBytes bytes;
  int part = ACTIVE_PART;
  std::size_t copy = 0;
  // Only the lines that the strict entry reader takes come in; the others
  // are left out and counted (MergePlan::left_out).
  bool entries_only = false;
};

// How one holder of a line (the notes, or one copy with its archive)
// holds it: `archived` times in its archive, `total` times in its two
// files together.
struct LineHolding {
  std::uint32_t archived;
  std::uint32_t total;
};

// The two-way rule: the merge holds each line as the join of its holders,
// the most any archives and the most any holds in all, so that merging is
// idempotent, commutative and associative, a note archived anywhere stays
// archived and one held twice on purpose stays twice. The merged archive
// holds the line `archived` times, the active file `total - archived`.
constexpr LineHolding join_holdings(LineHolding a, LineHolding b) {
  return {a.archived > b.archived ? a.archived : b.archived,
          a.total > b.total ? a.total : b.total};
}

// One distinct line and its counts. In a three-way plan only the active
// part is used: held[0] is OURS, want[0] THEIRS and want[1] BASE, until the
// plan sets want[0] to what the result holds.
struct LineTally {
  std::uint64_t hash;
  const char* data;
  std::uint32_t len;
  std::uint32_t stamp;    // the copy whose counts seen holds, plus one
  std::uint32_t held[2];  // by the notes' files
  std::uint32_t want[2];  // the join of the copies' holdings (archived,
                          // total); once planned, what each merged file
                          // holds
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
                                 // to count, or (entries_only) no entries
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
  // What each file gains, in the order it goes in.
  GainedList gained[2];
  // The lines of each copy left out, in the order of the copies.
  std::int64_t* left_out = nullptr;
  bool changes[2] = {};  // whether each merged file differs from the notes'
  MergeCounts counts;
  // A plan made from streams (plan_streamed): no tallies; the gained lines'
  // bytes are the plan's own, and each merged file drops the notes' counted
  // lines whose numbers (from 0, in the file's order) are listed.
  bool streamed = false;
  std::uint64_t* drops[2] = {};
  std::size_t drop_count[2] = {};
  std::size_t drop_capacity[2] = {};
  char** blocks = nullptr;  // where the gained lines' bytes are kept
  std::size_t block_count = 0;
  std::size_t block_capacity = 0;
  std::size_t block_used = 0;  // of the last block
  std::size_t held_bytes = 0;  // of the lines and lists kept
  MergePlan() = default;
  MergePlan(const MergePlan&) = delete;
  MergePlan& operator=(const MergePlan&) = delete;
  ~MergePlan();
};

// Plans the two-way merge of the notes (notes[ACTIVE_PART], notes[ARCHIVE_PART])
// with the copies by join_holdings, the lines gained taken from the copies
// in their order. The notes' own lines all take part, whatever they hold.
// Returns 1, or 0 after a message (memory).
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

// A hash of a file's bytes that comes out the same however they are
// split: what tells a copy unchanged once its bytes are no longer held.
struct ContentHash {
  std::uint64_t state[4] = {1, 2, 3, 4};  // four lanes, for speed
  std::uint64_t len = 0;
  unsigned char tail[32] = {};
  std::size_t tail_len = 0;
};

// Adds data[0, len) to the bytes hashed.
void hash_content(ContentHash* hash, const char* data, std::size_t len);

// The hash of all the bytes added.
std::uint64_t content_hash(const ContentHash& hash);

// A file that a streamed plan reads from its current position: fd -1
// stands for a missing one, empty. The hash is of the bytes read.
struct MergeStream {
  int fd = -1;
  ContentHash hash;
};

// Plans the two-way merge of plan_two_way, the same in every count, line
// and order, when the counted lines of each file are in time order (by the
// key of merge_ordered): reads the files (notes[ACTIVE_PART],
// notes[ARCHIVE_PART], then one stream for each copy, whose bytes are
// unused) as sorted streams, chunk bytes of each at a time, one range of
// keys planned by plan_two_way at a time, and keeps only what changes.
// Returns 1 with plan->streamed, or 0 with nothing printed when a file is
// not in order, a read fails, or the changes outgrow what a streamed plan
// keeps: plan_two_way on a fresh plan then decides.
[[nodiscard]] int plan_streamed(MergePlan* plan, MergeStream notes[2],
                                const MergeCopy* copies, MergeStream* streams,
                                std::size_t count, std::size_t chunk);

// write_merged for a streamed plan: the notes' file of part read from fd,
// at its start (-1: none, empty).
[[nodiscard]] int write_streamed(MergePlan* plan, int part, int fd,
                                 const char* path, TextWriter* out);
