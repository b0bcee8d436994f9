#include "line_engine.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "byte_scan.h"
#include "git_markers.h"
#include "host.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

void line_reader_init(LineReader* reader, int fd) {
  reader->fd = fd;
  reader->held = nullptr;
  reader->held_len = 0;
  reader->held_pos = 0;
  reader->start = 0;
  reader->end = 0;
  reader->eof = false;
  reader->markers = false;
  std::memset(reader->buf, 0, SCAN_SLACK);
}

void line_reader_init_held(LineReader* reader, const char* data,
                           std::size_t len) {
  line_reader_init(reader, -1);
  reader->held = data != nullptr ? data : "";  // a missing file holds none
  reader->held_len = len;
}

const char* held_place(const LineReader* reader, const TextLine& piece) {
  // The buffer holds the bytes as they came, a CR LF's CR overwritten in
  // place: a piece lies as far before held_pos as before the buffer's end.
  auto in_buf = static_cast<std::size_t>(piece.data - reader->buf);
  return reader->held + reader->held_pos - (reader->end - in_buf);
}

bool held_break_is_crlf(const LineReader* reader, const TextLine& piece) {
  return piece.len > 0 && held_place(reader, piece)[piece.len - 1] == '\r';
}

// Reads up to room bytes into to, from the file or the bytes held. Returns
// their number, 0 at the end, -1 on an error (errno set).
static long long read_more(LineReader* reader, char* to, std::size_t room) {
  if (reader->held == nullptr) return read_file(reader->fd, to, room);
  std::size_t left = reader->held_len - reader->held_pos;
  std::size_t n = left < room ? left : room;
  std::memcpy(to, reader->held + reader->held_pos, n);
  reader->held_pos += n;
  return static_cast<long long>(n);
}

// Moves the unconsumed tail to the front and reads more behind it.
static int refill(LineReader* reader) {
  std::size_t avail = reader->end - reader->start;
  if (reader->start > 0) {
    std::memmove(reader->buf, reader->buf + reader->start, avail);
    reader->start = 0;
    reader->end = avail;
  }
  for (;;) {
    long long n = read_more(reader, reader->buf + reader->end,
                            BLOCK_SIZE - reader->end);
    if (n > 0) {
      reader->end += static_cast<std::size_t>(n);
      // The scans look up to 63 bytes past the data: keep them defined.
      std::memset(reader->buf + reader->end, 0, SCAN_SLACK);
      return 1;
    }
    if (n == 0) {
      reader->eof = true;
      return 1;
    }
    if (errno != EINTR) return -1;
  }
}

// The index of the first LF in p[0, n), or n. p lies in the buffer.
static std::size_t find_break(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 64) {
    std::uint64_t m = byte_mask(p + i, '\n');
    if (m != 0) {
      std::size_t k = i + static_cast<std::size_t>(std::countr_zero(m));
      return k < n ? k : n;
    }
  }
  return n;
}

// Notes a conflict marker that a piece starts with: the hint names the
// file once (see notice_git_markers_at).
static void look_for_marker(LineReader* reader, const TextLine& line) {
  char c = line.data[0];
  if ((c != '<' && c != '|' && c != '>') || reader->markers) return;
  if (marker_kind(line.data, line.len) == MarkerKind::none) return;
  reader->markers = true;
  notice_git_markers_at(reader->fd);
}

static int next_piece(LineReader* reader, TextLine* line);

int next_line(LineReader* reader, TextLine* line) {
  int got = next_piece(reader, line);
  if (got > 0 && line->len > 0) look_for_marker(reader, *line);
  return got;
}

