#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host.h"

bool is_option(const char* arg, const char* short_form, const char* long_form) {
  return std::strcmp(arg, short_form) == 0 || std::strcmp(arg, long_form) == 0;
}

int open_notes_for_reading(const char* path) {
  int fd = -1;
  // Probing: a FIFO with no writer must not block the open forever.
  if (!open_file(path, OpenFor::probing, &fd)) return -1;
  FileInfo info;
  int failure = 0;
  if (!open_file_info(fd, &info))
    failure = errno;
  else if (info.directory)
    failure = EISDIR;
  if (failure == 0) return fd;
  (void)close_file(fd);
  errno = failure;
  return -1;
}

void print_open_error(const char* path) {
  std::fprintf(stderr, "Error: Cannot open file '%s'\n", path);
  std::fputs("Hint: Use 'jladd' to create your first entry\n", stderr);
}

void print_read_error(const char* path) {
  std::fprintf(stderr, "Error: Cannot read file '%s'\n", path);
}

void print_no_memory() { std::fputs("Error: Cannot allocate memory\n", stderr); }
