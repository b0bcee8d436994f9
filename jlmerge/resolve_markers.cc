/*
 * Splits both notes files at their conflict markers into ours, theirs and base texts, merges those
 * texts and writes the result back. The data passes through one ResolveRun: both files are read
 * and split, then plan_sides picks the merge rule and write_sides opens, fills and commits the
 * transaction. A step that returns 0 stops the later ones, so nothing is opened for writing until
 * both files are split and planned. The transaction must come in locked, because the active file
 * is read through its descriptor.
 */
#include "resolve_markers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "messages.h"
#include "data_file.h"
#include "git_markers.h"
#include "host.h"
#include "notes_transaction.h"

MarkerSides::~MarkerSides() {
  for (char* d : data) std::free(d);
}

// Where the lines of a hunk go while it is read.
enum class HunkPart { outside, ours, base, theirs };

// Appends without a bounds check. This holds because split_markers gives each side room for the
// whole file and passes a line to the same side at most once.
static void put_line(MarkerSides* sides, int side, const char* line,
                     std::size_t len) {
  HeldBytes& s = sides->side[side];
  std::memcpy(sides->data[side] + s.len, line, len);
  s.len += len;
}

// Returns 0 so that a caller can report and fail in one return statement.
static int marker_refused(const char* path, std::size_t line_number,
                          const char* why) {
  std::fprintf(stderr,
               "Error: Cannot resolve '%s': %s at line %zu; nothing changed\n",
               path, why, line_number);
  return 0;
}

// Moves the reading of a hunk on at a marker line. Returns 1, or 0 when
// the marker stands out of place.
static int next_part(MarkerKind kind, HunkPart* part, MarkerSides* sides,
                     bool* had_base) {
  switch (kind) {
    case MarkerKind::ours:
      if (*part != HunkPart::outside) return 0;
      *part = HunkPart::ours;
      *had_base = false;
      return 1;
    case MarkerKind::base:
      if (*part != HunkPart::ours) return 0;
      *part = HunkPart::base;
      *had_base = true;
      return 1;
    case MarkerKind::split:
      // Both are allowed because a two-sided hunk goes from ours straight to the split, while a
      // diff3 hunk passes through base first.
      if (*part != HunkPart::ours && *part != HunkPart::base) return 0;
      *part = HunkPart::theirs;
      return 1;
    default:  // theirs' marker ends the hunk
      if (*part != HunkPart::theirs) return 0;
      *part = HunkPart::outside;
      sides->hunks++;
      // One hunk without a base clears the flag for the whole file, and later hunks never set it
      // again. With no hunks it stays true, so a file without markers does not rule out the
      // three-way merge.
      if (!*had_base) sides->every_base = false;
      return 1;
  }
}

