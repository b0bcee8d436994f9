#include "data_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "temp_dir_test.h"

namespace {

class OpenDataFile : public TempDirTest {};

TEST_F(OpenDataFile, RegularFilesOpenForBlockingUse) {
  ASSERT_EQ(std::system(("printf x > '" + path("file") + "'").c_str()), 0);
  ASSERT_EQ(symlink(path("file").c_str(), path("link").c_str()), 0);
  struct Case {
    std::string path;
    OpenFor how;
  } cases[] = {
      {path("file"), OpenFor::reading},
      {path("link"), OpenFor::reading},
      {path("file"), OpenFor::appending},
      {path("new"), OpenFor::appending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int fd = -1;
    ASSERT_EQ(open_data_file(c.path.c_str(), c.how, &fd), 1);
    // A reader left non-blocking would take an empty read for the end.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(close(fd), 0);
  }
}

TEST_F(OpenDataFile, RefusesAllButRegularFilesWithoutWaiting) {
  ASSERT_EQ(mkdir(path("dir").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/zero", path("zero").c_str()), 0);
  ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
  struct Case {
    std::string path;
    OpenFor how;
    int error;
  } cases[] = {
      {path("dir"), OpenFor::reading, EISDIR},
      {path("dir"), OpenFor::appending, EISDIR},
      {path("fifo"), OpenFor::reading, EINVAL},
      {path("fifo"), OpenFor::appending, EINVAL},
      {path("zero"), OpenFor::reading, EINVAL},
      {"/dev/null", OpenFor::appending, EINVAL},
      {path("missing"), OpenFor::reading, ENOENT},
      {path("dangling"), OpenFor::reading, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int fd = -1;
    errno = 0;
    EXPECT_EQ(open_data_file(c.path.c_str(), c.how, &fd), 0);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(fd, -1);
  }
}

class OpenLocked : public TempDirTest {};

// A writer that waits for the lock while an archive run puts a new file in
// place (or takes the file away) must end up with what the path names
// after the wait, locked, not the file it first opened.
TEST_F(OpenLocked, TakesWhatThePathNamesOnceTheHolderLetsGo) {
  struct Case {
    const char* name;
    bool replace;  // else remove
  } cases[] = {{"replaced", true}, {"removed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string notes = path(c.name), fresh = notes + ".new";
    ASSERT_EQ(std::system(("printf old > '" + notes + "'").c_str()), 0);
    ASSERT_EQ(std::system(("printf new > '" + fresh + "'").c_str()), 0);
    int holder = -1;
    ASSERT_EQ(open_locked(notes.c_str(), OpenFor::reading, &holder), 1);
    int waiter = -1, got = -1, error = 0;
    std::thread wait([&] {
      got = open_locked(notes.c_str(), OpenFor::reading, &waiter);
      error = errno;
    });
    // Time for the waiter to open the old file and wait on it; should it
    // come later, it finds the new one at once and the test still holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (c.replace)
      ASSERT_EQ(std::rename(fresh.c_str(), notes.c_str()), 0);
    else
      ASSERT_EQ(unlink(notes.c_str()), 0);
    ASSERT_EQ(close(holder), 0);
    wait.join();
    if (!c.replace) {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(error, ENOENT);
      continue;
    }
    ASSERT_EQ(got, 1);
    char text[4] = {};
    EXPECT_EQ(read(waiter, text, 3), 3);
    EXPECT_STREQ(text, "new");
    int other = open(notes.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the new file is locked";
    EXPECT_EQ(close(other), 0);
    EXPECT_EQ(close(waiter), 0);
  }
}

}  // namespace
