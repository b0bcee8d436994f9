#include "atomic_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"
#include "text_file.h"

TEST(MakeTempPath, FitsExactlyOrRefuses) {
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
    char tmpl[] = "/tmp/jotlog-atomic-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    target_ = dir_ + "/jotlog.csv";
    temp_ = target_ + ".tmp";
    write_file(target_, "old\r\n");
  }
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
  ASSERT_EQ(lstat(temp_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}
