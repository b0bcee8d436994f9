#include "git_markers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GitMarkers, TellsEachKindOfLine) {
  struct Case {
    const char* line;
    MarkerKind kind;
  } cases[] = {
      {"<<<<<<< HEAD\n", MarkerKind::ours},
      {"<<<<<<< HEAD\r\n", MarkerKind::ours},
      {"<<<<<<<\n", MarkerKind::ours},
      {"||||||| merged common ancestors\n", MarkerKind::base},
      {"=======\n", MarkerKind::split},
      {"=======\r\n", MarkerKind::split},
      {">>>>>>> origin/main\n", MarkerKind::theirs},
      {">>>>>>> origin/main", MarkerKind::theirs},  // the file's last line
      // Not markers: too few, a label without its blank, a labelled split,
      // eight of them, and a note.
      {"<<<<<< HEAD\n", MarkerKind::none},
      {"<<<<<<<HEAD\n", MarkerKind::none},
      {"======= x\n", MarkerKind::none},
      {"<<<<<<<<\n", MarkerKind::none},
      {"2025-01-30,09:00,General   ,\"<<<<<<< \"\n", MarkerKind::none},
  };
  for (const Case& c : cases) {
    std::string s = c.line;
    EXPECT_EQ(marker_kind(s.data(), s.size()), c.kind) << s;
  }
}

TEST(GitMarkers, CutsTheFreeStretchAtTheFirstCountedMarker) {
  const std::string note = "2025-01-30,09:00,General   ,\"a -> b | c <d>\"\r\n";
  struct Case {
    std::string data;
    std::size_t free;
  } cases[] = {
      {note + note, 2 * note.size()},
      {note + "<<<<<<< HEAD\r\n" + note, note.size()},
      {"<<<<<<< HEAD\n" + note, 0},
      {note + "=======\n" + note, 2 * note.size() + 8},  // a split is not
                                                          // counted anyway
      {note + ">>>>>>> theirs\n", note.size()},
      {note + "x<<<<<<< HEAD\n", note.size() + 14},  // not at a line's start
  };
  for (const Case& c : cases) {
    // After a first line of every length, so that the marker and the
    // bytes like it ('~' among them) fall at every place of a round of
    // the wide scan and in the rest after the last round.
    for (std::size_t k = 0; k < 140; k++) {
      std::string first = std::string(k, k % 3 ? '~' : 'x') + "\n";
      std::string data = first + c.data;
      std::size_t free = first.size() + c.free;
      EXPECT_EQ(marker_free_len(data.data(), data.size()), free) << k << " " << c.data;
      EXPECT_EQ(marker_free_len_baseline(data.data(), data.size()), free) << k;
      EXPECT_EQ(holds_markers(data.data(), data.size()), free < data.size());
    }
  }
}

}  // namespace
