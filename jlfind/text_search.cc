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

#if defined(__SSE2__)
// The places among width from p whose byte fits probe, as a mask: 16 with
// SSE2 (every x86-64), 32 with AVX2.
struct Sse2Lanes {
  static constexpr std::size_t width = 16;
  static std::uint32_t fit(const char* p, ProbeBytes probe) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i bits = _mm_set1_epi8(probe.bits);
    __m128i want = _mm_set1_epi8(probe.want);
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, bits), want)));
  }
};

// Width places at a time: a place survives when its first and its last
// byte fit; only those are compared in full. The last round masks off the
// places past the end, having read up to width - 1 bytes beyond it.
template <typename Lanes>
[[gnu::always_inline]] inline const char* find_wide(const char* data,
                                                    std::size_t len,
                                                    const char* needle,
                                                    std::size_t needle_len,
                                                    bool fold) {
  if (needle_len == 0) return data;
  if (needle_len > len) return nullptr;
  std::size_t starts = len - needle_len + 1;  // places the needle may begin
  const std::size_t last = needle_len - 1;
  const ProbeBytes first = probe_of(needle[0], fold);
  const ProbeBytes final = probe_of(needle[last], fold);
  for (std::size_t i = 0; i < starts; i += Lanes::width) {
    std::uint32_t mask =
        Lanes::fit(data + i, first) & Lanes::fit(data + i + last, final);
    if (mask == 0) continue;
    if (starts - i < Lanes::width) mask &= (1u << (starts - i)) - 1;
    const char* hit = check_places(data, i, mask, needle, needle_len, fold);
    if (hit != nullptr) return hit;
  }
  return nullptr;
}
#endif

const char* find_text_baseline(const char* data, std::size_t len,
                               const char* needle, std::size_t needle_len,
                               bool fold) {
#if defined(__SSE2__)
  return find_wide<Sse2Lanes>(data, len, needle, needle_len, fold);
#else
  if (needle_len == 0) return data;
  for (std::size_t i = 0; i + needle_len <= len; i++) {
    if (same_at(data + i, needle, needle_len, fold)) return data + i;
  }
  return nullptr;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
struct Avx2Lanes {
  static constexpr std::size_t width = 32;
  [[gnu::target("avx2")]] static std::uint32_t fit(const char* p,
                                                   ProbeBytes probe) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i bits = _mm256_set1_epi8(probe.bits);
    __m256i want = _mm256_set1_epi8(probe.want);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_or_si256(v, bits), want)));
  }
};

[[gnu::target("avx2,bmi")]] static const char* find_text_avx2(
    const char* data, std::size_t len, const char* needle,
    std::size_t needle_len, bool fold) {
  return find_wide<Avx2Lanes>(data, len, needle, needle_len, fold);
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
