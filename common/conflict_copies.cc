/*
 * Finds the conflict copies beside the notes and tells the user how many there are.
 * notice_conflict_copies gathers the folders to look in, then find_conflict_copies lists each one:
 * take_name filters and holds the names, and a sort puts the files of one copy together. The name
 * helpers build on each other, since stem_len is only valid for names that is_conflict_copy has
 * accepted.
 */
#include "conflict_copies.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "git_markers.h"
#include "host.h"
#include "store_location.h"

static char lower(char c) {
  // Folds ASCII letters only, so the result does not depend on the locale.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

static bool ends_with_folded(const char* s, std::size_t len, const char* tail) {
  std::size_t n = std::strlen(tail);
  if (len < n) return false;
  for (std::size_t i = 0; i < n; i++) {
    // Only s is folded, so tail has to be given in lower case, as word does in holds_folded.
    if (lower(s[len - n + i]) != tail[i]) return false;
  }
  return true;
}

static bool holds_folded(const char* s, const char* word) {
  std::size_t n = std::strlen(word);
  for (; *s != '\0'; s++) {
    // The match stops at the end of s, since the zero there equals no character of word.
    std::size_t i = 0;
    while (i < n && lower(s[i]) == word[i]) i++;
    if (i == n) return true;
  }
  return false;
}

bool is_conflict_copy(const char* name) {
  std::size_t len = std::strlen(name);
  if (std::strncmp(name, "jotlog", 6) != 0) return false;
  if (!ends_with_folded(name, len, ".csv") && !ends_with_folded(name, len, ".arc"))
    return false;
  return holds_folded(name + 6, "conflict");
}

// The length of a conflict copy's name without its four-character
// extension.
static std::size_t stem_len(const char* name) { return std::strlen(name) - 4; }

bool same_conflict_copy(const char* a, const char* b) {
  // The lengths must agree as well, or a stem that merely begins with the other would count as the
  // same.
  std::size_t n = stem_len(a);
  return n == stem_len(b) && std::strncmp(a, b, n) == 0;
}

namespace {
// File-local, as every program links this file beside its own.
struct Listing {
  ConflictCopies* copies;
  // The callback returns nothing, so a failure is kept here: later names are skipped and
  // find_conflict_copies reports it.
  bool failed;
};
}  // namespace

static void take_name(void* context, const char* name) {
  auto* listing = static_cast<Listing*>(context);
  if (listing->failed || !is_conflict_copy(name)) return;
  // The length counts the zero, so that a held name can be used as a C string.
  TextLine with_zero = {name, std::strlen(name) + 1};
  if (!hold_piece(&listing->copies->held, with_zero, true))
    listing->failed = true;
}

static int compare_names(const void* a, const void* b) {
  const char* x = static_cast<const TextLine*>(a)->data;
  const char* y = static_cast<const TextLine*>(b)->data;
  std::size_t nx = stem_len(x), ny = stem_len(y);
  // Stems are compared before extensions. By whole names, "a.b.csv" would fall between "a.arc" and
  // "a.csv" and part the two files of one copy.
  int c = std::strncmp(x, y, nx < ny ? nx : ny);
  if (c != 0) return c;
  if (nx != ny) return nx < ny ? -1 : 1;
  return std::strcmp(x + nx, y + ny);
}

int find_conflict_copies(const char* dir, ConflictCopies* copies) {
  copies->held.len = 0;
  copies->held.count = 0;
  Listing listing = {copies, false};
  if (!list_dir(dir, take_name, &listing)) return 0;
  if (listing.failed || !list_held_lines(&copies->held, &copies->names)) {
    errno = ENOMEM;
    return 0;
  }
  if (copies->names.count > 1)
    std::qsort(copies->names.lines, copies->names.count, sizeof(TextLine),
               compare_names);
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
  // "/a/b/jotlog.csv" is cut to "/a/b", while "/jotlog.csv" keeps its single "/".
  if (len > 1) len--;  // the separator goes, unless it is the root
  if (len + 1 > capacity) return 0;
  std::memcpy(dest, path, len);
  dest[len] = '\0';
  return 1;
}

// Adds dir to folders unless it is one of them already.
static void add_folder(CopyFolders* folders, const char* dir) {
  FileId id;
  // When dir has no file id, only equal text marks it as known.
  bool known = path_file_id(dir, &id);
  for (int i = 0; i < folders->count; i++) {
    FileId other;
    if (std::strcmp(folders->dirs[i], dir) == 0 ||
        (known && path_file_id(folders->dirs[i], &other) &&
         same_file_id(id, other)))
      return;
  }
  // There is always room: the notes folder and at most one for each of the two file names make
  // MAX_COPY_FOLDERS.
  std::memcpy(folders->dirs[folders->count++], dir, std::strlen(dir) + 1);
}

int find_copy_folders(const char* dir, CopyFolders* folders) {
  folders->count = 0;
  if (std::strlen(dir) >= sizeof folders->dirs[0]) return 0;
  add_folder(folders, dir);
  for (const char* name : {ACTIVE_FILE_NAME, ARCHIVE_FILE_NAME}) {
    char path[PATH_MAX];
    char target[PATH_MAX];
    char target_dir[PATH_MAX];
    FileInfo info;
    // snprintf returns the length the whole path needs, so a result that reaches the buffer size
    // means it was cut.
    if (std::snprintf(path, sizeof path, "%s%c%s", dir, PATH_SEPARATOR, name) >=
        static_cast<int>(sizeof path))
      return 0;
    // A sync service leaves its copies beside the file it syncs.
    if (file_info(path, &info) && info.is_link &&
        resolve_link(path, target, sizeof target) &&
        notes_dir_of(target, target_dir, sizeof target_dir))
      add_folder(folders, target_dir);
  }
  return 1;
}

void notice_conflict_copies(const char* dir) {
  watch_git_markers(dir);
  // Static storage keeps three PATH_MAX buffers off the stack. Calls share it, so they must not
  // overlap; find_copy_folders resets the count each time.
  static CopyFolders folders;
  if (!find_copy_folders(dir, &folders)) return;
  std::size_t found = 0;
  for (int i = 0; i < folders.count; i++) {
    ConflictCopies copies;
    // A folder that cannot be read adds nothing, and the others are still counted.
    if (find_conflict_copies(folders.dirs[i], &copies))
      found += copies.names.count;
  }
  if (found == 0) return;
  std::fprintf(stderr,
               "Hint: %d conflict copy(s) beside the notes: "
               "merge them with 'jlmerge'\n",
               static_cast<int>(found));
}

void notice_conflict_copies_of(const char* path) {
  char dir[PATH_MAX];
  if (notes_dir_of(path, dir, sizeof dir)) notice_conflict_copies(dir);
}
