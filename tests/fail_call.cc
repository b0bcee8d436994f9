// Preloaded into a program under test: makes chosen calls of the system
// functions below fail. JOTLOG_FAIL_CALL lists them, separated by commas:
//
//   function:N          the Nth call of function (from 1) fails
//   function@SUFFIX     every call of function on a path that ends with
//                       SUFFIX fails
//   function@SUFFIX:N   only the Nth of those calls fails
//   dirsync:N           the Nth fsync of a directory fails (it is counted
//                       among the fsyncs too)
//
// and after either form, ":eintr" fails the call with EINTR, which the
// program must retry, and (for write) ":full" fills the disk: that write
// stores only half its bytes and every later write fails with ENOSPC.
// (":eintr" wants an N: a call that always meets EINTR is retried forever.)
// ":kill" kills the program with SIGKILL instead, before the call is made:
// a crash aimed at one instant. ":hook" runs the shell command
// JOTLOG_CALL_HOOK (without this shim) before the call, which then goes
// through: another program acting at that instant.
//
// Picking by path keeps a test on the step it means when other calls come
// and go. The path of a call on a descriptor (read, write, fsync, close,
// ftruncate, ...) is the one open() was given for it, followed through
// dup(); rename matches on either of its paths. SUFFIX holds no ',' or ':'.
//
// Other calls go through. With JOTLOG_CALL_COUNTS set to a path, the number
// of calls of each function is written there at exit, so that a test can
// fail every occurrence in turn.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <csignal>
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

const char* const NAMES[f_count] = {
    "open",  "read",      "pread", "write", "fsync", "close",
    "rename", "unlink",   "ftruncate", "mkdir", "flock", "fstat",
    "stat",  "lstat",     "fchmod", "lseek", "dirsync"};

long calls[f_count];
bool disk_full;

// The path each open descriptor was opened by ("" when unknown).
constexpr int MAX_FDS = 1024;
constexpr std::size_t SHIM_PATH_LEN = 1024;
char fd_paths[MAX_FDS][SHIM_PATH_LEN];

void remember_path(int fd, const char* path) {
  if (fd < 0 || fd >= MAX_FDS) return;
  std::size_t n = std::strlen(path);
  if (n >= SHIM_PATH_LEN) n = 0;
  std::memcpy(fd_paths[fd], path, n);
  fd_paths[fd][n] = '\0';
}

const char* path_of(int fd) {
  return fd >= 0 && fd < MAX_FDS ? fd_paths[fd] : "";
}

// Failing errno of a function, as a real failure of it would set.
int failure_errno(Fn fn) {
  switch (fn) {
    case f_write: return ENOSPC;
    case f_flock: return ENOLCK;
    case f_open: case f_mkdir: return EACCES;
    default: return EIO;
  }
}

enum class Fault { none, fail, eintr, full, kill, hook };

// One entry of JOTLOG_FAIL_CALL.
struct Rule {
  Fn fn;
  bool by_path;
  char suffix[SHIM_PATH_LEN];
  long nth;   // 0: every matching call
  long seen;  // matching calls so far, for a rule by path
  Fault fault;
};

constexpr int MAX_RULES = 32;
Rule rules[MAX_RULES];
int rule_count = -1;  // not read yet

bool ends_with(const char* path, const char* suffix) {
  std::size_t n = std::strlen(path);
  std::size_t m = std::strlen(suffix);
  return n >= m && std::strcmp(path + n - m, suffix) == 0;
}

// Reads one entry at p; returns false for one it cannot read.
bool parse_rule(const char* p, Rule* rule) {
  *rule = Rule{};
  std::size_t name_len = std::strcspn(p, ":@,");
  int fn = 0;
  while (fn < f_count && (std::strlen(NAMES[fn]) != name_len ||
                          std::strncmp(p, NAMES[fn], name_len) != 0))
    fn++;
  if (fn == f_count) return false;
  rule->fn = static_cast<Fn>(fn);
  p += name_len;
  if (*p == '@') {
    std::size_t n = std::strcspn(++p, ":,");
    if (n >= SHIM_PATH_LEN) return false;
    std::memcpy(rule->suffix, p, n);
    rule->by_path = true;
    p += n;
  }
  if (*p == ':' && p[1] >= '0' && p[1] <= '9') {
    char* rest = nullptr;
    rule->nth = std::strtol(p + 1, &rest, 10);
    p = rest;
  } else if (!rule->by_path) {
    return false;
  }
  rule->fault = Fault::fail;
  if (std::strncmp(p, ":eintr", 6) == 0) rule->fault = Fault::eintr;
  if (std::strncmp(p, ":full", 5) == 0) rule->fault = Fault::full;
  if (std::strncmp(p, ":kill", 5) == 0) rule->fault = Fault::kill;
  if (std::strncmp(p, ":hook", 5) == 0) rule->fault = Fault::hook;
  return true;
}

void read_rules() {
  rule_count = 0;
  const char* wanted = std::getenv("JOTLOG_FAIL_CALL");
  if (wanted == nullptr) return;
  for (const char* p = wanted; *p != '\0' && rule_count < MAX_RULES;) {
    const char* end = std::strchr(p, ',');
    if (end == nullptr) end = p + std::strlen(p);
    if (parse_rule(p, &rules[rule_count])) rule_count++;
    p = *end == ',' ? end + 1 : end;
  }
}

