#include "text_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "line_engine.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

static bool same_at(const char* at, const char* needle, std::size_t n,
                    bool fold) {
  for (std::size_t i = 0; i < n; i++) {
    char a = at[i], b = needle[i];
    if (fold ? fold_letter(a) != fold_letter(b) : a != b) return false;
  }
  return true;
}

// With fold, a letter is looked for with bit 0x20 set: (v | 0x20) is its
// lower-case form exactly when v is the letter in either case. Any other
// byte is looked for as it is.
static void probe_of(char c, bool fold, char* want, char* bits) {
  char lower = fold_letter(c);
  bool letter = fold && lower >= 'a' && lower <= 'z';
  *want = letter ? lower : c;
  *bits = letter ? '\x20' : '\0';
}

void prepare_needle(TextNeedle* needle, const char* text, std::size_t len,
                    bool fold) {
  needle->text = text;
  needle->len = len;
  needle->fold = fold;
  if (len > 0) {
    probe_of(text[0], fold, &needle->first_want, &needle->first_bits);
    probe_of(text[len - 1], fold, &needle->last_want, &needle->last_bits);
  }
  needle->middle = len / 2;
  if (len > 0)
    probe_of(text[needle->middle], fold, &needle->middle_want, &needle->middle_bits);
  std::memset(needle->head_want, 0, NEEDLE_HEAD);
  std::memset(needle->head_bits, 0, NEEDLE_HEAD);
  std::size_t head = len < NEEDLE_HEAD ? len : NEEDLE_HEAD;
  for (std::size_t i = 0; i < head; i++)
    probe_of(text[i], fold, &needle->head_want[i], &needle->head_bits[i]);
  static_assert(NEEDLE_HEAD == 32);
  needle->head_mask =
      head == NEEDLE_HEAD ? ~std::uint32_t{0} : (std::uint32_t{1} << head) - 1;
  needle->near_break = 0;
}

void skip_near_breaks(TextNeedle* needle, std::size_t columns) {
  needle->near_break = columns < NEEDLE_HEAD ? columns : NEEDLE_HEAD;
}

// Whether a LF lies among the `near` bytes before at, within data: byte
// by byte, and with Lanes the bytes before at as one group where data
// holds them.
static bool break_near(const char* data, const char* at, std::size_t near) {
  for (std::size_t k = 1; k <= near && k <= static_cast<std::size_t>(at - data); k++) {
    if (at[-static_cast<std::ptrdiff_t>(k)] == '\n') return true;
  }
  return false;
}

template <typename Lanes>
[[gnu::always_inline]] inline bool break_before(const char* data,
                                                const char* at,
                                                std::size_t near) {
  if (static_cast<std::size_t>(at - data) < NEEDLE_HEAD)
    return break_near(data, at, near);
  // Bit j of the mask stands for the byte NEEDLE_HEAD - j before at.
  return Lanes::breaks_in_head(at - NEEDLE_HEAD) >> (NEEDLE_HEAD - near) != 0;
}

// Whether the needle stands at `at`: its head compared at once, a longer
// one's rest byte by byte.
template <typename Lanes>
[[gnu::always_inline]] inline bool needle_at(const char* at,
                                             const TextNeedle& needle) {
  if ((Lanes::head_fit(at, needle) & needle.head_mask) != needle.head_mask)
    return false;
  return needle.len <= NEEDLE_HEAD ||
         same_at(at + NEEDLE_HEAD, needle.text + NEEDLE_HEAD,
                 needle.len - NEEDLE_HEAD, needle.fold);
}

