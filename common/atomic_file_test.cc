/*
 * Runs the single-file and paired replacement code against real files in a throwaway directory and
 * checks the bytes, modes and leftover names on disk. One fixture sets up a target with known old
 * content; a second reuses it for pairs and differs only in its cleanup. Replacements are mostly
 * made in an inner block, because an uncommitted temporary is removed by the destructor and the
 * checks have to run after that.
 */
#include "atomic_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"
#include "text_file.h"

TEST(MakeTempPath, FitsExactlyOrRefuses) {
  // The name has 10 characters and the suffix takes 5 with its terminating zero, so 15 bytes just
  // fit and the 14 passed below are refused.
  char buf[15];
  ASSERT_EQ(make_temp_path(buf, sizeof buf, "jotlog.csv"), 1);
  EXPECT_STREQ(buf, "jotlog.csv.tmp");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(make_temp_path(buf, sizeof buf - 1, "jotlog.csv"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Path too long\n");
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/jotlog-atomic-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    target_ = dir_ + "/jotlog.csv";
    temp_ = target_ + ".tmp";
    write_file(target_, "old\r\n");
  }
  // rmdir succeeds only on an empty directory, so each name a test may have left is unlinked
  // first; unlinking one that is absent merely fails, which is ignored.
  void TearDown() override {
    unlink(temp_.c_str());
    unlink(target_.c_str());
    unlink((dir_ + "/victim").c_str());
    rmdir(dir_.c_str());
  }
  static void write_file(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(text, f);
    std::fclose(f);
  }
  // Gives a marker text for a file that cannot be opened, so a removed target can be compared like
  // any content.
  static std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    int c;
    while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
    std::fclose(f);
    return out;
  }
  std::string dir_, target_, temp_;
};

TEST_F(AtomicFileTest, UncommittedLeavesTargetAndRemovesTemp) {
  {
    AtomicFile file;
    ASSERT_EQ(atomic_file_create(&file, target_.c_str(), temp_.c_str(), 0644), 1);
    ASSERT_EQ(write_all(file.fd, "new\r\n", 5), 1);
    ASSERT_EQ(atomic_file_finish(&file), 1);
  }
  EXPECT_EQ(read_file(target_), "old\r\n");
  EXPECT_EQ(access(temp_.c_str(), F_OK), -1);
}

