#include "entry.h"

#include <cstring>

#include "byte_scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

bool is_counted_line(const TextLine& line) {
  if (line.len < MIN_ENTRY_LINE) return false;
  // Asked of every line: ten compares cost less than a library call.
  for (int i = 0; i < MIN_ENTRY_LINE; i++) {
    if (line.data[i] == '\0') return false;
  }
  return true;
}

// The two byte scans the line count needs: the baseline one, and one for
// processors with AVX2 (chosen at run time, see plain_lines_counter).
struct BaselineScan {
  static std::uint64_t mask(const char* p, char c) { return byte_mask(p, c); }
  static int bits(std::uint64_t m) { return bit_count(m); }
};

// The number of lines in p[0, len), which ends in a LF, when each is
// plainly one counted piece: no NUL byte anywhere, and between 11 (a CR LF
// line of 11 still reads as 10 characters) and LINE_MAX_CHARS bytes on disk,
// break included. Otherwise -1. p must be readable 63 bytes past len.
// With check_crlf, also whether every LF is the end of a CR LF pair.
template <typename Scan, bool check_crlf>
[[gnu::always_inline]] inline std::int64_t count_plain_lines(const char* p,
                                                             std::size_t len,
                                                             bool* crlf) {
  constexpr std::int64_t shortest = MIN_ENTRY_LINE + 1;
  constexpr std::int64_t longest = LINE_MAX_CHARS;
  std::int64_t lines = 0;
  std::int64_t last = -1;  // the break before the first line
  bool plain = true;
  std::uint64_t bare = 0;     // LFs without their CR
  std::uint64_t cr_carry = 0;  // a CR as the last byte of the group before
  for (std::size_t base = 0; base < len; base += 64) {
    std::uint64_t valid = low_bytes(len - base);
    std::uint64_t m = Scan::mask(p + base, '\n') & valid;
    plain &= (Scan::mask(p + base, '\0') & valid) == 0;
    if constexpr (check_crlf) {
      std::uint64_t cr = Scan::mask(p + base, '\r');
      bare |= m & ~((cr << 1) | cr_carry);
      cr_carry = cr >> 63;
    }
    lines += Scan::bits(m);
    // Two breaks 1 to 10 bytes apart within these 64 bytes.
    std::uint64_t s2 = (m << 1) | (m << 2);
    std::uint64_t s4 = s2 | (s2 << 2);
    std::uint64_t near = s4 | (s4 << 4) | (s2 << 8);
    plain &= (m & near) == 0;
    // The first break here against the last one before. Without branches:
    // whether a group holds a break is a coin toss.
    std::int64_t has = m != 0;
    auto at = static_cast<std::int64_t>(base);
    std::int64_t gap = at + __builtin_ctzll(m | std::uint64_t{1} << 63) - last;
    plain &= (gap >= shortest && gap <= longest) | !has;
    std::int64_t latest = at + 63 - __builtin_clzll(m | 1);
    last += (latest - last) & -has;
  }
  if constexpr (check_crlf) *crlf = bare == 0;
  return plain ? lines : -1;
}

// The two forms of count_plain_lines for one kind of scan: without and
// with the CR LF test.
using PlainLinesCounter = std::int64_t (*)(const char*, std::size_t, bool*);
struct PlainLinesCounters {
  PlainLinesCounter lines;
  PlainLinesCounter lines_crlf;
};

static std::int64_t count_plain_baseline(const char* p, std::size_t len,
                                         bool* crlf) {
  return count_plain_lines<BaselineScan, false>(p, len, crlf);
}

static std::int64_t count_plain_crlf_baseline(const char* p, std::size_t len,
                                              bool* crlf) {
  return count_plain_lines<BaselineScan, true>(p, len, crlf);
}

static constexpr PlainLinesCounters k_baseline = {count_plain_baseline,
                                                  count_plain_crlf_baseline};

#if defined(__x86_64__) && defined(__GNUC__)
struct Avx2Scan {
  [[gnu::target("avx2")]] static std::uint64_t mask(const char* p, char c) {
    const __m256i want = _mm256_set1_epi8(c);
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    auto l = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, want)));
    auto h = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, want)));
    return l | static_cast<std::uint64_t>(h) << 32;
  }
  [[gnu::target("popcnt")]] static int bits(std::uint64_t m) {
    return __builtin_popcountll(m);
  }
};

[[gnu::target("avx2,popcnt,bmi")]] static std::int64_t count_plain_avx2(
    const char* p, std::size_t len, bool* crlf) {
  return count_plain_lines<Avx2Scan, false>(p, len, crlf);
}

[[gnu::target("avx2,popcnt,bmi")]] static std::int64_t count_plain_crlf_avx2(
    const char* p, std::size_t len, bool* crlf) {
  return count_plain_lines<Avx2Scan, true>(p, len, crlf);
}

static PlainLinesCounters pick_counters() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return k_baseline;
  bool popcnt = (c >> 23) & 1, osxsave = (c >> 27) & 1;
  if (!popcnt || !osxsave || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
    return k_baseline;
  bool avx2 = (b >> 5) & 1, bmi = (b >> 3) & 1;
  unsigned xcr0_lo, xcr0_hi;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  bool ymm_saved = (xcr0_lo & 6) == 6;
  if (!avx2 || !bmi || !ymm_saved) return k_baseline;
  return {count_plain_avx2, count_plain_crlf_avx2};
}
#else
static PlainLinesCounters pick_counters() { return k_baseline; }
#endif