#if defined(__SSE2__)
// The places among width from p where both the needle's first byte (at p)
// and its last (at p + last) fit, as a mask: 16 with SSE2 (every x86-64),
// 32 with AVX2; pair_fit the same for twice as many. head_fit: the mask of
// the needle's first 32 bytes that fit those from p.
struct Sse2Lanes {
  static constexpr std::size_t width = 16;
  static __m128i fit(const char* p, char want, char bits) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(bits)),
                          _mm_set1_epi8(want));
  }
  static std::uint32_t ends_fit(const char* p, std::size_t last,
                                const TextNeedle& n) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(fit(p, n.first_want, n.first_bits),
                      fit(p + last, n.last_want, n.last_bits))));
  }
  // ends_fit for the places of two widths from p, tested as one.
  static std::uint64_t pair_fit(const char* p, std::size_t last,
                                const TextNeedle& n) {
    __m128i a = _mm_and_si128(fit(p, n.first_want, n.first_bits),
                              fit(p + last, n.last_want, n.last_bits));
    __m128i b = _mm_and_si128(fit(p + 16, n.first_want, n.first_bits),
                              fit(p + 16 + last, n.last_want, n.last_bits));
    auto both = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(a, b)));
    if (both == 0) return 0;
    return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16;
  }
  static std::uint32_t half_fit(const char* p, const char* want,
                                const char* bits) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits));
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(want));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, b), w)));
  }
  static std::uint32_t head_fit(const char* p, const TextNeedle& n) {
    return half_fit(p, n.head_want, n.head_bits) |
           half_fit(p + 16, n.head_want + 16, n.head_bits + 16) << 16;
  }
  static std::uint32_t breaks_in_head(const char* p) {
    const __m128i lf = _mm_set1_epi8('\n');
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, lf))) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, lf)))
               << 16;
  }
};

// Width places at a time: a place survives when its first and its last
// byte fit; only those are compared in full. The last round masks off the
// places past the end, having read up to width - 1 bytes beyond it (and
// a compare up to NEEDLE_HEAD - 1).
template <typename Lanes>
[[gnu::always_inline]] inline const char* find_wide(const char* data,
                                                    std::size_t len,
                                                    const TextNeedle& needle) {
  if (needle.len == 0) return data;
  if (needle.len > len) return nullptr;
  std::size_t starts = len - needle.len + 1;  // places the needle may begin
  const std::size_t last = needle.len - 1;
  std::size_t i = 0;
  // Two widths a round while both are among the places: one test for most.
  for (; i + 2 * Lanes::width <= starts; i += 2 * Lanes::width) {
    for (std::uint64_t mask = Lanes::pair_fit(data + i, last, needle);
         mask != 0; mask &= mask - 1) {
      const char* at = data + i + static_cast<std::size_t>(std::countr_zero(mask));
      if (needle_at<Lanes>(at, needle) &&
          (needle.near_break == 0 ||
           !break_before<Lanes>(data, at, needle.near_break)))
        return at;
    }
  }
  for (; i < starts; i += Lanes::width) {
    std::uint32_t mask = Lanes::ends_fit(data + i, last, needle);
    if (mask == 0) continue;
    if (starts - i < Lanes::width) mask &= (1u << (starts - i)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      const char* at = data + i + static_cast<std::size_t>(std::countr_zero(mask));
      if (needle_at<Lanes>(at, needle) &&
          (needle.near_break == 0 ||
           !break_before<Lanes>(data, at, needle.near_break)))
        return at;
    }
  }
  return nullptr;
}

// find_wide for several needles at once: a place survives when the first
// and last byte of any fit. Needles are at most NEEDLE_HEAD bytes, so the
// reads past the end stay within 63 bytes.
template <typename Lanes>
[[gnu::always_inline]] inline const char* find_any_wide(
    const char* data, std::size_t len, const TextNeedle* needles, int count) {
  std::size_t shortest = needles[0].len;
  for (int k = 1; k < count; k++)
    if (needles[k].len < shortest) shortest = needles[k].len;
  if (shortest == 0) return data;
  if (shortest > len) return nullptr;
  std::size_t starts = len - shortest + 1;
  for (std::size_t i = 0; i < starts; i += Lanes::width) {
    std::uint32_t mask = 0;
    for (int k = 0; k < count; k++)
      mask |= Lanes::ends_fit(data + i, needles[k].len - 1, needles[k]);
    if (mask == 0) continue;
    if (starts - i < Lanes::width) mask &= (1u << (starts - i)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      const char* at = data + i + static_cast<std::size_t>(std::countr_zero(mask));
      for (int k = 0; k < count; k++) {
        const TextNeedle& needle = needles[k];
        if (static_cast<std::size_t>(data + len - at) >= needle.len &&
            needle_at<Lanes>(at, needle) &&
            (needle.near_break == 0 ||
             !break_before<Lanes>(data, at, needle.near_break)))
          return at;
      }
    }
  }
  return nullptr;
}
#endif

