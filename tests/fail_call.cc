// Preloaded into a program under test: makes one call of rename, write or
// fsync fail with EIO. JOTLOG_FAIL_CALL names it as "function:N", the Nth
// call of that function counting from 1; other calls go through.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>

static bool fail_now(const char* name) {
  static long calls = 0;
  const char* wanted = std::getenv("JOTLOG_FAIL_CALL");
  if (wanted == nullptr) return false;
  const char* colon = std::strchr(wanted, ':');
  std::size_t n = std::strlen(name);
  if (colon == nullptr || static_cast<std::size_t>(colon - wanted) != n ||
      std::strncmp(wanted, name, n) != 0)
    return false;
  if (++calls != std::atol(colon + 1)) return false;
  errno = EIO;
  return true;
}

template <typename Fn>
static Fn next_fn(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

extern "C" int rename(const char* from, const char* to) {
  static auto real = next_fn<int (*)(const char*, const char*)>("rename");
  return fail_now("rename") ? -1 : real(from, to);
}

extern "C" ssize_t write(int fd, const void* data, std::size_t len) {
  static auto real = next_fn<ssize_t (*)(int, const void*, std::size_t)>("write");
  return fail_now("write") ? -1 : real(fd, data, len);
}

extern "C" int fsync(int fd) {
  static auto real = next_fn<int (*)(int)>("fsync");
  return fail_now("fsync") ? -1 : real(fd);
}