// Asked when a file is first counted, not at start-up. (A plain flag, not
// a function-local static: its guard would need the C++ runtime.)
static const PlainLinesCounters& plain_lines_counters() {
  static PlainLinesCounters counters;
  static bool picked = false;
  if (!picked) {
    counters = pick_counters();
    picked = true;
  }
  return counters;
}

// The last LF in p[0, len), or nullptr.
static const char* last_break(const char* p, std::size_t len) {
  while (len > 0) {
    if (p[--len] == '\n') return p + len;
  }
  return nullptr;
}

// Counts one batch of pieces the exact way. Returns next_lines' result.
static int count_batch(LineReader* reader, std::int64_t* count) {
  TextLine pieces[64];
  std::size_t n = 0;
  int got = next_lines(reader, pieces, 64, &n);
  for (std::size_t i = 0; i < n; i++) *count += is_counted_line(pieces[i]);
  return got;
}

std::size_t plain_run(LineReader* reader, std::int64_t* lines, bool* crlf) {
  const char* from = reader->buf + reader->start;
  const char* lf = last_break(from, reader->end - reader->start);
  if (lf == nullptr) return 0;
  std::size_t len = static_cast<std::size_t>(lf - from) + 1;
  const PlainLinesCounters& counters = plain_lines_counters();
  std::int64_t n = crlf != nullptr ? counters.lines_crlf(from, len, crlf)
                                   : counters.lines(from, len, nullptr);
  if (n < 0) return 0;
  *lines = n;
  return len;
}

int count_counted_lines(LineReader* reader, std::int64_t* count) {
  for (;;) {
    std::int64_t lines = 0;
    std::size_t run = plain_run(reader, &lines, nullptr);
    if (run > 0) {
      *count += lines;
      reader->start += run;
      continue;
    }
    const char* from = reader->buf + reader->start;
    const char* lf = last_break(from, reader->end - reader->start);
    if (lf == nullptr) {
      // The rest is one unfinished line: the reader reads on.
      int got = count_batch(reader, count);
      if (got <= 0) return got == 0 ? 1 : -1;
      continue;
    }
    // Something out of the ordinary in these lines: piece by piece. Up to
    // their last break the reader needs no more data.
    std::size_t stop = reader->start + static_cast<std::size_t>(lf - from) + 1;
    while (reader->start < stop) {
      if (count_batch(reader, count) < 0) return -1;
    }
  }
}

int parse_entry_strict(const char* line, NoteEntry* entry) {
  std::size_t len = std::strlen(line);
  if (len < MIN_ENTRY_LINE) return 0;
  std::memcpy(entry->date, line, DATE_LEN);
  entry->date[DATE_LEN] = '\0';
  if (line[10] != ',') return 0;
  if (len - 11 < TIME_LEN) return 0;
  std::memcpy(entry->time, line + 11, TIME_LEN);
  entry->time[TIME_LEN] = '\0';
  if (line[16] != ',') return 0;

  const char* p = line + 17;
  int n = 0;
  while (n < CATEGORY_LEN && *p != ',' && *p != '\0') entry->category[n++] = *p++;
  while (n > 0 && entry->category[n - 1] == ' ') n--;
  entry->category[n] = '\0';
  if (*p != ',') return 0;
  if (p[1] != '"') return 0;

  p += 2;
  n = 0;
  while (n < TEXT_LEN && *p != '"' && *p != '\0') entry->text[n++] = *p++;
  entry->text[n] = '\0';
  return 1;
}

int parse_entry_fields(const char* line, NoteEntry* entry) {
  const char* p = scan_fixed_field(line, entry->date, DATE_LEN, ',');
  if (p == nullptr) return 0;
  p = scan_fixed_field(p, entry->time, TIME_LEN, ',');
  if (p == nullptr) return 0;
  p = scan_delimited_field(p, entry->category, CATEGORY_LEN, ',');
  if (p == nullptr) return 0;
  if (*p != '"') return 0;
  p = scan_delimited_field(p + 1, entry->text, TEXT_LEN, '"');
  return p != nullptr ? 1 : 0;
}

const char* scan_fixed_field(const char* pos, char* dest, std::int16_t width,
                             char separator) {
  // Bounded scan: never read past the terminating zero.
  for (std::int16_t i = 0; i < width; i++) {
    if (pos[i] == '\0') return nullptr;
  }
  std::memcpy(dest, pos, static_cast<std::size_t>(width));
  dest[width] = '\0';
  if (pos[width] != separator) return nullptr;
  return pos + width + 1;
}

const char* scan_delimited_field(const char* pos, char* dest,
                                 std::int16_t max_len, char separator) {
  std::int16_t n = 0;
  while (*pos != separator && *pos != '\0') {
    if (n < max_len) dest[n++] = *pos;
    pos++;
  }
  dest[n] = '\0';
  if (*pos == '\0') return nullptr;
  return pos + 1;
}
