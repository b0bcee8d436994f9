#include "store_location.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host.h"

static void print_not_set() {
  std::fprintf(stderr, "Error: %s environment variable not set\n",
               "JOTLOG_HOME");
  std::fprintf(stderr, "Hint: Set %s to specify notes directory\n",
               "JOTLOG_PATH");
}

static int path_too_long() {
  std::fputs("Error: Path too long\n", stderr);
  return 0;
}

// Writes the parts joined by the separator; the caller has checked that
// they fit.
static void join_path(char* dest, const char* const* parts, int count) {
  for (int i = 0; i < count; i++) {
    if (i > 0) *dest++ = k_path_separator;
    std::size_t n = std::strlen(parts[i]);
    std::memcpy(dest, parts[i], n);
    dest += n;
  }
  *dest = '\0';
}

// JOTLOG_PATH when set and not empty, else JOTLOG_HOME (possibly empty);
// *from_home tells which. Null when neither applies.
static const char* notes_root(bool* from_home) {
  const char* path = std::getenv("JOTLOG_PATH");
  if (path != nullptr && path[0] != '\0') {
    *from_home = false;
    return path;
  }
  *from_home = true;
  return std::getenv("JOTLOG_HOME");
}

int resolve_notes_file(char* dest, std::uint16_t capacity,
                       const char* file_name) {
  bool from_home = false;
  const char* root = notes_root(&from_home);
  if (root == nullptr) {
    print_not_set();
    return 0;
  }
  std::size_t root_len = std::strlen(root);
  std::size_t name_len = std::strlen(file_name);
  if (from_home && NOTES_SUBDIR[0] != '\0') {
    if (root_len + std::strlen(NOTES_SUBDIR) + name_len + 3 > capacity)
      return path_too_long();
    const char* parts[] = {root, NOTES_SUBDIR, file_name};
    join_path(dest, parts, 3);
    return 1;
  }
  if (root_len + name_len + 2 > capacity) return path_too_long();
  const char* parts[] = {root, file_name};
  join_path(dest, parts, 2);
  return 1;
}

int resolve_notes_dir(char* dest, std::uint16_t capacity) {
  bool from_home = false;
  const char* root = notes_root(&from_home);
  if (root == nullptr) {
    print_not_set();
    return 0;
  }
  std::size_t root_len = std::strlen(root);
  if (from_home && NOTES_SUBDIR[0] != '\0') {
    if (root_len + std::strlen(NOTES_SUBDIR) + 2 > capacity)
      return path_too_long();
    const char* parts[] = {root, NOTES_SUBDIR};
    join_path(dest, parts, 2);
    return 1;
  }
  if (root_len >= capacity) return path_too_long();
  join_path(dest, &root, 1);
  return 1;
}

int ensure_notes_dir(const char* dir) {
  switch (path_kind(dir)) {
    case PathKind::directory:
      return 1;
    case PathKind::other:
      std::fprintf(stderr, "Error: %s exists but is not a directory\n", dir);
      return 0;
    case PathKind::missing:
      break;
  }
  // Another program may have created it in the meantime.
  if (!make_dir(dir) && path_kind(dir) != PathKind::directory) {
    std::fprintf(stderr, "Error: Cannot create directory %s\n", dir);
    return 0;
  }
  return 1;
}