const char* find_needle_baseline(const char* data, std::size_t len,
                                 const TextNeedle& needle) {
#if defined(__SSE2__)
  return find_wide<Sse2Lanes>(data, len, needle);
#else
  for (std::size_t i = 0; i + needle.len <= len; i++) {
    if (same_at(data + i, needle.text, needle.len, needle.fold) &&
        !break_near(data, data + i, needle.near_break))
      return data + i;
  }
  return nullptr;
#endif
}

std::size_t find_in_column(const PlainLines& lines, std::size_t from,
                           std::size_t column, std::size_t width,
                           const TextNeedle& needle, std::size_t* where) {
  auto count = static_cast<std::size_t>(lines.run.lines);
  if (needle.len == 0 || needle.len > width) return count;
  std::size_t places = width - needle.len + 1;
  const std::size_t last = needle.len - 1;
  for (std::size_t i = from; i < count; i++) {
    const char* window = lines.run.data + lines.at[i] + column;
#if defined(__SSE2__)
    // The places whose first and last bytes fit, as in the run's search;
    // the window and its last byte lie in the reader's buffer.
    std::uint32_t mask = Sse2Lanes::ends_fit(window, last, needle) &
                         ((std::uint32_t{1} << places) - 1);
    for (; mask != 0; mask &= mask - 1) {
      auto at = static_cast<std::size_t>(std::countr_zero(mask));
      if (needle_at<Sse2Lanes>(window + at, needle)) {
        *where = column + at;
        return i;
      }
    }
#else
    for (std::size_t at = 0; at < places; at++) {
      if (same_at(window + at, needle.text, needle.len, needle.fold)) {
        *where = column + at;
        return i;
      }
    }
#endif
  }
  return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
struct Avx2Lanes {
  static constexpr std::size_t width = 32;
  [[gnu::target("avx2")]] static __m256i fit(const char* p, char want,
                                             char bits) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(bits)),
                             _mm256_set1_epi8(want));
  }
  [[gnu::target("avx2")]] static std::uint32_t ends_fit(const char* p,
                                                        std::size_t last,
                                                        const TextNeedle& n) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(fit(p, n.first_want, n.first_bits),
                         fit(p + last, n.last_want, n.last_bits))));
  }
  [[gnu::target("avx2")]] static std::uint64_t pair_fit(const char* p,
                                                        std::size_t last,
                                                        const TextNeedle& n) {
    __m256i a = _mm256_and_si256(fit(p, n.first_want, n.first_bits),
                                 fit(p + last, n.last_want, n.last_bits));
    __m256i b = _mm256_and_si256(fit(p + 32, n.first_want, n.first_bits),
                                 fit(p + 32 + last, n.last_want, n.last_bits));
    __m256i both = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(both, both)) return 0;
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
           static_cast<std::uint64_t>(
               static_cast<std::uint32_t>(_mm256_movemask_epi8(b)))
               << 32;
  }
  [[gnu::target("avx2")]] static std::uint32_t head_fit(const char* p,
                                                        const TextNeedle& n) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n.head_bits));
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n.head_want));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, b), w)));
  }
  [[gnu::target("avx2")]] static std::uint32_t breaks_in_head(const char* p) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
  }
};

