/*
 * Checks which file names count as conflict copies, how a folder's copies are listed and sorted,
 * and which folders are searched. The name and path tests work on strings alone. The others build
 * real files and links in a temporary folder through the fixture, whose make creates empty files,
 * because only names and links matter to the code under test.
 */
#include "conflict_copies.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "temp_dir_test.h"

namespace {

TEST(ConflictCopies, TellsTheNamesOfCopies) {
  for (const char* name :
       {"jotlog.sync-conflict-20261226-101500-ABCDEFG.csv",
        "jotlog.sync-conflict-20261226-101500-ABCDEFG.arc",
        "jotlog (Laptop's conflicted copy 2026-12-26).csv",
        "jotlog (conflicted copy).arc",
        "jotlog (Conflicted copy from LAPTOP on 2026-12-26 10.15.00).csv",
        "jotlog SFConflict user@example.com 2026-12-26-10-15-00.arc",
        "jotlog_conflict-20261226-101500.csv",
        "jotlog-CONFLICT.CSV", "jotlog (conflict).Arc"}) {
    EXPECT_TRUE(is_conflict_copy(name)) << name;
  }
  // Names that only add a number or a host may be the user's own files.
  for (const char* name :
       {"jotlog.csv", "jotlog.arc", "jotlog.csv.tmp", "jotlog.csv.new",
        "notes.sync-conflict-20261226-101500-ABCDEFG.csv",
        "jotlog.sync-conflict-20261226-101500-ABCDEFG.csv.tmp",
        "jotlog (Laptop's conflicted copy 2026-12-26).txt",
        "Jotlog (conflicted copy).csv", "jotlog-backup.csv", "jotlog (1).csv",
        "jotlog-LAPTOP.csv", "jotlog.csv.conflict"}) {
    // Each name fails one of the conditions: the lower-case "jotlog" at the start, the extension
    // at the very end, or the word "conflict" between them.
    EXPECT_FALSE(is_conflict_copy(name)) << name;
  }
  EXPECT_TRUE(same_conflict_copy("jotlog (a conflict).csv",
                                 "jotlog (a conflict).arc"));
  // One differing letter before the extension makes them copies from different events.
  EXPECT_FALSE(same_conflict_copy("jotlog (a conflict).csv",
                                  "jotlog (b conflict).arc"));
}

class ConflictCopiesDir : public TempDirTest {
 protected:
  // A failed assertion leaves only this helper, so the test that called it still runs on.
  void make(const char* name) {
    int fd = ::open(path(name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
};

TEST_F(ConflictCopiesDir, ListsTheCopiesSortedByName) {
  make("jotlog.csv");
  make("jotlog.sync-conflict-b.csv");
  make("jotlog (conflicted copy).arc");
  make("jotlog.sync-conflict-a.arc");
  make("jotlog.sync-conflict-a.b.csv");
  make("jotlog.sync-conflict-a.csv");
  make("other.sync-conflict-a.csv");
  ConflictCopies copies;
  ASSERT_EQ(find_conflict_copies(root_.c_str(), &copies), 1);
  // Seven files are made, but jotlog.csv lacks the word and other.sync-conflict-a.csv the prefix.
  // The count is asserted before the loop, which would otherwise index past a shorter list.
  ASSERT_EQ(copies.names.count, 5u);
  // The two files of a copy together, though a name sorts between them.
  const char* want[] = {"jotlog (conflicted copy).arc",
                        "jotlog.sync-conflict-a.arc",
                        "jotlog.sync-conflict-a.csv",
                        "jotlog.sync-conflict-a.b.csv",
                        "jotlog.sync-conflict-b.csv"};
  // Comparing as C strings also shows that each name was held with its zero. The name with a space
  // comes first, as a space sorts before a dot.
  for (std::size_t i = 0; i < 5; i++)
    EXPECT_STREQ(copies.names.lines[i].data, want[i]);
}

// However many there are, every one is listed.
TEST_F(ConflictCopiesDir, ListsAnyNumber) {
  // Starting at 1000 gives every name a distinct four-digit number.
  for (int i = 0; i < 200; i++)
    make(("jotlog.sync-conflict-" + std::to_string(1000 + i) + ".csv").c_str());
  ConflictCopies copies;
  ASSERT_EQ(find_conflict_copies(root_.c_str(), &copies), 1);
  EXPECT_EQ(copies.names.count, 200u);
}

// The folder of the file a linked notes file names is looked in too.
TEST_F(ConflictCopiesDir, FoldersOfLinkedNotesFiles) {
  ASSERT_EQ(::mkdir(path("notes").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(path("synced").c_str(), 0700), 0);
  make("synced/jotlog.csv");
  ASSERT_EQ(::symlink(path("synced/jotlog.csv").c_str(),
                      path("notes/jotlog.csv").c_str()), 0);
  // This link runs the other way, from the synced folder back to the notes. Its target is never
  // made, so the notes folder has no archive to follow and the count stays at two.
  ASSERT_EQ(::symlink("../notes/jotlog.arc", path("synced/jotlog.arc").c_str()),
            0);
  CopyFolders folders;
  ASSERT_EQ(find_copy_folders(path("notes").c_str(), &folders), 1);
  ASSERT_EQ(folders.count, 2);
  EXPECT_EQ(std::string(folders.dirs[0]), path("notes"));
  // The temporary folder may itself lie behind a link, so the expected path is resolved first. The
  // notes folder is expected just as it was passed.
  char real[PATH_MAX];
  ASSERT_NE(::realpath(path("synced").c_str(), real), nullptr);
  EXPECT_STREQ(folders.dirs[1], real);
}

TEST_F(ConflictCopiesDir, AMissingFolderCannotBeRead) {
  ConflictCopies copies;
  EXPECT_EQ(find_conflict_copies(path("none").c_str(), &copies), 0);
  // errno is read straight after the call, before anything else can change it.
  EXPECT_EQ(errno, ENOENT);
}

TEST(ConflictCopies, TheNotesFolderOfAPath) {
  // Covers a nested folder, the root, a bare name that means the current folder, and a relative
  // folder.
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
  // "/abcd" needs six bytes with its zero, so four are too few and the call must refuse rather
  // than cut the path.
  char small[4];
  EXPECT_EQ(notes_dir_of("/abcd/jotlog.csv", small, sizeof small), 0);
}

}  // namespace
