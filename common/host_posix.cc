#include "host.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

PathKind path_kind(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return PathKind::missing;
  return S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::other;
}

int make_dir(const char* path) { return mkdir(path, 0777) == 0 ? 1 : 0; }

static int lock_fd(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return 0;
  }
  return 1;
}

int open_locked(const char* path, int flags, int* fd) {
  for (;;) {
    int f = open(path, flags | O_CLOEXEC, 0666);
    if (f < 0) return 0;
    struct stat held, named;
    if (!lock_fd(f) || fstat(f, &held) != 0) {
      int saved = errno;
      close(f);
      errno = saved;
      return 0;
    }
    if (stat(path, &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      *fd = f;
      return 1;
    }
    // Replaced or removed while we waited: lock whatever the path names now.
    close(f);
  }
}

int sync_file(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return 0;
  }
  return 1;
}

int sync_parent_dir(const char* path) {
  char dir[PATH_MAX];
  const char* slash = std::strrchr(path, k_path_separator);
  if (slash == nullptr) {
    std::strcpy(dir, ".");
  } else if (slash == path) {
    std::strcpy(dir, "/");
  } else {
    std::size_t n = static_cast<std::size_t>(slash - path);
    if (n >= sizeof dir) return 0;
    std::memcpy(dir, path, n);
    dir[n] = '\0';
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = sync_file(fd);
  if (close(fd) != 0) ok = 0;
  return ok;
}