// Avx2Lanes with the pair of widths tested as one 64-byte vector, its
// places a mask at once, where the processor has AVX-512BW.
struct Avx512Lanes : Avx2Lanes {
  [[gnu::target("avx2,avx512f,avx512bw")]] static std::uint64_t pair_fit(
      const char* p, std::size_t last, const TextNeedle& n) {
    __m512i a = _mm512_loadu_si512(p);
    __m512i b = _mm512_loadu_si512(p + last);
    __m512i c = _mm512_loadu_si512(p + n.middle);
    __mmask64 first = _mm512_cmpeq_epi8_mask(
        _mm512_or_si512(a, _mm512_set1_epi8(n.first_bits)),
        _mm512_set1_epi8(n.first_want));
    __mmask64 ends = _mm512_mask_cmpeq_epi8_mask(
        first, _mm512_or_si512(b, _mm512_set1_epi8(n.last_bits)),
        _mm512_set1_epi8(n.last_want));
    return _mm512_mask_cmpeq_epi8_mask(
        ends, _mm512_or_si512(c, _mm512_set1_epi8(n.middle_bits)),
        _mm512_set1_epi8(n.middle_want));
  }
};

[[gnu::target("avx2,avx512f,avx512bw,bmi")]] static const char*
find_needle_avx512(const char* data, std::size_t len, const TextNeedle& needle) {
  return find_wide<Avx512Lanes>(data, len, needle);
}

[[gnu::target("avx2,bmi")]] static const char* find_any_needle_avx2(
    const char* data, std::size_t len, const TextNeedle* needles, int count) {
  return find_any_wide<Avx2Lanes>(data, len, needles, count);
}

[[gnu::target("avx2,bmi")]] static const char* find_needle_avx2(
    const char* data, std::size_t len, const TextNeedle& needle) {
  return find_wide<Avx2Lanes>(data, len, needle);
}
#endif

const char* find_needle(const char* data, std::size_t len,
                        const TextNeedle& needle) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (widest_scans()) return find_needle_avx512(data, len, needle);
  if (wide_scans()) return find_needle_avx2(data, len, needle);
#endif
  return find_needle_baseline(data, len, needle);
}

int needle_searches(NeedleSearch (&each)[3]) {
  int n = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (widest_scans()) each[n++] = find_needle_avx512;
  if (wide_scans()) each[n++] = find_needle_avx2;
#endif
  each[n++] = find_needle_baseline;
  return n;
}

const char* find_any_needle(const char* data, std::size_t len,
                            const TextNeedle* needles, int count) {
  if (count == 1) return find_needle(data, len, needles[0]);
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide_scans()) return find_any_needle_avx2(data, len, needles, count);
#endif
#if defined(__SSE2__)
  return find_any_wide<Sse2Lanes>(data, len, needles, count);
#else
  const char* first = nullptr;
  for (int k = 0; k < count; k++) {
    const char* at = find_needle_baseline(data, len, needles[k]);
    if (at != nullptr && (first == nullptr || at < first)) first = at;
  }
  return first;
#endif
}

const char* find_text(const char* data, std::size_t len, const char* needle,
                      std::size_t needle_len, bool fold) {
  TextNeedle prepared;
  prepare_needle(&prepared, needle, needle_len, fold);
  return find_needle(data, len, prepared);
}

// The rarity of one byte as find_needle meets it, folded.
static int byte_rarity(char c) {
  // Letters from the most to the least frequent in English text.
  static const char by_frequency[] = "etaoinshrdlcumwfgypbvkjxqz";
  if (c == ' ') return -10;
  const char* at = std::strchr(by_frequency, fold_letter(c));
  if (c != '\0' && at != nullptr) return static_cast<int>(at - by_frequency);
  return 20;  // digits, signs and the bytes of other letters
}

int needle_rarity(const char* text, std::size_t len) {
  if (len == 0) return -100;
  int longer = len > 8 ? 8 : static_cast<int>(len);
  return 4 * (byte_rarity(text[0]) + byte_rarity(text[len - 1])) + longer;
}
