// Preloaded into a program under test: makes chosen calls of the system
// functions below fail. JOTLOG_FAIL_CALL lists them, separated by commas:
//
//   function:N        the Nth call of function (from 1) fails
//   function:N:eintr  it fails with EINTR, which the program must retry
//   write:N:full      the disk fills up: the Nth write stores only half its
//                     bytes, and every later write fails with ENOSPC
//   dirsync:N         the Nth fsync of a directory fails (it is counted
//                     among the fsyncs too)
//
// Other calls go through. With JOTLOG_CALL_COUNTS set to a path, the number
// of calls of each function is written there at exit, so that a test can
// fail every occurrence in turn.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum Fn {
  f_open, f_read, f_pread, f_write, f_fsync, f_close, f_rename, f_unlink,
  f_ftruncate, f_mkdir, f_flock, f_fstat, f_stat, f_lstat, f_fchmod, f_lseek,
  f_dirsync, f_count
};

const char* const k_names[f_count] = {
    "open",  "read",      "pread", "write", "fsync", "close",
    "rename", "unlink",   "ftruncate", "mkdir", "flock", "fstat",
    "stat",  "lstat",     "fchmod", "lseek", "dirsync"};

long calls[f_count];
bool disk_full;

// Failing errno of a function, as a real failure of it would set.
int failure_errno(Fn fn) {
  switch (fn) {
    case f_write: return ENOSPC;
    case f_flock: return ENOLCK;
    case f_open: case f_mkdir: return EACCES;
    default: return EIO;
  }
}

enum class Fault { none, fail, eintr, full };

// Counts this call of fn and says what is to happen to it.
Fault fault_for(Fn fn) {
  long n = ++calls[fn];
  const char* wanted = std::getenv("JOTLOG_FAIL_CALL");
  if (wanted == nullptr) return Fault::none;
  std::size_t name_len = std::strlen(k_names[fn]);
  for (const char* p = wanted; *p != '\0';) {
    const char* end = std::strchr(p, ',');
    if (end == nullptr) end = p + std::strlen(p);
    if (std::strncmp(p, k_names[fn], name_len) == 0 && p[name_len] == ':') {
      char* rest = nullptr;
      long want = std::strtol(p + name_len + 1, &rest, 10);
      if (want == n) {
        if (std::strncmp(rest, ":eintr", 6) == 0) return Fault::eintr;
        if (std::strncmp(rest, ":full", 5) == 0) return Fault::full;
        return Fault::fail;
      }
    }
    p = *end == ',' ? end + 1 : end;
  }
  return Fault::none;
}

// Sets errno and returns true when this call must fail.
bool fails(Fn fn) {
  Fault f = fault_for(fn);
  if (f == Fault::none) return false;
  errno = f == Fault::eintr ? EINTR : failure_errno(fn);
  return true;
}

template <typename T>
T next_fn(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char*, int, ...);
using write_fn = ssize_t (*)(int, const void*, std::size_t);
using close_fn = int (*)(int);

open_fn real_open() {
  static auto real = next_fn<open_fn>("open");
  return real;
}
write_fn real_write() {
  static auto real = next_fn<write_fn>("write");
  return real;
}
close_fn real_close() {
  static auto real = next_fn<close_fn>("close");
  return real;
}

__attribute__((destructor)) void write_counts() {
  const char* path = std::getenv("JOTLOG_CALL_COUNTS");
  if (path == nullptr) return;
  int fd = real_open()(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (int i = 0; i < f_count; i++) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "%s %ld\n", k_names[i], calls[i]);
    (void)real_write()(fd, line, static_cast<std::size_t>(n));
  }
  (void)real_close()(fd);
}

int open_with(const char* path, int flags, va_list args) {
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  if (fails(f_open)) return -1;
  return real_open()(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open_with(path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open_with(path, flags, args);
  va_end(args);
  return fd;
}

extern "C" ssize_t read(int fd, void* data, std::size_t len) {
  static auto real = next_fn<ssize_t (*)(int, void*, std::size_t)>("read");
  return fails(f_read) ? -1 : real(fd, data, len);
}

extern "C" ssize_t pread(int fd, void* data, std::size_t len, off_t at) {
  static auto real =
      next_fn<ssize_t (*)(int, void*, std::size_t, off_t)>("pread");
  return fails(f_pread) ? -1 : real(fd, data, len, at);
}

extern "C" ssize_t write(int fd, const void* data, std::size_t len) {
  if (disk_full) {
    ++calls[f_write];
    errno = ENOSPC;
    return -1;
  }
  Fault f = fault_for(f_write);
  if (f == Fault::full) {
    disk_full = true;
    if (len < 2) {
      errno = ENOSPC;
      return -1;
    }
    return real_write()(fd, data, len / 2);
  }
  if (f != Fault::none) {
    errno = f == Fault::eintr ? EINTR : ENOSPC;
    return -1;
  }
  return real_write()(fd, data, len);
}

extern "C" int fsync(int fd) {
  static auto real = next_fn<int (*)(int)>("fsync");
  // The real fstat: the program's own status calls keep their count.
  static auto real_fstat = next_fn<int (*)(int, struct stat*)>("fstat");
  struct stat st;
  bool dir = real_fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  bool fail = fails(f_fsync);
  if (dir && fails(f_dirsync)) fail = true;
  return fail ? -1 : real(fd);
}

extern "C" int close(int fd) {
  // A failed close still releases the descriptor, as on Linux.
  if (fails(f_close)) {
    int saved = errno;
    (void)real_close()(fd);
    errno = saved;
    return -1;
  }
  return real_close()(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static auto real = next_fn<int (*)(const char*, const char*)>("rename");
  return fails(f_rename) ? -1 : real(from, to);
}

extern "C" int unlink(const char* path) {
  static auto real = next_fn<int (*)(const char*)>("unlink");
  return fails(f_unlink) ? -1 : real(path);
}

extern "C" int ftruncate(int fd, off_t size) {
  static auto real = next_fn<int (*)(int, off_t)>("ftruncate");
  return fails(f_ftruncate) ? -1 : real(fd, size);
}

extern "C" int mkdir(const char* path, mode_t mode) {
  static auto real = next_fn<int (*)(const char*, mode_t)>("mkdir");
  return fails(f_mkdir) ? -1 : real(path, mode);
}

extern "C" int flock(int fd, int op) {
  static auto real = next_fn<int (*)(int, int)>("flock");
  return fails(f_flock) ? -1 : real(fd, op);
}

extern "C" int fstat(int fd, struct stat* st) {
  static auto real = next_fn<int (*)(int, struct stat*)>("fstat");
  return fails(f_fstat) ? -1 : real(fd, st);
}

extern "C" int stat(const char* path, struct stat* st) {
  static auto real = next_fn<int (*)(const char*, struct stat*)>("stat");
  return fails(f_stat) ? -1 : real(path, st);
}

extern "C" int lstat(const char* path, struct stat* st) {
  static auto real = next_fn<int (*)(const char*, struct stat*)>("lstat");
  return fails(f_lstat) ? -1 : real(path, st);
}

extern "C" int fchmod(int fd, mode_t mode) {
  static auto real = next_fn<int (*)(int, mode_t)>("fchmod");
  return fails(f_fchmod) ? -1 : real(fd, mode);
}

extern "C" off_t lseek(int fd, off_t at, int whence) {
  static auto real = next_fn<off_t (*)(int, off_t, int)>("lseek");
  return fails(f_lseek) ? -1 : real(fd, at, whence);
}
