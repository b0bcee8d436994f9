#include "merge_counts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "temp_dir_test.h"

namespace {

// Note n of a day, in time order by n; "n" stands for it in the cases.
std::string note(int n) {
  char line[64];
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

// A two-way case: the notes' files, the copies (a part and its bytes, in
// their order), and the merged files with the counts.
struct TwoWayCase {
  const char* name;
  std::string active, archive;
  std::vector<std::pair<int, std::string>> copies;
  std::string merged_active, merged_archive;
  std::int64_t added, archived, short_lines;
};

const int A = ACTIVE_PART;
const int R = ARCHIVE_PART;

std::vector<TwoWayCase> two_way_cases() {
  std::string long_x = "2026-01-01,10:00,General   ,\"" + std::string(600, 'x');
  std::string long_y = long_x + "y";
  return {
      {"untouched on both sides", lines({1, 2}), lines({0}),
       {{A, lines({1, 2})}, {R, lines({0})}},
       lines({1, 2}), lines({0}), 0, 0, 0},
      {"added on the copy goes in by time, after equal keys", lines({1, 3}), "",
       {{A, lines({1, 2, 3, 4})}}, lines({1, 2, 3, 4}), "", 2, 0, 0},
      {"added on the notes' side stays", lines({1, 2, 3}), "",
       {{A, lines({1})}}, lines({1, 2, 3}), "", 0, 0, 0},
      {"archived on the copy moves from the active file", lines({1, 2, 3}), "",
       {{A, lines({1, 3})}, {R, lines({2})}}, lines({1, 3}), lines({2}), 0, 1,
       0},
      {"archived on the notes' side stays archived", lines({1, 3}), lines({2}),
       {{A, lines({1, 2, 3})}}, lines({1, 3}), lines({2}), 0, 0, 0},
      {"a restore on one copy only is lost: the note stays archived",
       lines({1}), lines({2}), {{A, lines({1, 2})}, {R, ""}}, lines({1}),
       lines({2}), 0, 0, 0},
      {"archived on both sides is archived once", lines({1}), lines({2}),
       {{A, lines({1})}, {R, lines({2})}}, lines({1}), lines({2}), 0, 0, 0},
      {"archived on a copy alone is added to the archive, in order",
       lines({1}), lines({2, 4}), {{R, lines({3, 5})}}, lines({1}),
       lines({2, 3, 4, 5}), 0, 2, 0},
      {"the crash double ends in the archive alone", lines({1, 2}),
       lines({2}), {}, lines({1}), lines({2}), 0, 1, 0},
      {"a line twice in a copy is there twice", lines({1}), "",
       {{A, lines({1, 2, 2})}}, lines({1, 2, 2}), "", 2, 0, 0},
      {"duplicates: the copy that holds a line most often wins", lines({1, 1}),
       "", {{A, lines({1})}, {A, lines({1, 1, 1})}}, lines({1, 1, 1}), "", 1, 0,
       0},
      {"a count that goes down loses the last occurrences",
       lines({1, 2, 1, 3}), "", {{R, lines({1})}},
       lines({1, 2, 3}), lines({1}), 0, 1, 0},
      {"LF copies match CR LF notes; gained lines get CR LF", lines({1, 3}),
       "", {{A, lines({1, 2, 3}, "\n")}}, lines({1, 2, 3}), "", 1, 0, 0},
      {"LF notes keep their lines, written with CR LF", lines({1, 3}, "\n"),
       "", {{A, lines({2})}}, lines({1, 2, 3}), "", 1, 0, 0},
      {"a last line without a break gets one before a gained line",
       lines({1}) + note(2), "", {{A, lines({2, 3})}}, lines({1, 2, 3}), "", 1,
       0, 0},
      {"a last line without a break is the same line as one with it",
       lines({1}) + note(2), "", {{A, lines({1, 2})}}, lines({1}) + note(2), "",
       0, 0, 0},
      {"long lines are whole lines: a different tail is another line",
       long_x + "\r\n", "", {{A, long_y + "\n" + long_x + "\n"}},
       long_x + "\r\n" + long_y + "\r\n", "", 1, 0, 0},
      {"short lines of the notes stay; those of a copy are left out",
       lines({1}) + "\r\n#tag\r\n" + lines({3}), "",
       {{A, "x\n" + lines({2}) + "\n"}},
       lines({1}) + "\r\n#tag\r\n" + lines({2, 3}), "", 1, 0, 2},
      {"unordered notes: a gained line goes before the first later entry",
       lines({5, 1, 3}), "", {{A, lines({2})}}, lines({2, 5, 1, 3}), "", 1, 0,
       0},
      {"an empty active file takes the copy's lines sorted", "", "",
       {{A, lines({3, 1, 2})}}, lines({1, 2, 3}), "", 3, 0, 0},
      {"an empty copy changes nothing", lines({1}), lines({2}),
       {{A, ""}, {R, ""}}, lines({1}), lines({2}), 0, 0, 0},
      {"gained lines of equal keys keep the copies' order", lines({9}), "",
       {{A, "2026-01-01,09:01,B,\"b\"\n"}, {A, "2026-01-01,09:01,A,\"a\"\n"}},
       "2026-01-01,09:01,B,\"b\"\r\n2026-01-01,09:01,A,\"a\"\r\n" + lines({9}),
       "", 2, 0, 0},
  };
}

TEST_F(MergeCountsTest, TwoWayRule) {
  for (const TwoWayCase& c : two_way_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<MergeCopy> copies;
    for (const auto& [part, text] : c.copies) copies.push_back({bytes(text), part});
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
    MergeCopy copies[2] = {{bytes(c_act), A}, {bytes(c_arc), R}};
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

struct ThreeWayCase {
  const char* name;
  std::string base, ours, theirs, merged;
  std::int64_t added;
};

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

TEST_F(MergeCountsTest, HoldFileReadsAFileWhole) {
  std::string text = lines({1, 2, 3});
  for (int i = 0; i < 5000; i++) text += note(i % 600) + "\r\n";
  int fd = file_with("notes", text);
  HeldFile held;
  ASSERT_EQ(hold_file(fd, path("notes").c_str(), &held), 1);
  EXPECT_EQ(std::string(held.bytes.data, held.bytes.len), text);
  ::close(fd);
}

}  // namespace
