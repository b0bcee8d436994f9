#include "store_location.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host.h"

int path_too_long() {
  std::fputs("Error: Path too long\n", stderr);
  return 0;
}

static void print_not_set() {
  std::fprintf(stderr, "Error: %s environment variable not set\n",
               "JOTLOG_HOME");
  std::fprintf(stderr, "Hint: Set %s to specify notes directory\n",
               "JOTLOG_PATH");
}

// Joins the notes root (NOTES_SUBDIR after it when the root came from
// JOTLOG_HOME and the subdirectory is not empty) and file_name when given.
// Refused when the parts, their separators and the terminating zero exceed
// capacity.
static int resolve_path(char* dest, std::uint16_t capacity,
                        const char* file_name, bool* by_default) {
  const char* parts[4];
  int count = 0;
  *by_default = false;
  const char* path = std::getenv("JOTLOG_PATH");
  const char* home = std::getenv("JOTLOG_HOME");
  if (path != nullptr && path[0] != '\0') {
    parts[count++] = path;
  } else if (home != nullptr) {
    parts[count++] = home;
    if (NOTES_SUBDIR[0] != '\0') parts[count++] = NOTES_SUBDIR;
  } else {
    count = default_notes_dir(parts);
    if (count == 0) {
      print_not_set();
      return 0;
    }
    *by_default = true;
  }
  if (file_name != nullptr) parts[count++] = file_name;

  std::size_t total = static_cast<std::size_t>(count);  // separators + zero
  for (int i = 0; i < count; i++) total += std::strlen(parts[i]);
  if (total > capacity) return path_too_long();
  for (int i = 0; i < count; i++) {
    if (i > 0) *dest++ = PATH_SEPARATOR;
    std::size_t n = std::strlen(parts[i]);
    std::memcpy(dest, parts[i], n);
    dest += n;
  }
  *dest = '\0';
  return 1;
}

int resolve_notes_file(char* dest, std::uint16_t capacity,
                       const char* file_name) {
  bool by_default = false;
  return resolve_path(dest, capacity, file_name, &by_default);
}

int resolve_notes_dir(char* dest, std::uint16_t capacity, bool* by_default) {
  return resolve_path(dest, capacity, nullptr, by_default);
}

static int cannot_create(const char* dir, int err) {
  std::fprintf(stderr, "Error: Cannot create directory %s: %s\n", dir,
               std::strerror(err));
  return 0;
}

// Makes the directory path, which another program may have made in the
// meantime; its name may not have reached the disk yet either way.
static int make_level(const char* path, unsigned mode) {
  if (make_dir(path, mode)) return 1;
  int err = errno;
  if (path_kind(path) == PathKind::directory) return 1;
  errno = err;
  return 0;
}

// Creates dir and every missing directory above it. Returns 1 with
// *created the number of levels made, or 0 after a message.
static int make_dirs(const char* dir, int* created) {
  char level[MAX_DIR_LEN];
  std::size_t len = std::strlen(dir);
  if (len >= sizeof level) return cannot_create(dir, ENAMETOOLONG);
  // The lengths of the missing levels, the deepest first.
  std::size_t missing[MAX_DIR_LEN];
  int n = 0;
  for (std::size_t end = len; end > 0;) {
    std::memcpy(level, dir, end);
    level[end] = '\0';
    if (path_kind(level) != PathKind::missing) break;
    missing[n++] = end;
    end = parent_dir_length(dir, end);
  }
  for (int i = n - 1; i >= 0; i--) {
    std::memcpy(level, dir, missing[i]);
    level[missing[i]] = '\0';
    if (!make_level(level, 0700)) return cannot_create(dir, errno);
    ++*created;
  }
  return 1;
}

std::size_t parent_dir_length(const char* path, std::size_t len) {
  while (len > 0 && path[len - 1] == PATH_SEPARATOR) len--;
  while (len > 0 && path[len - 1] != PATH_SEPARATOR) len--;
  while (len > 0 && path[len - 1] == PATH_SEPARATOR) len--;
  return len;
}

int ensure_notes_dir(const char* dir, bool parents, int* created) {
  *created = 0;
  switch (path_kind(dir)) {
    case PathKind::directory:
      return 1;
    case PathKind::other:
      std::fprintf(stderr, "Error: %s exists but is not a directory\n", dir);
      return 0;
    case PathKind::missing:
      break;
  }
  if (parents) return make_dirs(dir, created);
  if (!make_level(dir, 0777)) return cannot_create(dir, errno);
  *created = 1;
  return 1;
}
