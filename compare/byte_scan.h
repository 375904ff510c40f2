#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace csvshare {

// Up to four byte values to look for; repeat one to look for fewer.
struct ByteSet {
  char a, b, c, d;
  constexpr bool contains(char x) const { return x == a || x == b || x == c || x == d; }
};

// The first byte of [p, end) that is in `set`, or `end`. Sixteen bytes at a
// time where the CPU has SSE2 (every x86-64 does).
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
#endif
  for (; p < end; ++p) {
    if (set.contains(*p)) {
      return p;
    }
  }
  return end;
}

}  // namespace csvshare
