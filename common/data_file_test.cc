#include "data_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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

}  // namespace
