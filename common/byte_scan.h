// Finding bytes 64 at a time, for the line engine's scans. With SSE2 (every
// x86-64) four 16-byte compares; elsewhere a plain loop.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bit i is set when p[i] == c, for the 64 bytes from p (all readable).
inline std::uint64_t byte_mask(const char* p, char c) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(c);
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; i++) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
    mask |= static_cast<std::uint64_t>(bits) << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; i++)
    mask |= static_cast<std::uint64_t>(p[i] == c) << i;
  return mask;
#endif
}

// Bit i is set when p[i] == c, for the 16 bytes from p (all readable).
inline std::uint32_t byte_mask16(const char* p, char c) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
#else
  std::uint32_t mask = 0;
  for (int i = 0; i < 16; i++)
    mask |= static_cast<std::uint32_t>(p[i] == c) << i;
  return mask;
#endif
}

// The mask of the first n bytes (n <= 64 counts as 64).
inline std::uint64_t low_bytes(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// The number of set bits. Written out: without a popcount instruction in
// the baseline std::popcount is a library call.
inline int bit_count(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}
