#include "text_search.h"

#include <bit>
#include <cstdint>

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

// A byte to look for many at a time: v may be it when (v | bits) == want.
// With fold, a letter is looked for with bit 0x20 set, which lets a few
// other bytes through, such as '@' for '`'; the full compare sorts them out.
struct ProbeBytes {
  char want;
  char bits;
};

static ProbeBytes probe_of(char c, bool fold) {
  char lower = fold_letter(c);
  bool letter = fold && lower >= 'a' && lower <= 'z';
  return {letter ? lower : c, letter ? '\x20' : '\0'};
}

// The places from i among the first `starts` where the needle's first and
// last byte fit, as a mask of lanes, checked in full one by one. Returns
// the match, or nullptr.
static const char* check_places(const char* data, std::size_t i,
                                std::uint32_t mask, const char* needle,
                                std::size_t needle_len, bool fold) {
  while (mask != 0) {
    std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
    if (same_at(data + at, needle, needle_len, fold)) return data + at;
    mask &= mask - 1;
  }
  return nullptr;
}

const char* find_text_baseline(const char* data, std::size_t len,
                               const char* needle, std::size_t needle_len,
                               bool fold) {
  if (needle_len == 0) return data;
  if (needle_len > len) return nullptr;
  std::size_t starts = len - needle_len + 1;  // places the needle may begin
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen places at a time: a place survives when its first and its last
  // byte fit; only those are compared in full. The last round masks off
  // the places past the end, having read up to 15 bytes beyond it.
  const std::size_t last = needle_len - 1;
  ProbeBytes first = probe_of(needle[0], fold), final = probe_of(needle[last], fold);
  const __m128i first_want = _mm_set1_epi8(first.want);
  const __m128i first_bits = _mm_set1_epi8(first.bits);
  const __m128i last_want = _mm_set1_epi8(final.want);
  const __m128i last_bits = _mm_set1_epi8(final.bits);
  for (; i < starts; i += 16) {
    __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i tail =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + last));
    __m128i both = _mm_and_si128(
        _mm_cmpeq_epi8(_mm_or_si128(head, first_bits), first_want),
        _mm_cmpeq_epi8(_mm_or_si128(tail, last_bits), last_want));
    auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(both));
    if (starts - i < 16) mask &= (1u << (starts - i)) - 1;
    const char* hit = check_places(data, i, mask, needle, needle_len, fold);
    if (hit != nullptr) return hit;
  }
#else
  for (; i < starts; i++) {
    if (same_at(data + i, needle, needle_len, fold)) return data + i;
  }
#endif
  return nullptr;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, 32 places at a time, reading up to 31 bytes past the end.
[[gnu::target("avx2,bmi")]] static const char* find_text_avx2(
    const char* data, std::size_t len, const char* needle,
    std::size_t needle_len, bool fold) {
  if (needle_len == 0) return data;
  if (needle_len > len) return nullptr;
  std::size_t starts = len - needle_len + 1;
  const std::size_t last = needle_len - 1;
  ProbeBytes first = probe_of(needle[0], fold), final = probe_of(needle[last], fold);
  const __m256i first_want = _mm256_set1_epi8(first.want);
  const __m256i first_bits = _mm256_set1_epi8(first.bits);
  const __m256i last_want = _mm256_set1_epi8(final.want);
  const __m256i last_bits = _mm256_set1_epi8(final.bits);
  for (std::size_t i = 0; i < starts; i += 32) {
    __m256i head =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    __m256i tail =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + last));
    __m256i both = _mm256_and_si256(
        _mm256_cmpeq_epi8(_mm256_or_si256(head, first_bits), first_want),
        _mm256_cmpeq_epi8(_mm256_or_si256(tail, last_bits), last_want));
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(both));
    if (mask == 0) continue;
    if (starts - i < 32) mask &= (1u << (starts - i)) - 1;
    const char* hit = check_places(data, i, mask, needle, needle_len, fold);
    if (hit != nullptr) return hit;
  }
  return nullptr;
}
#endif

const char* find_text(const char* data, std::size_t len, const char* needle,
                      std::size_t needle_len, bool fold) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide_scans())
    return find_text_avx2(data, len, needle, needle_len, fold);
#endif
  return find_text_baseline(data, len, needle, needle_len, fold);
}