static int next_piece(LineReader* reader, TextLine* line) {
  // A piece of LINE_MAX_CHARS characters spans at most one byte more on
  // disk: its last character may be a CR LF pair.
  constexpr std::size_t window_max = LINE_MAX_CHARS + 1;
  for (;;) {
    char* p = reader->buf + reader->start;
    std::size_t avail = reader->end - reader->start;
    std::size_t window = avail < window_max ? avail : window_max;
    std::size_t k = find_break(p, window);
    if (k < window) {
      if (k > 0 && p[k - 1] == '\r') {
        p[k - 1] = '\n';  // CR LF reads as one LF
        line->data = p;
        line->len = k;
        reader->start += k + 1;
        return 1;
      }
      if (k < LINE_MAX_CHARS) {
        line->data = p;
        line->len = k + 1;
        reader->start += k + 1;
        return 1;
      }
      // The LF would be character 500: it starts the next piece.
    }
    if (window == window_max) {
      line->data = p;
      line->len = LINE_MAX_CHARS;
      reader->start += LINE_MAX_CHARS;
      return 1;
    }
    if (reader->eof) {
      if (avail == 0) return 0;
      line->data = p;
      line->len = avail;
      reader->start = reader->end;
      return 1;
    }
    if (refill(reader) < 0) return -1;
  }
}

int next_lines(LineReader* reader, TextLine* lines, std::size_t max,
               std::size_t* count) {
  // A line whose break is among its first LINE_MAX_CHARS characters on disk
  // is one piece, whether or not a CR comes before the LF.
  constexpr std::size_t whole_max = LINE_MAX_CHARS;
  std::size_t n = 0;
  std::size_t pos = reader->start;  // where the next piece starts
  std::size_t scan = pos;
  while (n < max && scan < reader->end) {
    std::uint64_t mask =
        byte_mask(reader->buf + scan, '\n') & low_bytes(reader->end - scan);
    while (mask != 0 && n < max) {
      std::size_t lf = scan + static_cast<std::size_t>(std::countr_zero(mask));
      mask &= mask - 1;
      if (lf - pos + 1 > whole_max) goto done;
      char* p = reader->buf + pos;
      std::size_t len = lf - pos + 1;
      if (len > 1 && p[len - 2] == '\r') {
        p[len - 2] = '\n';  // CR LF reads as one LF
        len--;
      }
      lines[n].data = p;
      lines[n].len = len;
      look_for_marker(reader, lines[n]);
      n++;
      pos = lf + 1;
    }
    if (mask != 0) break;
    scan += 64;
    if (scan - pos > whole_max) break;
  }
done:
  reader->start = pos;
  if (n > 0) {
    *count = n;
    return 1;
  }
  // A long line, the end of the data read so far, or of the file.
  int got = next_line(reader, &lines[0]);
  *count = got > 0 ? 1 : 0;
  return got;
}

bool is_counted_line(const TextLine& line) {
  if (line.len < MIN_ENTRY_LINE) return false;
  char c = line.data[0];
  if ((c == '<' || c == '|' || c == '>') &&
      marker_kind(line.data, line.len) != MarkerKind::none)
    return false;
  // Asked of every piece: ten compares cost less than a library call.
  for (std::size_t i = 0; i < MIN_ENTRY_LINE; i++) {
    if (line.data[i] == '\0') return false;
  }
  return true;
}

bool ends_line(const TextLine& piece) {
  return piece.len < LINE_MAX_CHARS || piece.data[piece.len - 1] == '\n';
}

void copy_line(const TextLine& line, char (&dest)[LINE_BUF_SIZE]) {
  std::size_t n = line.len < LINE_MAX_CHARS ? line.len : LINE_MAX_CHARS;
  std::memcpy(dest, line.data, n);
  dest[n] = '\0';
}

std::size_t plain_piece_len(const char* line, std::size_t len) {
  return len >= 2 && line[len - 2] == '\r' ? len - 1 : len;
}

std::size_t copy_plain_line(const char* line, std::size_t len,
                            char (&dest)[LINE_BUF_SIZE]) {
  len = plain_piece_len(line, len);
  std::memcpy(dest, line, len);
  dest[len - 1] = '\n';
  dest[len] = '\0';
  return len;
}

