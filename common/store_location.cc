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

// Joins the notes root, NOTES_SUBDIR when the root came from JOTLOG_HOME
// and the subdirectory is not empty, and file_name when given. Refused when
// the parts, their separators and the terminating zero exceed capacity.
static int resolve_path(char* dest, std::uint16_t capacity,
                        const char* file_name) {
  const char* parts[3];
  int count = 0;
  const char* path = std::getenv("JOTLOG_PATH");
  if (path != nullptr && path[0] != '\0') {
    parts[count++] = path;
  } else {
    const char* home = std::getenv("JOTLOG_HOME");
    if (home == nullptr) {
      print_not_set();
      return 0;
    }
    parts[count++] = home;
    if (NOTES_SUBDIR[0] != '\0') parts[count++] = NOTES_SUBDIR;
  }
  if (file_name != nullptr) parts[count++] = file_name;

  std::size_t total = static_cast<std::size_t>(count);  // separators + zero
  for (int i = 0; i < count; i++) total += std::strlen(parts[i]);
  if (total > capacity) {
    std::fputs("Error: Path too long\n", stderr);
    return 0;
  }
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
  return resolve_path(dest, capacity, file_name);
}

int resolve_notes_dir(char* dest, std::uint16_t capacity) {
  return resolve_path(dest, capacity, nullptr);
}

int ensure_notes_dir(const char* dir, bool* created) {
  *created = false;
  switch (path_kind(dir)) {
    case PathKind::directory:
      return 1;
    case PathKind::other:
      std::fprintf(stderr, "Error: %s exists but is not a directory\n", dir);
      return 0;
    case PathKind::missing:
      break;
  }
  // Another program may have created it in the meantime; its name may not
  // have reached the disk yet either way.
  if (!make_dir(dir) && path_kind(dir) != PathKind::directory) {
    std::fprintf(stderr, "Error: Cannot create directory %s\n", dir);
    return 0;
  }
  *created = true;
  return 1;
}
