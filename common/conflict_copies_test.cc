/*
 * Checks three things about notes folders: which file names count as conflict copies, what a scan
 * of a folder lists, and which folder a notes path lies in. The name and path checks run on tables
 * of strings. The scan needs real files, so its fixture makes them in the temporary folder that
 * TempDirTest provides.
 */
#include "conflict_copies.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "temp_dir_test.h"

namespace {

TEST(ConflictCopies, TellsTheNamesOfCopies) {
  for (const char* name :
       {"jotlog.sync-conflict-20261226-101500-ABCDEFG.csv",
        "jotlog.sync-conflict-20261226-101500-ABCDEFG.arc",
        "jotlog (Laptop's conflicted copy 2026-12-26).csv",
        "jotlog (conflicted copy).arc"}) {
    EXPECT_TRUE(is_conflict_copy(name)) << name;
  }
  // Each name breaks one part of the pattern: no conflict mark, another stem, a further ending
  // after .csv, an ending other than .csv or .arc, or a capital J.
  for (const char* name :
       {"jotlog.csv", "jotlog.arc", "jotlog.csv.tmp",
        "notes.sync-conflict-20261226-101500-ABCDEFG.csv",
        "jotlog.sync-conflict-20261226-101500-ABCDEFG.csv.tmp",
        "jotlog (Laptop's conflicted copy 2026-12-26).txt",
        "Jotlog (conflicted copy).csv", "jotlog-backup.csv"}) {
    EXPECT_FALSE(is_conflict_copy(name)) << name;
  }
}

class ConflictCopiesDir : public TempDirTest {
 protected:
  // Returns void because ASSERT_GE needs it; a failed assertion leaves make but not the test that
  // called it.
  void make(const char* name) {
    int fd = ::open(path(name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
};

TEST_F(ConflictCopiesDir, ListsTheCopiesSortedByName) {
  make("jotlog.csv");
  // Made before the "a" copy, so the order of creation can't pass for the sorted one.
  make("jotlog.sync-conflict-b.csv");
  make("jotlog (conflicted copy).arc");
  make("jotlog.sync-conflict-a.arc");
  make("other.sync-conflict-a.csv");
  ConflictCopies copies;
  ASSERT_EQ(find_conflict_copies(root_.c_str(), &copies), 1);
  ASSERT_EQ(copies.found, 3u);
  ASSERT_EQ(copies.listed, 3u);
  // A space (0x20) sorts before a dot (0x2e), so this name leads.
  EXPECT_STREQ(copies.names[0], "jotlog (conflicted copy).arc");
  EXPECT_STREQ(copies.names[1], "jotlog.sync-conflict-a.arc");
  EXPECT_STREQ(copies.names[2], "jotlog.sync-conflict-b.csv");
}

TEST_F(ConflictCopiesDir, AMissingFolderCannotBeRead) {
  ConflictCopies copies;
  EXPECT_EQ(find_conflict_copies(path("none").c_str(), &copies), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST(ConflictCopies, TheNotesFolderOfAPath) {
  struct {
    const char* path;
    const char* dir;
  } cases[] = {{"/a/b/jotlog.csv", "/a/b"},
               {"/jotlog.csv", "/"},
               {"jotlog.csv", "."},
               {"a/jotlog.arc", "a"}};
  for (const auto& c : cases) {
    char dir[64];
    ASSERT_EQ(notes_dir_of(c.path, dir, sizeof dir), 1);
    EXPECT_STREQ(dir, c.dir) << c.path;
  }
  char small[4];
  // "/abcd" takes 6 bytes with its zero and small has 4, so the call must fail.
  EXPECT_EQ(notes_dir_of("/abcd/jotlog.csv", small, sizeof small), 0);
}

}  // namespace