// Counts this call of fn on path (and other, for rename) and says what is
// to happen to it. Every rule that matches counts the call, so that
// "fsync@dir:1,fsync@dir:2" fails both syncs.
Fault fault_for(Fn fn, const char* path = "", const char* other = "") {
  long n = ++calls[fn];
  if (rule_count < 0) read_rules();
  Fault result = Fault::none;
  for (int i = 0; i < rule_count; i++) {
    Rule& rule = rules[i];
    if (rule.fn != fn) continue;
    bool hit;
    if (rule.by_path) {
      if (!ends_with(path, rule.suffix) && !ends_with(other, rule.suffix))
        continue;
      ++rule.seen;
      hit = rule.nth == 0 || rule.nth == rule.seen;
    } else {
      hit = rule.nth == n;
    }
    if (hit && result == Fault::none) result = rule.fault;
  }
  if (result == Fault::kill) raise(SIGKILL);
  if (result == Fault::hook) {
    const char* command = std::getenv("JOTLOG_CALL_HOOK");
    unsetenv("LD_PRELOAD");
    if (command != nullptr && std::system(command) != 0) std::abort();
    result = Fault::none;
  }
  return result;
}

// Sets errno and returns true when this call must fail.
bool fails(Fn fn, const char* path = "", const char* other = "") {
  Fault f = fault_for(fn, path, other);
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
    int n = std::snprintf(line, sizeof line, "%s %ld\n", NAMES[i], calls[i]);
    (void)real_write()(fd, line, static_cast<std::size_t>(n));
  }
  (void)real_close()(fd);
}

int open_with(const char* path, int flags, va_list args) {
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  if (fails(f_open, path)) return -1;
  int fd = real_open()(path, flags, mode);
  remember_path(fd, path);
  return fd;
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
  return fails(f_read, path_of(fd)) ? -1 : real(fd, data, len);
}

extern "C" ssize_t pread(int fd, void* data, std::size_t len, off_t at) {
  static auto real =
      next_fn<ssize_t (*)(int, void*, std::size_t, off_t)>("pread");
  return fails(f_pread, path_of(fd)) ? -1 : real(fd, data, len, at);
}

extern "C" ssize_t write(int fd, const void* data, std::size_t len) {
  if (disk_full) {
    ++calls[f_write];
    errno = ENOSPC;
    return -1;
  }
  Fault f = fault_for(f_write, path_of(fd));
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
  bool fail = fails(f_fsync, path_of(fd));
  if (dir && fails(f_dirsync, path_of(fd))) fail = true;
  return fail ? -1 : real(fd);
}

extern "C" int close(int fd) {
  // A failed close still releases the descriptor, as on Linux.
  bool fail = fails(f_close, path_of(fd));
  remember_path(fd, "");
  if (fail) {
    int saved = errno;
    (void)real_close()(fd);
    errno = saved;
    return -1;
  }
  return real_close()(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static auto real = next_fn<int (*)(const char*, const char*)>("rename");
  return fails(f_rename, from, to) ? -1 : real(from, to);
}

extern "C" int unlink(const char* path) {
  static auto real = next_fn<int (*)(const char*)>("unlink");
  return fails(f_unlink, path) ? -1 : real(path);
}

extern "C" int ftruncate(int fd, off_t size) {
  static auto real = next_fn<int (*)(int, off_t)>("ftruncate");
  return fails(f_ftruncate, path_of(fd)) ? -1 : real(fd, size);
}

extern "C" int mkdir(const char* path, mode_t mode) {
  static auto real = next_fn<int (*)(const char*, mode_t)>("mkdir");
  return fails(f_mkdir, path) ? -1 : real(path, mode);
}

extern "C" int flock(int fd, int op) {
  static auto real = next_fn<int (*)(int, int)>("flock");
  return fails(f_flock, path_of(fd)) ? -1 : real(fd, op);
}

extern "C" int fstat(int fd, struct stat* st) {
  static auto real = next_fn<int (*)(int, struct stat*)>("fstat");
  return fails(f_fstat, path_of(fd)) ? -1 : real(fd, st);
}

extern "C" int stat(const char* path, struct stat* st) {
  static auto real = next_fn<int (*)(const char*, struct stat*)>("stat");
  return fails(f_stat, path) ? -1 : real(path, st);
}

extern "C" int lstat(const char* path, struct stat* st) {
  static auto real = next_fn<int (*)(const char*, struct stat*)>("lstat");
  return fails(f_lstat, path) ? -1 : real(path, st);
}

extern "C" int fchmod(int fd, mode_t mode) {
  static auto real = next_fn<int (*)(int, mode_t)>("fchmod");
  return fails(f_fchmod, path_of(fd)) ? -1 : real(fd, mode);
}

extern "C" off_t lseek(int fd, off_t at, int whence) {
  static auto real = next_fn<off_t (*)(int, off_t, int)>("lseek");
  return fails(f_lseek, path_of(fd)) ? -1 : real(fd, at, whence);
}

// Not a point of failure: followed only so that the copy keeps its path.
extern "C" int dup(int fd) {
  static auto real = next_fn<int (*)(int)>("dup");
  int copy = real(fd);
  if (copy >= 0) remember_path(copy, path_of(fd));
  return copy;
}