// The two byte scans of the block searches: the baseline one, and one for
// processors with AVX2 (chosen at run time, see block_scans). any tells
// whether c is among the 64 bytes from p.
struct BaselineScan {
  static std::uint64_t mask(const char* p, char c) { return byte_mask(p, c); }
  static bool any(const char* p, char c) { return byte_mask(p, c) != 0; }
  static int bits(std::uint64_t m) { return bit_count(m); }
  // The NULs of many groups gathered up, to be asked about once.
  using Nuls = std::uint64_t;
  static void no_nuls(Nuls* seen) { *seen = 0; }
  static void add_nuls(Nuls* seen, const char* p) {
    *seen |= byte_mask(p, '\0');
  }
  static bool any_nul(const Nuls& seen) { return seen != 0; }
};

// What plain_prefix carries from one group of 64 bytes to the next.
struct PrefixState {
  std::uint64_t carry;     // the bytes of this group near a LF before it
  std::uint64_t empty;     // groups in a row without a LF
  std::int64_t lines;
  std::uint64_t bare;      // LFs without their CR
  std::uint64_t cr_carry;  // a CR as the last byte of the group before
};

// For each group of 64 bytes, with m the mask of its LFs: the bytes within
// MIN_ENTRY_LINE after a LF are m times NEAR_REACH (its bits 1 to
// MIN_ENTRY_LINE), whose high half carries into the next group; a LF among
// them ends a line too short to count. While no two LFs are that close the
// product is their plain union, and at the first close pair it still has
// that LF's bit. Six groups in a row without a LF lie in a line of 385
// bytes or more, which is left to the pieces: the system writes none
// longer than 157.
static_assert(MIN_ENTRY_LINE < 63, "a short line spans two groups at most");
constexpr std::uint64_t NEAR_REACH =
    (std::uint64_t{1} << (MIN_ENTRY_LINE + 1)) - 2;
constexpr std::uint64_t LONGEST_GAP = 6;

// Takes the group at g into the run, of which the bytes valid hold (all
// 64 when whole). Returns false, with nothing taken, when a line in it
// cannot be in the run. No branch depends on the data but the one result:
// whether a group holds a break is a coin toss.
template <typename Scan, bool check_crlf, bool whole>
[[gnu::always_inline]] inline bool plain_group(const char* g,
                                               std::uint64_t valid,
                                               PrefixState* state) {
  std::uint64_t m = Scan::mask(g, '\n');
  bool nul;
  if constexpr (whole) {
    nul = Scan::any(g, '\0');
  } else {
    m &= valid;
    nul = (Scan::mask(g, '\0') & valid) != 0;
  }
  auto product = static_cast<unsigned __int128>(m) * NEAR_REACH;
  std::uint64_t near = static_cast<std::uint64_t>(product) + state->carry;
  state->carry = static_cast<std::uint64_t>(product >> 64);
  state->empty = (state->empty + 1) & (0 - static_cast<std::uint64_t>(m == 0));
  std::uint64_t bad = (near & m) | static_cast<std::uint64_t>(nul) |
                      static_cast<std::uint64_t>(state->empty >= LONGEST_GAP);
  if (bad != 0) return false;
  if constexpr (check_crlf) {
    std::uint64_t cr = Scan::mask(g, '\r');
    state->bare |= m & ~((cr << 1) | state->cr_carry);
    state->cr_carry = cr >> 63;
  }
  state->lines += Scan::bits(m);
  return true;
}

