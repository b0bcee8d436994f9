#include "git_markers.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "data_file.h"
#include "host.h"
#include "store_location.h"

MarkerKind marker_kind(const char* data, std::size_t len) {
  if (len < 7) return MarkerKind::none;
  char c = data[0];
  if (c != '<' && c != '|' && c != '=' && c != '>') return MarkerKind::none;
  for (std::size_t i = 1; i < 7; i++) {
    if (data[i] != c) return MarkerKind::none;
  }
  std::size_t end = len;
  if (end > 7 && data[end - 1] == '\n') end--;
  if (end > 7 && data[end - 1] == '\r') end--;
  bool alone = end == 7;
  if (!alone && (c == '=' || data[7] != ' ')) return MarkerKind::none;
  switch (c) {
    case '<': return MarkerKind::ours;
    case '|': return MarkerKind::base;
    case '=': return MarkerKind::split;
    default: return MarkerKind::theirs;
  }
}

// Whether the line that starts at p, within [data, data + len), is a marker
// of a kind that the readers would count.
static bool counted_marker_at(const char* data, std::size_t len, const char* p) {
  const char* end = data + len;
  const char* lf = static_cast<const char*>(
      std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  std::size_t n = static_cast<std::size_t>((lf != nullptr ? lf + 1 : end) - p);
  MarkerKind kind = marker_kind(p, n);
  return kind != MarkerKind::none && kind != MarkerKind::split;
}

std::size_t marker_free_len(const char* data, std::size_t len) {
  // A note's line starts with its date: only a line starting with one of
  // the three marker bytes is looked at, found by memchr. Every kind is
  // looked for, stray ones too, so that a run of plain lines counts what
  // the pieces count.
  std::size_t first = len;
  for (char c : {'<', '|', '>'}) {
    const char* p = data;
    const char* end = data + first;
    while (p < end &&
           (p = static_cast<const char*>(
                std::memchr(p, c, static_cast<std::size_t>(end - p)))) != nullptr) {
      if ((p == data || p[-1] == '\n') && counted_marker_at(data, len, p)) {
        first = static_cast<std::size_t>(p - data);
        break;
      }
      p++;
    }
  }
  return first;
}

bool holds_markers(const char* data, std::size_t len) {
  return marker_free_len(data, len) < len;
}

void print_markers_hint(const char* path) {
  const char* name = std::strrchr(path, '/');
  const char* own = std::strrchr(path, PATH_SEPARATOR);
  if (own != nullptr && (name == nullptr || own > name)) name = own;
  name = name != nullptr ? name + 1 : path;
  std::fprintf(stderr,
               "Hint: %s holds git conflict markers: resolve them with "
               "'jlmerge --resolve'\n",
               name);
}

bool notice_git_markers(const char* path) {
  // A missing or empty file is not opened: it holds nothing.
  FileInfo info;
  if (!file_info(path, &info) || !info.regular || info.size == 0) return false;
  FdGuard file;
  if (!open_data_file(path, OpenFor::reading, &file.fd)) return false;
  // Blocks that overlap by a line's start, so that a marker across two is
  // whole in one.
  static char block[64 * 1024 + 1];
  constexpr std::size_t keep = 16;
  std::size_t held = 0;
  bool line_start = true;
  for (;;) {
    long long n = read_file(file.fd, block + held, sizeof block - 1 - held);
    if (n < 0) return false;
    std::size_t len = held + static_cast<std::size_t>(n);
    if (len == 0) return false;
    // Only lines that start in this block are looked at: one that starts
    // before it is not a marker's line start.
    const char* from = block;
    if (!line_start) {
      const char* lf = static_cast<const char*>(std::memchr(block, '\n', len));
      from = lf != nullptr ? lf + 1 : block + len;
    }
    std::size_t span = static_cast<std::size_t>(block + len - from);
    if (holds_markers(from, span)) {
      if (!notice_git_markers_at(file.fd)) print_markers_hint(path);
      return true;
    }
    if (n == 0) return false;
    // The last bytes go again at the next block's start, after a break.
    std::size_t tail = len < keep ? len : keep;
    const char* lf = nullptr;
    for (std::size_t i = len - tail; i < len; i++) {
      if (block[i] == '\n') lf = block + i;
    }
    if (lf != nullptr) {
      held = static_cast<std::size_t>(block + len - (lf + 1));
      std::memmove(block, lf + 1, held);
      line_start = true;
    } else {
      held = 0;
      line_start = block[len - 1] == '\n';
    }
  }
}

// The watched files: which file each path named when watched, and whether
// its hint is out. The programs read one notes folder.
struct WatchedFile {
  char path[1024];
  FileId id;
  bool watched = false;
  bool told = false;
};
static WatchedFile g_watched[2];

void watch_git_markers(const char* dir) {
  const char* names[2] = {ACTIVE_FILE_NAME, ARCHIVE_FILE_NAME};
  for (int i = 0; i < 2; i++) {
    WatchedFile& w = g_watched[i];
    int n = std::snprintf(w.path, sizeof w.path, "%s%c%s", dir, PATH_SEPARATOR,
                          names[i]);
    w.watched = n > 0 && static_cast<std::size_t>(n) < sizeof w.path &&
                path_file_id(w.path, &w.id);
  }
}

bool notice_git_markers_at(int fd) {
  FileId id;
  if (!file_id(fd, &id)) return false;
  for (WatchedFile& w : g_watched) {
    if (!w.watched || !same_file_id(w.id, id)) continue;
    if (!w.told) print_markers_hint(w.path);
    w.told = true;
    return true;
  }
  return false;
}
