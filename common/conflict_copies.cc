#include "conflict_copies.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "git_markers.h"
#include "host.h"

static bool ends_with(const char* s, std::size_t len, const char* tail) {
  std::size_t n = std::strlen(tail);
  return len >= n && std::memcmp(s + len - n, tail, n) == 0;
}

bool is_conflict_copy(const char* name) {
  std::size_t len = std::strlen(name);
  if (std::strncmp(name, "jotlog", 6) != 0) return false;
  if (!ends_with(name, len, ".csv") && !ends_with(name, len, ".arc"))
    return false;
  return std::strstr(name, ".sync-conflict-") != nullptr ||
         std::strstr(name, "conflicted copy") != nullptr;
}

static void take_name(void* context, const char* name) {
  auto* copies = static_cast<ConflictCopies*>(context);
  if (!is_conflict_copy(name)) return;
  copies->found++;
  std::size_t len = std::strlen(name);
  if (copies->listed == MAX_COPIES || len >= COPY_NAME_LEN) return;
  std::memcpy(copies->names[copies->listed++], name, len + 1);
}

static int compare_names(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

int find_conflict_copies(const char* dir, ConflictCopies* copies) {
  copies->found = 0;
  copies->listed = 0;
  if (!list_dir(dir, take_name, copies)) return 0;
  std::qsort(copies->names, copies->listed, COPY_NAME_LEN, compare_names);
  return 1;
}

static bool is_separator(char c) {
  return c == PATH_SEPARATOR || c == '/';
}

int notes_dir_of(const char* path, char* dest, std::size_t capacity) {
  std::size_t len = std::strlen(path);
  while (len > 0 && !is_separator(path[len - 1])) len--;
  if (len == 0) {  // no folder named: the current one
    if (capacity < 2) return 0;
    std::memcpy(dest, ".", 2);
    return 1;
  }
  if (len > 1) len--;  // the separator goes, unless it is the root
  if (len + 1 > capacity) return 0;
  std::memcpy(dest, path, len);
  dest[len] = '\0';
  return 1;
}

void notice_conflict_copies(const char* dir) {
  watch_git_markers(dir);
  static ConflictCopies copies;
  if (!find_conflict_copies(dir, &copies) || copies.found == 0) return;
  std::fprintf(stderr,
               "Hint: %d conflict copy(s) beside the notes: "
               "merge them with 'jlmerge'\n",
               static_cast<int>(copies.found));
}

void notice_conflict_copies_of(const char* path) {
  char dir[1024];
  if (notes_dir_of(path, dir, sizeof dir)) notice_conflict_copies(dir);
}