// The longest run of plain lines that starts p[0, len), which ends in a
// LF, as far as whole groups of 64 bytes tell. Returns its length with
// *lines its number of lines, and with check_crlf *crlf whether each of
// its breaks is CR LF. p must be readable 63 bytes past len.
template <typename Scan, bool check_crlf>
[[gnu::always_inline]] inline std::size_t plain_prefix(const char* p,
                                                       std::size_t len,
                                                       std::int64_t* lines,
                                                       bool* crlf) {
  PrefixState state = {NEAR_REACH >> 1, 0, 0, 0, 0};  // a break just before p
  std::size_t base = 0;
  bool plain = true;
  for (; base + 64 <= len; base += 64) {
    plain = plain_group<Scan, check_crlf, true>(p + base, 0, &state);
    if (!plain) break;
  }
  if (plain && base < len) {
    plain = plain_group<Scan, check_crlf, false>(p + base, low_bytes(len - base),
                                                &state);
    if (plain) base = len;
  }
  std::size_t run = len;
  if (base < len) {
    // The run ends with the last break before this group.
    run = base;
    while (run > 0 && p[run - 1] != '\n') run--;
  }
  *lines = state.lines;
  if constexpr (check_crlf) *crlf = state.bare == 0;
  return run;
}

// Puts where each line that ends in the group at base ends, one past its
// break, at out[0...], with m the mask of the group's breaks; returns the
// place after them. Most groups of 64 bytes hold one or two breaks: two
// places are written for every group, whether or not it has them, and only
// groups with more take a branch.
template <typename Scan>
[[gnu::always_inline]] inline std::uint16_t* put_line_ends(std::uint16_t* out,
                                                           std::size_t base,
                                                           std::uint64_t m) {
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  auto first = static_cast<std::uint32_t>(base) + 1;
  std::uint16_t* next = out + Scan::bits(m);
  out[0] = static_cast<std::uint16_t>(
      first + static_cast<std::uint32_t>(std::countr_zero(m | top)));
  m &= m - 1;
  out[1] = static_cast<std::uint16_t>(
      first + static_cast<std::uint32_t>(std::countr_zero(m | top)));
  m &= m - 1;
  for (std::uint16_t* more = out + 2; m != 0; more++) {
    *more = static_cast<std::uint16_t>(
        first + static_cast<std::uint32_t>(std::countr_zero(m)));
    m &= m - 1;
  }
  return next;
}

// The places of the lines of p[0, len), which ends in a LF: at[0] = 0 and
// one past each break after it, for every break however close. Returns the
// number of lines, with *nul whether a NUL is among the bytes. Whether each
// line is plain is left to the caller, from the places: one pass over the
// bytes, and no check in it that depends on the groups before.
template <typename Scan>
[[gnu::always_inline]] inline std::uint32_t line_places(const char* p,
                                                        std::size_t len,
                                                        std::uint16_t* at,
                                                        bool* nul) {
  at[0] = 0;
  std::uint16_t* out = at + 1;
  typename Scan::Nuls seen;
  Scan::no_nuls(&seen);
  const std::size_t whole = len / 64 * 64;
  std::size_t base = 0;
  for (; base != whole; base += 64) {
    Scan::add_nuls(&seen, p + base);
    out = put_line_ends<Scan>(out, base, Scan::mask(p + base, '\n'));
  }
  bool zero = Scan::any_nul(seen);
  if (base < len) {
    std::uint64_t valid = low_bytes(len - base);
    zero |= (Scan::mask(p + base, '\0') & valid) != 0;
    out = put_line_ends<Scan>(out, base, Scan::mask(p + base, '\n') & valid);
  }
  *nul = zero;
  return static_cast<std::uint32_t>(out - (at + 1));
}

// How far plain_line_near looks on either side of a place.
constexpr std::size_t NEAR_SPAN = 128;

using Wide = unsigned __int128;

// The mask of c among the 128 bytes from p, as Scan finds them.
template <typename Scan>
[[gnu::always_inline]] inline Wide wide_mask(const char* p, char c) {
  return static_cast<Wide>(Scan::mask(p + 64, c)) << 64 | Scan::mask(p, c);
}

