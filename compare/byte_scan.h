#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace csvshare {

// Up to four byte values to look for; repeat one to look for fewer.
struct ByteSet {
  char a, b, c, d;
  constexpr bool contains(char x) const { return x == a || x == b || x == c || x == d; }
};

// The first byte of [p, end) that is in `set`, or `end`. Sixteen bytes at a
// time where the CPU has SSE2 (every x86-64 does) or NEON (every arm64).
inline const char* findFirstOf(const ByteSet& set, const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(set.a);
  const __m128i b = _mm_set1_epi8(set.b);
  const __m128i c = _mm_set1_epi8(set.c);
  const __m128i d = _mm_set1_epi8(set.d);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, c), _mm_cmpeq_epi8(v, d)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) {
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
  }
#elif defined(__aarch64__)
  const uint8x16_t a = vdupq_n_u8(static_cast<std::uint8_t>(set.a));
  const uint8x16_t b = vdupq_n_u8(static_cast<std::uint8_t>(set.b));
  const uint8x16_t c = vdupq_n_u8(static_cast<std::uint8_t>(set.c));
  const uint8x16_t d = vdupq_n_u8(static_cast<std::uint8_t>(set.d));
  for (; end - p >= 16; p += 16) {
    const uint8x16_t v = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
    const uint8x16_t hits = vorrq_u8(vorrq_u8(vceqq_u8(v, a), vceqq_u8(v, b)),
                                     vorrq_u8(vceqq_u8(v, c), vceqq_u8(v, d)));
    // Four bits a byte, in order: the first hit is the lowest set nibble.
    const std::uint64_t nibbles =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
    if (nibbles != 0) {
      return p + (__builtin_ctzll(nibbles) >> 2);
    }
  }
#endif
  for (; p < end; ++p) {
    if (set.contains(*p)) {
      return p;
    }
  }
  return end;
}

}  // namespace csvshare
