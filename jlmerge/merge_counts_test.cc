#include "merge_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "temp_dir_test.h"

namespace {

// Note n of a day, in time order by n; "n" stands for it in the cases.
std::string note(int n) {
  char line[64];
  // Sixty notes fill a day, from 09:00 to 09:59: note(59) is on 2026-01-01 at 09:59, note(60) on
  // 2026-01-02 at 09:00. The day stays a real one up to n = 1859.
  std::snprintf(line, sizeof line, "2026-01-%02d,09:%02d,General   ,\"note %d\"",
                1 + n / 60, n % 60, n);
  return line;
}

// A file of the notes listed, each line ended by end.
std::string lines(std::vector<int> notes, const char* end = "\r\n") {
  std::string out;
  for (int n : notes) out += note(n) + end;
  return out;
}

// Takes the string's own data pointer, without a copy, so s must stay alive and unchanged until
// the plan has been written out.
HeldBytes bytes(const std::string& s) { return {s.data(), s.size()}; }

class MergeCountsTest : public TempDirTest {
 protected:
  // The merged file of part, as written.
  std::string written(MergePlan* plan, int part, const std::string& notes) {
    int fd = file_with("out");
    static TextWriter out;
    text_writer_init(&out, fd);
    EXPECT_EQ(write_merged(plan, part, bytes(notes), "notes", &out), 1);
    EXPECT_EQ(text_flush(&out), 1);
    std::string result = contents_of(fd);
    ::close(fd);
    return result;
  }
};

// A copy's file in a case: the copy it belongs to, its part, its bytes.
struct CaseCopy {
  std::size_t copy;
  int part;
  std::string text;
};

// A two-way case: the notes' files, the copies' files in their order, and
// the merged files with the counts.
struct TwoWayCase {
  const char* name;
  std::string active, archive;
  std::vector<CaseCopy> copies;
  std::string merged_active, merged_archive;
  // added counts the lines the active file gains. archived counts a move once, but also a line
  // that only the archive gains or only the active file loses: the crash double gives 1 though its
  // archive stays the same. short_lines counts those left out of the copies, not those the notes
  // keep.
  std::int64_t added, archived, short_lines;
};

const int A = ACTIVE_PART;
const int R = ARCHIVE_PART;

// The cases of the rule before the join that still hold, the cases that
// changed (named so), and the join's own.
std::vector<TwoWayCase> two_way_cases() {
  std::string long_x = "2026-01-01,10:00,General   ,\"" + std::string(600, 'x');
  std::string long_y = long_x + "y";
  return {
      {"untouched on both sides", lines({1, 2}), lines({0}),
       {{0, A, lines({1, 2})}, {0, R, lines({0})}},
       lines({1, 2}), lines({0}), 0, 0, 0},
      {"added on the copy goes in by time, after equal keys", lines({1, 3}), "",
       {{0, A, lines({1, 2, 3, 4})}}, lines({1, 2, 3, 4}), "", 2, 0, 0},
      {"added on the notes' side stays", lines({1, 2, 3}), "",
       {{0, A, lines({1})}}, lines({1, 2, 3}), "", 0, 0, 0},
      {"archived on the copy moves from the active file", lines({1, 2, 3}), "",
       {{0, A, lines({1, 3})}, {0, R, lines({2})}}, lines({1, 3}), lines({2}),
       0, 1, 0},
      {"archived on the notes' side stays archived", lines({1, 3}), lines({2}),
       {{0, A, lines({1, 2, 3})}}, lines({1, 3}), lines({2}), 0, 0, 0},
      {"a restore on one copy only is undone: the note stays archived",
       lines({1}), lines({2}), {{0, A, lines({1, 2})}, {0, R, ""}}, lines({1}),
       lines({2}), 0, 0, 0},
      {"archived on both sides is archived once", lines({1}), lines({2}),
       {{0, A, lines({1})}, {0, R, lines({2})}}, lines({1}), lines({2}), 0, 0,
       0},
      {"archived on a copy alone is added to the archive, in order",
       lines({1}), lines({2, 4}), {{0, R, lines({3, 5})}}, lines({1}),
       lines({2, 3, 4, 5}), 0, 2, 0},
      {"a line twice in a copy is there twice", lines({1}), "",
       {{0, A, lines({1, 2, 2})}}, lines({1, 2, 2}), "", 2, 0, 0},
      {"duplicates: the copy that holds a line most often wins", lines({1, 1}),
       "", {{0, A, lines({1})}, {1, A, lines({1, 1, 1})}}, lines({1, 1, 1}),
       "", 1, 0, 0},
      {"a count that goes down loses the last occurrences",
       lines({1, 2, 1, 3}), "", {{0, R, lines({1})}},
       lines({1, 2, 3}), lines({1}), 0, 1, 0},
      {"LF copies match CR LF notes; gained lines get CR LF", lines({1, 3}),
       "", {{0, A, lines({1, 2, 3}, "\n")}}, lines({1, 2, 3}), "", 1, 0, 0},
      {"LF notes keep their lines, written with CR LF", lines({1, 3}, "\n"),
       "", {{0, A, lines({2})}}, lines({1, 2, 3}), "", 1, 0, 0},
      {"a last line without a break gets one before a gained line",
       lines({1}) + note(2), "", {{0, A, lines({2, 3})}}, lines({1, 2, 3}), "",
       1, 0, 0},
      {"a last line without a break is the same line as one with it",
       lines({1}) + note(2), "", {{0, A, lines({1, 2})}}, lines({1}) + note(2),
       "", 0, 0, 0},
      {"long lines are whole lines: a different tail is another line",
       long_x + "\r\n", "", {{0, A, long_y + "\n" + long_x + "\n"}},
       long_x + "\r\n" + long_y + "\r\n", "", 1, 0, 0},
      {"short lines of the notes stay; those of a copy are left out",
       lines({1}) + "\r\n#tag\r\n" + lines({3}), "",
       {{0, A, "x\n" + lines({2}) + "\n"}},
       lines({1}) + "\r\n#tag\r\n" + lines({2, 3}), "", 1, 0, 2},
      {"unordered notes: a gained line goes before the first later entry",
       lines({5, 1, 3}), "", {{0, A, lines({2})}}, lines({2, 5, 1, 3}), "", 1,
       0, 0},
      {"an empty active file takes the copy's lines sorted", "", "",
       {{0, A, lines({3, 1, 2})}}, lines({1, 2, 3}), "", 3, 0, 0},
      {"an empty copy changes nothing", lines({1}), lines({2}),
       {{0, A, ""}, {0, R, ""}}, lines({1}), lines({2}), 0, 0, 0},
      {"gained lines of equal keys keep the copies' order", lines({9}), "",
       {{0, A, "2026-01-01,09:01,B,\"b\"\n"},
        {1, A, "2026-01-01,09:01,A,\"a\"\n"}},
       "2026-01-01,09:01,B,\"b\"\r\n2026-01-01,09:01,A,\"a\"\r\n" + lines({9}),
       "", 2, 0, 0},
      // Changed: a note in both files was a crash's double, archived away;
      // it is now held there on purpose, and no kill leaves one.
      {"changed: a note in both files stays in both", lines({1, 2}),
       lines({2}), {}, lines({1, 2}), lines({2}), 0, 0, 0},
      // The join's own cases.
      {"re-added after it was archived: it stays active", lines({1, 2}),
       lines({2}), {{0, A, lines({1})}, {0, R, lines({2})}}, lines({1, 2}),
       lines({2}), 0, 0, 0},
      {"re-added on a copy after it was archived there comes in", lines({1}),
       lines({2}), {{0, A, lines({1, 2})}, {0, R, lines({2})}},
       lines({1, 2}), lines({2}), 1, 0, 0},
      {"written twice on purpose on a copy: twice", lines({1}), "",
       {{0, A, lines({1, 1})}}, lines({1, 1}), "", 1, 0, 0},
      {"archived on one copy, re-added on the notes: archived once, kept once",
       lines({1, 2}), lines({2}), {{0, A, lines({1})}, {0, R, lines({2})}},
       lines({1, 2}), lines({2}), 0, 0, 0},
      {"the files of two copies apart: the archive of one does not add to the "
       "other's count", lines({1}), "",
       {{0, A, lines({1, 2})}, {1, R, lines({2})}}, lines({1}), lines({2}),
       0, 1, 0},
      {"a copy's pair: its archive and its active file add up", lines({1}), "",
       {{0, A, lines({1, 2})}, {0, R, lines({2})}}, lines({1, 2}), lines({2}),
       1, 1, 0},
  };
}

TEST_F(MergeCountsTest, TwoWayRule) {
  for (const TwoWayCase& c : two_way_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<MergeCopy> copies;
    for (const CaseCopy& f : c.copies)
      copies.push_back({bytes(f.text), f.part, f.copy, false});
    HeldBytes notes[2] = {bytes(c.active), bytes(c.archive)};
    MergePlan plan;
    ASSERT_EQ(plan_two_way(&plan, notes, copies.data(), copies.size()), 1);
    EXPECT_EQ(plan.counts.added, c.added);
    EXPECT_EQ(plan.counts.archived, c.archived);
    EXPECT_EQ(plan.counts.short_lines, c.short_lines);
    bool changes = c.merged_active != c.active || c.merged_archive != c.archive;
    EXPECT_EQ(plan.changes[A] || plan.changes[R], changes);
    EXPECT_EQ(written(&plan, R, c.archive), c.merged_archive);
    EXPECT_EQ(written(&plan, A, c.active), c.merged_active);
  }
}

// Merging the result again changes nothing, and the merge is symmetric:
// A into B and B into A give the same lines in each file.
TEST_F(MergeCountsTest, TwoWayIsStableAndSymmetric) {
  std::string a_active = lines({1, 2, 4, 6}), a_archive = lines({3});
  std::string b_active = lines({1, 3, 5}), b_archive = lines({2, 7});
  auto merge = [&](const std::string& act, const std::string& arc,
                   const std::string& c_act, const std::string& c_arc,
                   std::string* out_act, std::string* out_arc) {
    MergeCopy copies[2] = {{bytes(c_act), A, 0, false},
                           {bytes(c_arc), R, 0, false}};
    HeldBytes notes[2] = {bytes(act), bytes(arc)};
    MergePlan plan;
    ASSERT_EQ(plan_two_way(&plan, notes, copies, 2), 1);
    *out_arc = written(&plan, R, arc);
    *out_act = written(&plan, A, act);
  };
  std::string ab_act, ab_arc, ba_act, ba_arc, again_act, again_arc;
  merge(a_active, a_archive, b_active, b_archive, &ab_act, &ab_arc);
  merge(b_active, b_archive, a_active, a_archive, &ba_act, &ba_arc);
  EXPECT_EQ(ab_act, lines({1, 4, 5, 6}));
  EXPECT_EQ(ab_arc, lines({2, 3, 7}));
  EXPECT_EQ(ba_act, ab_act);
  EXPECT_EQ(ba_arc, lines({2, 3, 7}));
  merge(ab_act, ab_arc, b_active, b_archive, &again_act, &again_arc);
  EXPECT_EQ(again_act, ab_act);
  EXPECT_EQ(again_arc, ab_arc);
}

// Notes as two multisets of lines: what the laws compare (the order of
// lines of equal keys may differ with the order of merging).
struct Side {
  std::vector<int> active, archive;
};

std::vector<std::string> sorted_lines(const std::string& file) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    out.push_back(file.substr(at, end - at + 1));
    at = end + 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A random side: notes 0 to 5 (few, so that they meet), each held 0 to 2
// times in each file.
Side random_side(std::mt19937* rng) {
  Side s;
  for (int n = 0; n < 6; n++) {
    for (int k = (*rng)() % 3; k > 0; k--) s.active.push_back(n);
    for (int k = (*rng)() % 3; k > 0; k--) s.archive.push_back(n);
  }
  std::shuffle(s.active.begin(), s.active.end(), *rng);
  std::shuffle(s.archive.begin(), s.archive.end(), *rng);
  return s;
}

// The laws of a join, on random multisets with duplicates: merging a copy
// twice is merging it once, the order of two copies does not matter, and
// neither does the grouping of three.
TEST_F(MergeCountsTest, TwoWayIsAJoin) {
  auto merge = [&](const Side& notes, const Side& copy) {
    std::string act = lines(notes.active), arc = lines(notes.archive);
    std::string c_act = lines(copy.active, "\n"), c_arc = lines(copy.archive);
    MergeCopy copies[2] = {{bytes(c_act), A, 0, true},
                           {bytes(c_arc), R, 0, true}};
    HeldBytes held[2] = {bytes(act), bytes(arc)};
    MergePlan plan;
    EXPECT_EQ(plan_two_way(&plan, held, copies, 2), 1);
    std::string new_arc = written(&plan, R, arc);
    std::string new_act = written(&plan, A, act);
    // Back to a side, by the number of each line.
    Side out;
    for (auto [file, list] : {std::pair{&new_act, &out.active},
                              std::pair{&new_arc, &out.archive}}) {
      for (const std::string& line : sorted_lines(*file))
        list->push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
    }
    return out;
  };
  auto same = [](const Side& a, const Side& b) {
    auto sorted = [](std::vector<int> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    return sorted(a.active) == sorted(b.active) &&
           sorted(a.archive) == sorted(b.archive);
  };
  std::mt19937 rng(20261226);
  for (int trial = 0; trial < 300; trial++) {
    SCOPED_TRACE(trial);
    Side n = random_side(&rng), x = random_side(&rng), y = random_side(&rng);
    Side nx = merge(n, x);
    EXPECT_TRUE(same(merge(nx, x), nx)) << "not idempotent";
    EXPECT_TRUE(same(merge(nx, y), merge(merge(n, y), x)))
        << "not commutative";
    EXPECT_TRUE(same(merge(nx, y), merge(n, merge(x, y))))
        << "not associative";
    // A note archived anywhere stays archived.
    Side all = merge(nx, y);
    for (const Side* s : {&n, &x, &y}) {
      for (int line : s->archive) {
        EXPECT_TRUE(std::count(all.archive.begin(), all.archive.end(), line) >=
                    std::count(s->archive.begin(), s->archive.end(), line));
      }
    }
  }
}

// Only notes come in from a copy that brings entries only: what the strict
// reader refuses, and a last line cut short, are left out and counted.
TEST_F(MergeCountsTest, OnlyEntriesComeInFromACopy) {
  std::string cut = note(3).substr(0, 20);
  std::string nul_tail(4096, '\0');
  std::string nul_early = note(5) + "\r\n";
  nul_early[5] = '\0';
  struct {
    const char* name;
    std::string copy;
    std::string merged;
    std::int64_t left_out;
  } cases[] = {
      {"an upload cut inside its last line", lines({1, 2}) + cut,
       lines({1, 2}), 1},
      {"cut between CR and LF: the note once", lines({1}) + note(2) + "\r",
       lines({1, 2}), 0},
      {"a whole last note without its break", lines({1}) + note(2),
       lines({1, 2}), 0},
      {"a NUL-filled tail", lines({1, 2}) + nul_tail, lines({1, 2}), 1},
      {"a NUL late in a line", lines({1}) + note(2) + std::string(1, '\0') +
       "x\r\n", lines({1}), 1},
      {"a NUL in the first ten bytes", lines({1}) + nul_early, lines({1}), 1},
      {"short lines and junk", "#\r\n" + lines({1}) + "junk junk junk\r\n",
       lines({1}), 2},
      {"a fragment of a line", "09:02,General   ,\"note 2\"\r\n" + lines({1}),
       lines({1}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string active = lines({1});
    MergeCopy copy = {bytes(c.copy), A, 0, true};
    HeldBytes notes[2] = {bytes(active), bytes("")};
    MergePlan plan;
    ASSERT_EQ(plan_two_way(&plan, notes, &copy, 1), 1);
    EXPECT_EQ(plan.left_out[0], c.left_out);
    EXPECT_EQ(written(&plan, A, active), c.merged);
  }
  // The notes' own lines of any kind stay where they are.
  std::string own = lines({1}) + "junk junk junk\r\n" + cut;
  std::string copy_text = lines({2});
  MergeCopy copy = {bytes(copy_text), A, 0, true};
  HeldBytes notes[2] = {bytes(own), bytes("")};
  MergePlan plan;
  ASSERT_EQ(plan_two_way(&plan, notes, &copy, 1), 1);
  EXPECT_EQ(written(&plan, A, own),
            lines({1, 2}) + "junk junk junk\r\n" + cut);
}

struct ThreeWayCase {
  const char* name;
  std::string base, ours, theirs, merged;
  std::int64_t added;
};

// The cases fit this rule for each line: if neither side has fewer than the base, the higher count
// wins; if neither has more, the lower; otherwise both changes apply, as ours + theirs - base. A
// line once in the base, gone from ours and twice in theirs gives 0 + 2 - 1 = 1. added is the gain
// over ours.
std::vector<ThreeWayCase> three_way_cases() {
  return {
      {"untouched", lines({1, 2}), lines({1, 2}), lines({1, 2}),
       lines({1, 2}), 0},
      {"added on each side: different notes both", lines({1}),
       lines({1, 2}), lines({1, 3}), lines({1, 2, 3}), 1},
      {"the same note added on both sides is there once", lines({1}),
       lines({1, 2}), lines({1, 2}), lines({1, 2}), 0},
      {"a note added twice on theirs and once on ours is there twice",
       lines({1}), lines({1, 2}), lines({1, 2, 2}), lines({1, 2, 2}), 1},
      {"removed (archived) on theirs, untouched on ours", lines({1, 2, 3}),
       lines({1, 2, 3}), lines({1, 3}), lines({1, 3}), 0},
      {"removed on ours, untouched on theirs", lines({1, 2, 3}),
       lines({1, 3}), lines({1, 2, 3}), lines({1, 3}), 0},
      {"removed on both sides is removed once", lines({1, 2, 2}),
       lines({1, 2}), lines({1}), lines({1}), 0},
      {"removed on one side, added again on the other", lines({1, 2}),
       lines({1}), lines({1, 2, 2}), lines({1, 2}), 1},
      {"restored on theirs (the archive gains it on ours)", lines({1}),
       lines({1}), lines({1, 2}), lines({1, 2}), 1},
      {"an empty base: everything of both, once", "", lines({1, 3}),
       lines({2, 3}), lines({1, 2, 3}), 1},
      {"ours empty, theirs untouched", lines({1, 2}), "", lines({1, 2}), "",
       0},
      {"short lines: ours' stay, theirs' are left out", lines({1}),
       lines({1}) + "--\r\n", lines({1}) + "==\n" + lines({2}),
       lines({1}) + "--\r\n" + lines({2}), 1},
      {"an LF theirs against a CR LF ours", lines({1}), lines({1}),
       lines({1, 2}, "\n"), lines({1, 2}), 1},
  };
}

TEST_F(MergeCountsTest, ThreeWayRule) {
  for (const ThreeWayCase& c : three_way_cases()) {
    SCOPED_TRACE(c.name);
    MergePlan plan;
    ASSERT_EQ(plan_three_way(&plan, bytes(c.base), bytes(c.ours),
                             bytes(c.theirs)),
              1);
    EXPECT_EQ(plan.counts.added, c.added);
    EXPECT_EQ(written(&plan, A, c.ours), c.merged);
  }
}

// git's line ends: each kept line with its own, a gained one with that of
// the first line (CR LF for an empty file).
TEST_F(MergeCountsTest, ThreeWayKeepsTheLineEndsOfOurs) {
  struct {
    const char* name;
    std::string ours, merged;
    bool lf_only;
  } cases[] = {
      {"LF only stays LF only", lines({1, 3}, "\n"), lines({1, 2, 3}, "\n"),
       true},
      {"CR LF stays CR LF", lines({1, 3}), lines({1, 2, 3}), false},
      {"mixed: each kept line its own, a gained one the first's",
       note(1) + "\n" + note(3) + "\r\n", note(1) + "\n" + note(2) + "\n" +
       note(3) + "\r\n", true},
      {"a last line without its break keeps none", note(1) + "\n" + note(3),
       note(1) + "\n" + note(2) + "\n" + note(3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string theirs = lines({1, 2, 3}, "\r\n");
    std::string base = lines({1, 3}, "\n");
    MergePlan plan;
    ASSERT_EQ(plan_three_way(&plan, bytes(base), bytes(c.ours), bytes(theirs)),
              1);
    int fd = file_with("out");
    static TextWriter out;
    text_writer_init(&out, fd);
    out.lf_only = c.lf_only;
    out.keep_breaks = true;
    ASSERT_EQ(write_merged(&plan, A, bytes(c.ours), "ours", &out), 1);
    ASSERT_EQ(text_flush(&out), 1);
    EXPECT_EQ(contents_of(fd), c.merged);
    ::close(fd);
  }
}

TEST_F(MergeCountsTest, HoldFileReadsAFileWhole) {
  std::string text = lines({1, 2, 3});
  // Makes the file nearly 200,000 bytes long, so that a reader stopping after one 64 KB block
  // would fail. The remainder keeps the notes within the first ten days.
  for (int i = 0; i < 5000; i++) text += note(i % 600) + "\r\n";
  int fd = file_with("notes", text);
  HeldFile held;
  ASSERT_EQ(hold_file(fd, path("notes").c_str(), &held), 1);
  EXPECT_EQ(std::string(held.bytes.data, held.bytes.len), text);
  ::close(fd);
}

}  // namespace

// A random line of a history: notes of few minutes and texts, so that keys
// and whole lines repeat; now and then a short line, junk, a long note or a
// line with a NUL.
std::string random_line(std::mt19937& rng) {
  int kind = static_cast<int>(rng() % 40);
  if (kind == 0) return "#tag";
  if (kind == 1) return std::string("2026-01-01,09:0\0x,General   ,\"nul\"", 35);
  if (kind == 2) return "2026-01-01,09:02,General";  // a fragment
  char line[64];
  std::snprintf(line, sizeof line, "2026-01-01,09:%02u,General   ,\"n%u\"",
                static_cast<unsigned>(rng() % 6), static_cast<unsigned>(rng() % 4));
  std::string out = line;
  if (kind == 3) out.insert(out.size() - 1, std::string(600, 'x'));
  return out;
}

// A random file: its lines sorted by their keys when ordered, each ended
// by CR LF or LF, and now and then a last line cut short, without its
// break, or cut between its CR and LF.
std::string random_file(std::mt19937& rng, bool ordered) {
  std::vector<std::string> lines(rng() % 9);
  for (std::string& l : lines) l = random_line(rng);
  if (ordered)
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) {
                       OrderKey ka, kb;
                       order_key_of(a.data(), a.size(), &ka);
                       order_key_of(b.data(), b.size(), &kb);
                       return order_key_less(ka, kb);
                     });
  std::string out;
  bool lf = rng() % 3 == 0;
  for (const std::string& l : lines) out += l + (lf || rng() % 7 == 0 ? "\n" : "\r\n");
  // Cut inside the last line past its key, which keeps the file in order.
  std::size_t last = lines.empty() ? 0 : lines.back().size();
  switch (rng() % 8) {
    case 0:
      if (last > 17) out.resize(out.size() - 1 - rng() % (last - 16));
      break;
    case 1:
      if (!lines.empty() && out.back() == '\n') out.pop_back();
      break;
  }
  return out;
}

// The plan of files read as streams gives what the plan of the files held
// gives, byte for byte: counts, listings, left-out lines, merged files and
// the copies' hashes; and it is made whenever the files are in order.
TEST_F(MergeCountsTest, StreamedPlanIsThePlanInMemory) {
  std::mt19937 rng(35);
  int streamed = 0;
  int in_memory = 0;
  for (int trial = 0; trial < 600; trial++) {
    SCOPED_TRACE(trial);
    bool ordered = rng() % 4 != 0;
    std::string notes[2] = {random_file(rng, ordered), random_file(rng, ordered)};
    std::vector<std::string> texts;
    std::vector<MergeCopy> copies;
    std::size_t copy_count = 1 + rng() % 3;
    for (std::size_t c = 0; c < copy_count; c++) {
      for (int part : {A, R}) {
        if (part == R && rng() % 2 == 0) continue;
        texts.push_back(random_file(rng, ordered));
        copies.push_back({{}, part, c, rng() % 5 != 0});
      }
    }
    for (std::size_t i = 0; i < copies.size(); i++) copies[i].bytes = bytes(texts[i]);

    MergePlan held;
    HeldBytes held_notes[2] = {bytes(notes[0]), bytes(notes[1])};
    ASSERT_EQ(plan_two_way(&held, held_notes, copies.data(), copies.size()), 1);

    MergeStream notes_streams[2];
    std::vector<MergeStream> streams(copies.size() + 1);
    std::vector<int> fds;
    for (int part : {A, R}) {
      if (notes[part].empty() && rng() % 2 == 0) continue;  // missing
      fds.push_back(file_with(part == A ? "active" : "archive", notes[part]));
      notes_streams[part].fd = fds.back();
    }
    for (std::size_t i = 0; i < copies.size(); i++) {
      fds.push_back(file_with(("copy" + std::to_string(i)).c_str(), texts[i]));
      streams[i].fd = fds.back();
    }
    MergePlan plan;
    std::size_t chunk = 1 + rng() % 300;
    int done = plan_streamed(&plan, notes_streams, copies.data(), streams.data(),
                             copies.size(), chunk);
    if (ordered) {
      EXPECT_EQ(done, 1);
    }
    in_memory += !done;
    if (done) {
      streamed++;
      EXPECT_TRUE(plan.streamed);
      EXPECT_EQ(plan.counts.added, held.counts.added);
      EXPECT_EQ(plan.counts.archived, held.counts.archived);
      EXPECT_EQ(plan.counts.short_lines, held.counts.short_lines);
      EXPECT_EQ(plan.counts.print, held.counts.print);
      for (std::size_t i = 0; i < copies.size(); i++) {
        EXPECT_EQ(plan.left_out[i], held.left_out[i]);
        ContentHash whole;
        hash_content(&whole, texts[i].data(), texts[i].size());
        EXPECT_EQ(content_hash(streams[i].hash), content_hash(whole));
        EXPECT_EQ(streams[i].hash.len, texts[i].size());
      }
      for (int part : {A, R}) {
        EXPECT_EQ(plan.changes[part], held.changes[part]);
        std::vector<std::string> a, b;
        for (std::size_t i = 0; i < plan.gained[part].count; i++)
          a.emplace_back(plan.gained[part].lines[i].data, plan.gained[part].lines[i].len);
        for (std::size_t i = 0; i < held.gained[part].count; i++)
          b.emplace_back(held.gained[part].lines[i].data, held.gained[part].lines[i].len);
        EXPECT_EQ(a, b);
        int fd = notes_streams[part].fd;
        if (fd >= 0) {
          ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        }
        int out_fd = file_with("streamed");
        static TextWriter out;
        text_writer_init(&out, out_fd);
        EXPECT_EQ(write_streamed(&plan, part, fd, "notes", &out), 1);
        EXPECT_EQ(text_flush(&out), 1);
        EXPECT_EQ(contents_of(out_fd), written(&held, part, notes[part]));
        ::close(out_fd);
      }
    }
    for (int fd : fds) ::close(fd);
  }
  // Most histories are in order; some out of order stay so.
  EXPECT_GT(streamed, 400);
  EXPECT_GT(in_memory, 50);
}