TEST_F(AtomicFileTest, CommitReplacesWithExactMode) {
  // This mask would cut a requested 0604 down to 0600, so the mode check below passes only if
  // creation sets the bits regardless of the mask.
  mode_t old_mask = umask(077);
  {
    AtomicFile file;
    ASSERT_EQ(atomic_file_create(&file, target_.c_str(), temp_.c_str(), 0604), 1);
    ASSERT_EQ(write_all(file.fd, "new\r\n", 5), 1);
    ASSERT_EQ(atomic_file_finish(&file), 1);
    ASSERT_EQ(atomic_file_commit(&file), 1);
  }
  umask(old_mask);
  EXPECT_EQ(read_file(target_), "new\r\n");
  struct stat st;
  ASSERT_EQ(stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(access(temp_.c_str(), F_OK), -1);
}

TEST_F(AtomicFileTest, LinkAtTempPathIsReplacedNotFollowed) {
  std::string victim = dir_ + "/victim";
  write_file(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), temp_.c_str()), 0);
  AtomicFile file;
  ASSERT_EQ(atomic_file_create(&file, target_.c_str(), temp_.c_str(), 0644), 1);
  ASSERT_EQ(write_all(file.fd, "x", 1), 1);
  EXPECT_EQ(read_file(victim), "keep");
  struct stat st;
  // lstat looks at the name itself; stat would follow a surviving link and report the victim as a
  // regular file.
  ASSERT_EQ(lstat(temp_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Two files replaced as one: the first (an archive, extended, or a file
// rewritten with its old lines after a new one) and the second (the active
// file, rewritten). A target made a directory with a
// file in it cannot be renamed over, which fails that commit.
class ReplacePairTest : public AtomicFileTest {
 protected:
  // A blocked target is a directory with a file in it, which the base class's unlink and rmdir
  // calls cannot clear.
  void TearDown() override { std::filesystem::remove_all(dir_); }
};

TEST_F(ReplacePairTest, CommitsBothOrUndoesTheFirst) {
  enum Blocked { none, first, second };
  struct Case {
    const char* name;
    bool first_existed;
    bool rewritten;
    Blocked blocked;
    int result;
    // Compared only when result is 0, so the successful rows leave it empty.
    PairStep step;
    const char* first_after;   // when the first is not blocked
    const char* second_after;  // when the second is not blocked
  };
  const Case cases[] = {
      {"both replaced", true, false, none, 1, {}, "arc\r\nmoved\r\n",
       "kept\r\n"},
      {"both replaced, the first created", false, false, none, 1, {},
       "moved\r\n", "kept\r\n"},
      {"both replaced, the first rewritten", true, true, none, 1, {},
       "moved\r\narc\r\n", "kept\r\n"},
      {"second fails: the first is cut back", true, false, second, 0,
       PairStep::commit_second, "arc\r\n", nullptr},
      {"second fails: the rewritten first is written back", true, true,
       second, 0, PairStep::commit_second, "arc\r\n", nullptr},
      {"second fails: the created first is removed", false, false, second, 0,
       PairStep::commit_second, "<missing>", nullptr},
      {"first fails: the second is untouched", true, false, first, 0,
       PairStep::commit_first, nullptr, "old\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first_path = dir_ + "/jotlog.arc";
    std::filesystem::remove_all(first_path);
    std::filesystem::remove_all(target_);
    if (c.first_existed) write_file(first_path, "arc\r\n");
    write_file(target_, "old\r\n");
    std::string blocked = c.blocked == first    ? first_path
                          : c.blocked == second ? target_
                                                : "";
    if (!blocked.empty()) {
      std::filesystem::remove(blocked);
      std::filesystem::create_directory(blocked);
      write_file(blocked + "/x", "x");
    }
    // PairFile keeps bare pointers to these paths and its destructor may remove a file through
    // them, so the strings are declared outside the block that holds the pair.
    std::string first_temp = first_path + ".tmp";
    std::string record = target_ + ".new";
    {
      static TextWriter first_out, second_out;
      PairFile a, b;
      ASSERT_EQ(atomic_file_create(&a.file, first_path.c_str(),
                                   first_temp.c_str(), 0644), 1);
      ASSERT_EQ(atomic_file_create(&b.file, target_.c_str(), temp_.c_str(),
                                   0644), 1);
      a.existed = c.first_existed;
      a.rewritten = c.rewritten;
      // The undo cuts an extended first file to this size: "arc\r\nmoved\r\n" is 12 bytes and its
      // first 5 are the old content.
      a.old_size = c.first_existed ? 5 : 0;  // "arc\r\n"
      // Opened before the replacement, so it still reads the old file once another has been
      // renamed over that name; the undo of a rewritten file copies from it.
      FdGuard old_first(c.first_existed ? open(first_path.c_str(), O_RDONLY)
                                        : -1);
      a.held = &old_first;
      a.out = &first_out;
      b.out = &second_out;
      b.record = record.c_str();
      text_writer_init(&first_out, a.file.fd);
      text_writer_init(&second_out, b.file.fd);
      if (c.first_existed && !c.rewritten) text_write(&first_out, "arc\n", 4);
      text_write(&first_out, "moved\n", 6);
      // With the new line in front, a cut to 5 bytes would leave "moved", which is why these cases
      // need the old content written back.
      if (c.rewritten) text_write(&first_out, "arc\n", 4);
      text_write(&second_out, "kept\n", 5);
      PairStep step{};
      EXPECT_EQ(replace_pair(&a, &b, &step), c.result);
      if (c.result == 0) {
        EXPECT_EQ(step, c.step);
      }
    }
    if (c.first_after != nullptr) {
      EXPECT_EQ(read_file(first_path), c.first_after);
    }
    if (c.second_after != nullptr) {
      EXPECT_EQ(read_file(target_), c.second_after);
    }
    EXPECT_FALSE(std::filesystem::exists(first_temp));
    EXPECT_FALSE(std::filesystem::exists(temp_));
    // After success the record has been renamed over the target; after either failed commit,
    // replace_pair has removed it, so no later program completes the change.
    EXPECT_FALSE(std::filesystem::exists(record));
  }
}
