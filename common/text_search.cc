#include "text_search.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static char fold_letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

static bool same_at(const char* at, const char* needle, std::size_t n,
                    bool fold) {
  for (std::size_t i = 0; i < n; i++) {
    char a = at[i], b = needle[i];
    if (fold ? fold_letter(a) != fold_letter(b) : a != b) return false;
  }
  return true;
}

#if defined(__SSE2__)
// A byte to look for 16 at a time: v may be it when (v | bits) == want.
// With fold, a letter is looked for with bit 0x20 set, which lets a few
// other bytes through, such as '@' for '`'; the full compare sorts them out.
struct ByteProbe {
  __m128i want;
  __m128i bits;
};

static ByteProbe make_probe(char c, bool fold) {
  char lower = fold_letter(c);
  bool letter = fold && lower >= 'a' && lower <= 'z';
  return {_mm_set1_epi8(letter ? lower : c), _mm_set1_epi8(letter ? 0x20 : 0)};
}

static __m128i may_be(__m128i v, const ByteProbe& probe) {
  return _mm_cmpeq_epi8(_mm_or_si128(v, probe.bits), probe.want);
}
#endif

const char* find_text(const char* data, std::size_t len, const char* needle,
                      std::size_t needle_len, bool fold) {
  if (needle_len == 0) return data;
  if (needle_len > len) return nullptr;
  std::size_t starts = len - needle_len + 1;  // places the needle may begin
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen places at a time: a place survives when its first and its last
  // byte fit; only those are compared in full. The last round masks off
  // the places past the end, having read up to 15 bytes beyond it.
  const std::size_t last = needle_len - 1;
  const ByteProbe first_probe = make_probe(needle[0], fold);
  const ByteProbe last_probe = make_probe(needle[last], fold);
  for (; i < starts; i += 16) {
    __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i tail =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + last));
    __m128i both =
        _mm_and_si128(may_be(head, first_probe), may_be(tail, last_probe));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(both));
    if (starts - i < 16) mask &= (1u << (starts - i)) - 1;
    while (mask != 0) {
      std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (same_at(data + at, needle, needle_len, fold)) return data + at;
      mask &= mask - 1;
    }
  }
#else
  for (; i < starts; i++) {
    if (same_at(data + i, needle, needle_len, fold)) return data + i;
  }
#endif
  return nullptr;
}
