/*
 * Checks split_markers on in-memory files: the first test compares the rebuilt sides, hunk count
 * and base flag with expected values, and the second feeds misplaced or unfinished markers and
 * expects a refusal with a message on stderr.
 */
#include "resolve_markers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies by length, since the side buffers are not null-terminated.
std::string side(const MarkerSides& s, int which) {
  return std::string(s.side[which].data, s.side[which].len);
}

// In the CR LF case the first hunk has a base marker with no lines under it, which still counts as
// a base; the second hunk has none, so every_base ends false with hunks at 2.
TEST(SplitMarkers, RebuildsEachSide) {
  struct Case {
    const char* name;
    std::string file;
    std::string ours, theirs, base;
    int hunks;
    bool every_base;
  } cases[] = {
      {"two-sided", "a\n<<<<<<< HEAD\nb\n=======\nc\n>>>>>>> x\nd\n",
       "a\nb\nd\n", "a\nc\nd\n", "a\nd\n", 1, false},
      {"diff3", "a\n<<<<<<< HEAD\nb\n||||||| base\nz\n=======\nc\n>>>>>>> x\n",
       "a\nb\n", "a\nc\n", "a\nz\n", 1, true},
      {"several hunks, CR LF",
       "<<<<<<< HEAD\r\nb\r\n||||||| base\r\n=======\r\n>>>>>>> x\r\nm\r\n"
       "<<<<<<< HEAD\r\n=======\r\nc\r\n>>>>>>> x\r\n",
       "b\r\nm\r\n", "m\r\nc\r\n", "m\r\n", 2, false},
      {"no markers, a lone split line", "a\n=======\n", "a\n=======\n",
       "a\n=======\n", "a\n=======\n", 0, true},
  };
  for (const Case& c : cases) {
    MarkerSides s;
    HeldBytes file = {c.file.data(), c.file.size()};
    // A failed split ends the test here, before the sides are compared.
    ASSERT_EQ(split_markers(file, "jotlog.csv", &s), 1) << c.name;
    EXPECT_EQ(side(s, OURS_SIDE), c.ours) << c.name;
    EXPECT_EQ(side(s, THEIRS_SIDE), c.theirs) << c.name;
    EXPECT_EQ(side(s, BASE_SIDE), c.base) << c.name;
    EXPECT_EQ(s.hunks, c.hunks) << c.name;
    EXPECT_EQ(s.every_base, c.every_base) << c.name;
  }
}

TEST(SplitMarkers, RefusesAFileCutOrOutOfOrder) {
  for (const char* file :
       {"a\n<<<<<<< HEAD\nb\n=======\nc\n",   // cut inside the hunk
        "a\n<<<<<<< HEAD\nb\n",                // cut before the split
        ">>>>>>> x\n",                         // an end with no start
        "<<<<<<< HEAD\n<<<<<<< HEAD\n",        // a start inside a hunk
        "<<<<<<< HEAD\n=======\n||||||| b\n"}) {  // the base after the split
    MarkerSides s;
    std::string f = file;
    HeldBytes bytes = {f.data(), f.size()};
    // Capture starts anew for each input and must be ended by GetCapturedStderr before the next
    // round.
    testing::internal::CaptureStderr();
    EXPECT_EQ(split_markers(bytes, "jotlog.csv", &s), 0) << file;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nothing changed"),
              std::string::npos);
  }
}

}  // namespace