// The highest and the lowest bit set of m, which is not 0.
[[gnu::always_inline]] inline std::size_t highest_bit(Wide m) {
  auto top = static_cast<std::uint64_t>(m >> 64);
  auto bottom = static_cast<std::uint64_t>(m);
  return top != 0 ? 127 - static_cast<std::size_t>(std::countl_zero(top))
                  : 63 - static_cast<std::size_t>(std::countl_zero(bottom));
}
[[gnu::always_inline]] inline std::size_t lowest_bit(Wide m) {
  auto top = static_cast<std::uint64_t>(m >> 64);
  auto bottom = static_cast<std::uint64_t>(m);
  return bottom != 0 ? static_cast<std::size_t>(std::countr_zero(bottom))
                     : 64 + static_cast<std::size_t>(std::countr_zero(top));
}

// plain_line_around for a line that lies within NEAR_SPAN bytes on either
// side of offset, which p[offset - NEAR_SPAN, offset + NEAR_SPAN + 63)
// holds: sets *start and *len (0: not plain) and returns 1, or returns 0
// when the line reaches further. A search's hits come one by one, each in
// a line of its own: nothing here branches on where the breaks lie.
template <typename Scan>
[[gnu::always_inline]] inline int plain_line_near(const char* p,
                                                  std::size_t offset,
                                                  std::size_t* start,
                                                  std::size_t* len) {
  const char* back = p + offset - NEAR_SPAN;  // bit i: back[i]
  const char* ahead = p + offset;             // bit i: ahead[i]
  Wide lf_back = wide_mask<Scan>(back, '\n');
  Wide lf_ahead = wide_mask<Scan>(ahead, '\n');
  if (lf_back == 0 || lf_ahead == 0) return 0;
  std::size_t first = highest_bit(lf_back) + 1;  // in back
  std::size_t last = lowest_bit(lf_ahead);       // in ahead
  *start = offset - NEAR_SPAN + first;
  std::size_t n = NEAR_SPAN - first + last + 1;
  // The line's bytes are back[first, NEAR_SPAN) and ahead[0, last].
  Wide nul = (wide_mask<Scan>(back, '\0') >> (first - 1) >> 1) |
             (wide_mask<Scan>(ahead, '\0') << (NEAR_SPAN - 1 - last));
  bool plain = n >= MIN_ENTRY_LINE + 1 && n <= LINE_MAX_CHARS && nul == 0;
  *len = plain ? n : 0;
  return 1;
}

using LineNear = int (*)(const char*, std::size_t, std::size_t*, std::size_t*);
using PlainPrefix = std::size_t (*)(const char*, std::size_t, std::int64_t*,
                                    bool*);
using LinePlaces = std::uint32_t (*)(const char*, std::size_t, std::uint16_t*,
                                     bool*);

// The block searches for one kind of scan.
struct BlockScans {
  PlainPrefix prefix;
  PlainPrefix prefix_crlf;
  LinePlaces places;
  LineNear near;
};

static std::size_t prefix_baseline(const char* p, std::size_t len,
                                   std::int64_t* lines, bool* crlf) {
  return plain_prefix<BaselineScan, false>(p, len, lines, crlf);
}

static std::size_t prefix_crlf_baseline(const char* p, std::size_t len,
                                        std::int64_t* lines, bool* crlf) {
  return plain_prefix<BaselineScan, true>(p, len, lines, crlf);
}

static std::uint32_t places_baseline(const char* p, std::size_t len,
                                     std::uint16_t* at, bool* nul) {
  return line_places<BaselineScan>(p, len, at, nul);
}

static int near_baseline(const char* p, std::size_t offset, std::size_t* start,
                         std::size_t* len) {
  return plain_line_near<BaselineScan>(p, offset, start, len);
}

static constexpr BlockScans BASELINE_SCANS = {
    prefix_baseline, prefix_crlf_baseline, places_baseline, near_baseline};