int split_markers(const HeldBytes& file, const char* path, MarkerSides* sides) {
  for (int i = 0; i < 3; i++) {
    // The extra byte keeps the request above zero for an empty file, where malloc(0) may return
    // null and look like a lack of memory.
    sides->data[i] = static_cast<char*>(std::malloc(file.len + 1));
    if (sides->data[i] == nullptr) {
      print_no_memory();
      return 0;
    }
    sides->side[i] = {sides->data[i], 0};
  }
  HunkPart part = HunkPart::outside;
  bool had_base = false;
  std::size_t number = 0;
  const char* p = file.data;
  const char* end = file.data + file.len;
  while (p < end) {
    const char* lf = static_cast<const char*>(
        std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    // The length takes in the LF, so line ends reach the sides unchanged. A last line without LF
    // runs to the end: "a\nb" gives lengths 2 and 1.
    std::size_t len = static_cast<std::size_t>((lf != nullptr ? lf + 1 : end) - p);
    number++;
    MarkerKind kind = marker_kind(p, len);
    // A split line outside a hunk is a line like any other.
    if (kind == MarkerKind::split && part == HunkPart::outside)
      kind = MarkerKind::none;
    if (kind != MarkerKind::none) {
      if (!next_part(kind, &part, sides, &had_base))
        return marker_refused(path, number, "a conflict marker out of place");
    } else if (part == HunkPart::outside) {
      // Text outside hunks is common to the three sides. For the lines a, <<<, b, ===, c, >>>, d
      // this yields ours "abd", theirs "acd" and base "ad".
      for (int side = 0; side < 3; side++) put_line(sides, side, p, len);
    } else {
      int side = part == HunkPart::ours     ? OURS_SIDE
                 : part == HunkPart::theirs ? THEIRS_SIDE
                                            : BASE_SIDE;
      put_line(sides, side, p, len);
    }
    p += len;
  }
  if (part != HunkPart::outside)
    return marker_refused(path, number, "the file ends inside a conflict hunk");
  return 1;
}

// Both files and their sides, freed together.
struct ResolveRun {
  HeldFile held[2];
  bool archive_exists = false;
  MarkerSides sides[2];
  MergePlan plans[2];  // three-way: one per file; two-way: plans[0]
};

// Reads a notes file: the active one through the transaction's locked
// descriptor, the archive by its path (missing: empty).
static int hold_notes_part(const NotesTransaction& txn, int part,
                           ResolveRun* run) {
  HeldFile* held = &run->held[part];
  if (part == ACTIVE_PART)
    return hold_file(txn.active.fd, txn.files.active, held);
  FdGuard file;
  if (!open_data_file(txn.files.archive, OpenFor::reading, &file.fd)) {
    // A missing archive counts as success: archive_exists stays false, which write_sides relies on
    // to decide whether to create the file.
    if (errno == ENOENT) return 1;
    return notes_archive_refused(txn.files.archive, errno);
  }
  run->archive_exists = true;
  return hold_file(file.fd, txn.files.archive, held);
}

static int plan_sides(ResolveRun* run, ResolveReport* report) {
  MarkerSides* s = run->sides;
  // One rule serves both files, so a single hunk without a base in either file sends both to the
  // two-way merge.
  report->three_way = s[0].every_base && s[1].every_base;
  if (report->three_way) {
    for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
      if (!plan_three_way(&run->plans[part], s[part].side[BASE_SIDE],
                          s[part].side[OURS_SIDE], s[part].side[THEIRS_SIDE]))
        return 0;
    }
    // Each file is planned as an active one: what the archive gains is
    // what is archived.
    report->counts.added = run->plans[ACTIVE_PART].counts.added;
    // The archive's plan counts its gains as added, so they are moved to archived here.
    report->counts.archived = run->plans[ARCHIVE_PART].counts.added;
    return 1;
  }
  HeldBytes notes[2] = {s[ACTIVE_PART].side[OURS_SIDE],
                        s[ARCHIVE_PART].side[OURS_SIDE]};
  // In the two-way merge our sides are the notes and their sides are the copies merged into them.
  // One plan covers both files, which is why write_sides later takes plans[0] for each part.
  MergeCopy copies[2] = {{s[ACTIVE_PART].side[THEIRS_SIDE], ACTIVE_PART},
                         {s[ARCHIVE_PART].side[THEIRS_SIDE], ARCHIVE_PART}};
  if (!plan_two_way(&run->plans[0], notes, copies, 2)) return 0;
  report->counts = run->plans[0].counts;
  return 1;
}

static int write_sides(ResolveRun* run, bool three_way, NotesTransaction* txn) {
  // A missing archive that gains nothing stays missing.
  bool archive = run->archive_exists ||
                 (three_way ? run->plans[ARCHIVE_PART].changes[ACTIVE_PART]
                            : run->plans[0].changes[ARCHIVE_PART]);
  // The order has to be set before notes_open, and the loop below skips a part that has no writer.
  txn->files.order = archive ? NotesOrder::both_rewritten : NotesOrder::active_only;
  if (!notes_open(txn)) return 0;
  for (int part : {ARCHIVE_PART, ACTIVE_PART}) {
    MergePlan* plan = three_way ? &run->plans[part] : &run->plans[0];
    // A three-way plan holds its file as the active part.
    int as = three_way ? ACTIVE_PART : part;
    TextWriter* out = part == ACTIVE_PART ? txn->active_out : txn->archive_out;
    if (out == nullptr) continue;
    // The text passed is the OURS side the plan was built from, not the held file, which still
    // contains the marker lines.
    if (!write_merged(plan, as, run->sides[part].side[OURS_SIDE],
                      part == ACTIVE_PART ? txn->files.active
                                          : txn->files.archive,
                      out))
      return 0;
  }
  // Reached only after each open writer has been filled; a failed write returns earlier, without
  // committing.
  return notes_commit(txn);
}

int resolve_notes_markers(NotesTransaction* txn, ResolveReport* report) {
  void* room = std::malloc(sizeof(ResolveRun));
  if (room == nullptr) {
    print_no_memory();
    return 0;
  }
  auto* run = new (room) ResolveRun;
  int done = 1;
  const char* paths[2] = {txn->files.active, txn->files.archive};
  for (int part : {ACTIVE_PART, ARCHIVE_PART}) {
    // Testing done first skips the archive once the active file has failed.
    if (done && (!hold_notes_part(*txn, part, run) ||
                 !split_markers(run->held[part].bytes, paths[part],
                                &run->sides[part])))
      done = 0;
  }
  if (done) {
    report->hunks = run->sides[0].hunks + run->sides[1].hunks;
    // Without hunks done stays 1 and the transaction is never opened for writing.
    if (report->hunks > 0)
      done = plan_sides(run, report) && write_sides(run, report->three_way, txn);
  }
  // The object was built by placement new, so its destructor must be called by hand before free,
  // or the side buffers would leak.
  run->~ResolveRun();
  std::free(room);
  return done;
}
