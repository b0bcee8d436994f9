#include "git_markers.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "data_file.h"
#include "host.h"
#include "line_engine.h"
#include "store_location.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// Whether the line at data[at], within data[0, len), is a counted marker.
static bool marker_line_at(const char* data, std::size_t len, std::size_t at) {
  return (at == 0 || data[at - 1] == '\n') && counted_marker_at(data, len, data + at);
}

// By memchr, each kind in turn.
std::size_t marker_free_len_baseline(const char* data, std::size_t len) {
  std::size_t first = len;
  for (char c : {'<', '|', '>'}) {
    for (const char* p = data; p < data + first; p++) {
      p = static_cast<const char*>(
          std::memchr(p, c, static_cast<std::size_t>(data + first - p)));
      if (p == nullptr) break;
      if (marker_line_at(data, len, static_cast<std::size_t>(p - data))) {
        first = static_cast<std::size_t>(p - data);
        break;
      }
    }
  }
  return first;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The three marker bytes, '<' 0x3C, '>' 0x3E and '|' 0x7C, are the bytes
// of which 0xBD keeps 0x3C (with '~' 0x7E): one compare finds them all,
// 64 bytes a round, in one pass rather than three.
static bool marker_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xBD) == 0x3C;
}

// The first counted marker's line from data[i] on, byte by byte: the
// rest after a wide scan's last round.
static std::size_t marker_free_after(const char* data, std::size_t len,
                                     std::size_t i) {
  for (; i < len; i++) {
    if (marker_byte(data[i]) && marker_line_at(data, len, i)) return i;
  }
  return len;
}

[[gnu::target("avx2")]] static std::size_t marker_free_avx2(const char* data,
                                                           std::size_t len) {
  const __m256i keep = _mm256_set1_epi8(static_cast<char>(0xBD));
  const __m256i want = _mm256_set1_epi8(0x3C);
  std::size_t i = 0;
  for (; i + 64 <= len; i += 64) {
    __m256i a = _mm256_cmpeq_epi8(
        _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)), keep),
        want);
    __m256i b = _mm256_cmpeq_epi8(
        _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32)), keep),
        want);
    __m256i hit = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(hit, hit)) continue;
    std::uint64_t places =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
    for (; places != 0; places &= places - 1) {
      std::size_t at = i + static_cast<std::size_t>(std::countr_zero(places));
      if (marker_line_at(data, len, at)) return at;
    }
  }
  return marker_free_after(data, len, i);
}

#endif

std::size_t marker_free_len(const char* data, std::size_t len) {
  // A note's line starts with its date: only a line starting with one of
  // the three marker bytes is looked at. Every kind is looked for, stray
  // ones too, so that a run of plain lines counts what the pieces count.
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide_scans()) return marker_free_avx2(data, len);
#endif
  return marker_free_len_baseline(data, len);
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