#if defined(__x86_64__) && defined(__GNUC__)
struct Avx2Scan {
  [[gnu::target("avx2")]] static std::uint64_t mask(const char* p, char c) {
    const __m256i want = _mm256_set1_epi8(c);
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    auto l = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, want)));
    auto h = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, want)));
    return l | static_cast<std::uint64_t>(h) << 32;
  }
  [[gnu::target("avx2")]] static bool any(const char* p, char c) {
    const __m256i want = _mm256_set1_epi8(c);
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i either = _mm256_or_si256(_mm256_cmpeq_epi8(lo, want),
                                     _mm256_cmpeq_epi8(hi, want));
    return !_mm256_testz_si256(either, either);
  }
  [[gnu::target("popcnt")]] static int bits(std::uint64_t m) {
    return std::popcount(m);
  }
  // The least byte of each lane so far: a NUL was seen when one is 0.
  using Nuls = __m256i;
  [[gnu::target("avx2")]] static void no_nuls(Nuls* seen) {
    *seen = _mm256_set1_epi8(-1);
  }
  [[gnu::target("avx2")]] static void add_nuls(Nuls* seen, const char* p) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    *seen = _mm256_min_epu8(*seen, _mm256_min_epu8(lo, hi));
  }
  [[gnu::target("avx2")]] static bool any_nul(const Nuls& seen) {
    __m256i zero = _mm256_cmpeq_epi8(seen, _mm256_setzero_si256());
    return !_mm256_testz_si256(zero, zero);
  }
};

#define JOTLOG_AVX2 gnu::target("avx2,popcnt,bmi,bmi2")

[[JOTLOG_AVX2]] static std::size_t prefix_avx2(const char* p, std::size_t len,
                                               std::int64_t* lines,
                                               bool* crlf) {
  return plain_prefix<Avx2Scan, false>(p, len, lines, crlf);
}

[[JOTLOG_AVX2]] static std::size_t prefix_crlf_avx2(const char* p,
                                                    std::size_t len,
                                                    std::int64_t* lines,
                                                    bool* crlf) {
  return plain_prefix<Avx2Scan, true>(p, len, lines, crlf);
}

[[JOTLOG_AVX2]] static std::uint32_t places_avx2(const char* p,
                                                std::size_t len,
                                                std::uint16_t* at, bool* nul) {
  return line_places<Avx2Scan>(p, len, at, nul);
}

[[JOTLOG_AVX2]] static int near_avx2(const char* p, std::size_t offset,
                                    std::size_t* start, std::size_t* len) {
  return plain_line_near<Avx2Scan>(p, offset, start, len);
}

static BlockScans pick_scans() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return BASELINE_SCANS;
  bool popcnt = (c >> 23) & 1, osxsave = (c >> 27) & 1;
  if (!popcnt || !osxsave || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
    return BASELINE_SCANS;
  bool avx2 = (b >> 5) & 1, bmi = (b >> 3) & 1, bmi2 = (b >> 8) & 1;
  unsigned xcr0_lo, xcr0_hi;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  bool ymm_saved = (xcr0_lo & 6) == 6;
  if (!avx2 || !bmi || !bmi2 || !ymm_saved) return BASELINE_SCANS;
  return {prefix_avx2, prefix_crlf_avx2, places_avx2, near_avx2};
}
#else
static BlockScans pick_scans() { return BASELINE_SCANS; }
#endif

// Asked when a block is first searched, not at start-up. (A plain flag, not
// a function-local static: its guard would need the C++ runtime.)
static const BlockScans& block_scans() {
  static BlockScans scans;
  static bool picked = false;
  if (!picked) {
    scans = pick_scans();
    picked = true;
  }
  return scans;
}

bool wide_scans() { return block_scans().places != BASELINE_SCANS.places; }

#if defined(__x86_64__) && defined(__GNUC__)
// Whether the processor has AVX-512BW and the system keeps its registers.
static bool has_avx512bw() {
  unsigned a, b, c, d;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  bool f = (b >> 16) & 1, bw = (b >> 30) & 1;
  unsigned xcr0_lo, xcr0_hi;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  return f && bw && (xcr0_lo & 0xE6) == 0xE6;
}

bool widest_scans() {
  static int known = -1;
  if (known < 0) known = wide_scans() && has_avx512bw();
  return known == 1;
}
#else
bool widest_scans() { return false; }
#endif

