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

int open_locked(const char* path, OpenFor how, int* fd) {
  for (;;) {
    int f = -1;
    if (!open_data_file(path, how, &f)) return 0;
    FileId locked;
    if (!file_id(f, &locked) || !lock_file(&f, locked)) {
      int saved = errno;
      if (f >= 0) (void)close_file(f);
      errno = saved;
      return 0;
    }
    bool reopened = f < 0;
    if (reopened && !open_data_file(path, how, &f)) {
      int saved = errno;
      unlock_file();
      errno = saved;
      return 0;
    }
    // An archive run may have renamed a new file into place while we
    // waited; a file opened after the wait is what the path names now.
    FileId now;
    if ((reopened ? file_id(f, &now) : path_file_id(path, &now)) &&
        same_file_id(now, locked)) {
      *fd = f;
      return 1;
    }
    // Replaced or removed: lock whatever the path names now.
    (void)close_file(f);
    unlock_file();
  }
}

const char* data_file_reason(int err) {
  return err == EINVAL ? "Not a regular file" : std::strerror(err);
}
