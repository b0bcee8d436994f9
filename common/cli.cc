#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool is_option(const char* arg, const char* short_form, const char* long_form) {
  return std::strcmp(arg, short_form) == 0 || std::strcmp(arg, long_form) == 0;
}

int open_notes_for_reading(const char* path) {
  // Without O_NONBLOCK a FIFO with no writer would block the open forever.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int failure = 0;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      fstat(fd, &st) != 0)
    failure = errno;
  else if (S_ISDIR(st.st_mode))
    failure = EISDIR;
  if (failure == 0) return fd;
  close(fd);
  errno = failure;
  return -1;
}

void print_open_error(const char* path) {
  std::fprintf(stderr, "Error: Cannot open file '%s'\n", path);
  std::fputs("Hint: Use 'jladd' to create your first entry\n", stderr);
}

int finish_output() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 1;
  std::fputs("Error: Cannot write output\n", stderr);
  return 0;
}