// The last LF in p[0, len), or nullptr.
static const char* last_break(const char* p, std::size_t len) {
  while (len > 0) {
    if (p[--len] == '\n') return p + len;
  }
  return nullptr;
}

int peek_plain_run(LineReader* reader, PlainRun* run, bool check_crlf) {
  const char* from = reader->buf + reader->start;
  // A run small enough to stay in the first-level cache while its caller
  // goes over it again.
  std::size_t avail = reader->end - reader->start;
  const char* lf = last_break(from, avail < RUN_MAX ? avail : RUN_MAX);
  if (lf == nullptr && avail > RUN_MAX) lf = last_break(from, avail);
  if (lf == nullptr) return 0;
  std::size_t len = static_cast<std::size_t>(lf - from) + 1;
  // A marker line is left to the pieces, which count it not.
  len = marker_free_len(from, len);
  if (len == 0) return 0;
  const BlockScans& scans = block_scans();
  std::int64_t lines = 0;
  bool crlf = false;
  len = check_crlf ? scans.prefix_crlf(from, len, &lines, &crlf)
                   : scans.prefix(from, len, &lines, nullptr);
  if (len == 0) return 0;
  *run = {from, len, lines, crlf};
  return 1;
}

// How many of the lines whose places at holds are plain, from the first
// on: each of 11 to LINE_MAX_CHARS bytes, and none of them holding the
// NUL at nul (nullptr: none).
static std::uint32_t plain_line_count(const char* data,
                                      const std::uint16_t* at,
                                      std::uint32_t lines, const char* nul) {
  constexpr unsigned shortest = MIN_ENTRY_LINE + 1;
  // Summed up without a branch, and looked into only when one is not.
  unsigned odd = 0;
  for (std::uint32_t i = 0; i < lines; i++) {
    auto len = static_cast<std::uint16_t>(at[i + 1] - at[i] - shortest);
    odd |= len > LINE_MAX_CHARS - shortest;
  }
  std::uint32_t plain = 0;
  if (odd == 0) {
    plain = lines;
  } else {
    while (static_cast<std::uint16_t>(at[plain + 1] - at[plain] - shortest) <=
           LINE_MAX_CHARS - shortest)
      plain++;
  }
  if (nul != nullptr) {
    auto before = static_cast<std::size_t>(nul - data);
    std::uint32_t clean = 0;
    while (clean < plain && at[clean + 1] <= before) clean++;
    plain = clean;
  }
  return plain;
}

int peek_plain_lines(LineReader* reader, PlainLines* lines) {
  const char* from = reader->buf + reader->start;
  std::size_t avail = reader->end - reader->start;
  const char* lf = last_break(from, avail < RUN_MAX ? avail : RUN_MAX);
  if (lf == nullptr) return 0;
  std::size_t len = static_cast<std::size_t>(lf - from) + 1;
  len = marker_free_len(from, len);
  if (len == 0) return 0;
  bool nul = false;
  std::uint32_t found = block_scans().places(from, len, lines->at, &nul);
  const char* zero =
      nul ? static_cast<const char*>(std::memchr(from, '\0', len)) : nullptr;
  std::uint32_t plain = plain_line_count(from, lines->at, found, zero);
  if (plain == 0) return 0;
  lines->run = {from, lines->at[plain], plain, false};
  return 1;
}

std::size_t plain_line_at(const PlainLines& lines, std::size_t from,
                          std::size_t offset) {
#if defined(__SSE2__)
  // Eight line ends at a time, without a branch on how many lie before
  // offset: the first past it ends the line. Places fit a signed 16-bit
  // lane, and the run's last place lies past every offset in it, so the
  // ends looked at after it are never taken (and lie in the array: a run
  // of lines of 11 bytes or more has far fewer than it holds).
  static_assert(RUN_MAX + 64 < 0x8000);
  const __m128i limit = _mm_set1_epi16(static_cast<short>(offset));
  for (;; from += 8) {
    __m128i ends =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines.at + from + 1));
    auto past = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi16(ends, limit)));
    if (past != 0) return from + static_cast<std::size_t>(std::countr_zero(past)) / 2;
  }
