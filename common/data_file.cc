#include "data_file.h"

#include <cerrno>
#include <cstring>

int open_data_file(const char* path, OpenFor how, int* fd) {
  int f = -1;
  if (!open_file(path, how, &f)) return 0;
  FileInfo info;
  int failure = 0;
  if (!open_file_info(f, &info))
    failure = errno;
  else if (!info.regular)
    failure = info.directory ? EISDIR : EINVAL;
  else if (!make_blocking(f))
    failure = errno;
  if (failure == 0) {
    *fd = f;
    return 1;
  }
  (void)close_file(f);
  errno = failure;
  return 0;
}

const char* data_file_reason(int err) {
  return err == EINVAL ? "Not a regular file" : std::strerror(err);
}