#else
  while (lines.at[from + 1] <= offset) from++;
  return from;
#endif
}

int peek_whole_lines(LineReader* reader, WholeLines* block) {
  const char* from = reader->buf + reader->start;
  const char* lf = last_break(from, reader->end - reader->start);
  if (lf == nullptr) return 0;
  std::size_t len = static_cast<std::size_t>(lf - from) + 1;
  len = marker_free_len(from, len);
  if (len == 0) return 0;
  *block = {from, len};
  return 1;
}

void skip_whole_lines(LineReader* reader, std::size_t len) {
  reader->start += len;
}

// Where the line that holds p[offset] starts: one past the last LF before
// it, or 0. p[0, offset) is readable, and p[0, 64) whatever offset is.
static std::size_t line_start_at(const char* p, std::size_t offset) {
  std::size_t end = offset;
  for (; end >= 64; end -= 64) {
    std::uint64_t m = byte_mask(p + end - 64, '\n');
    if (m != 0) return end - static_cast<std::size_t>(std::countl_zero(m));
  }
  std::uint64_t m = byte_mask(p, '\n') & low_bytes(end);
  return m != 0 ? 64 - static_cast<std::size_t>(std::countl_zero(m)) : 0;
}

// plain_line_around one group at a time, for any place in the block.
static std::size_t plain_line_scanned(const WholeLines& block,
                                      std::size_t offset, std::size_t* start) {
  std::size_t from = line_start_at(block.data, offset);
  *start = from;
  // The block ends in a LF, so one ends the line within it.
  std::size_t len = find_break(block.data + offset, block.len - offset) +
                    offset - from + 1;
  if (len < MIN_ENTRY_LINE + 1 || len > LINE_MAX_CHARS) return 0;
  for (std::size_t i = 0; i < len; i += 64) {
    if ((byte_mask(block.data + from + i, '\0') & low_bytes(len - i)) != 0)
      return 0;
  }
  return len;
}

std::size_t plain_line_around(const WholeLines& block, std::size_t offset,
                              std::size_t* start) {
  std::size_t len = 0;
  if (offset >= NEAR_SPAN && offset + SCAN_SLACK <= block.len &&
      block_scans().near(block.data, offset, start, &len))
    return len;
  return plain_line_scanned(block, offset, start);
}

void skip_plain_run(LineReader* reader, const PlainRun& run) {
  reader->start += run.len;
}

int count_lines(LineReader* reader, std::int64_t* count) {
  for (;;) {
    PlainRun run;
    if (peek_plain_run(reader, &run, false)) {
      *count += run.lines;
      skip_plain_run(reader, run);
      continue;
    }
    TextLine pieces[64];
    std::size_t n = 0;
    int got = next_lines(reader, pieces, 64, &n);
    if (got <= 0) return got == 0 ? 1 : 0;
    for (std::size_t i = 0; i < n; i++) *count += is_counted_line(pieces[i]);
  }
}

long long line_reader_offset(const LineReader* reader) {
  long long pos = reader->held != nullptr
                      ? static_cast<long long>(reader->held_pos)
                      : seek_file(reader->fd, 0, SEEK_CUR);
  if (pos < 0) return -1;
  return pos - static_cast<long long>(reader->end - reader->start);
}

int line_reader_seek(LineReader* reader, long long offset) {
  if (reader->held != nullptr) {
    if (offset < 0 || static_cast<std::size_t>(offset) > reader->held_len)
      return 0;
    line_reader_init_held(reader, reader->held, reader->held_len);
    reader->held_pos = static_cast<std::size_t>(offset);
    return 1;
  }
  if (seek_file(reader->fd, offset, SEEK_SET) != offset) return 0;
  line_reader_init(reader, reader->fd);
  return 1;
}

