#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Whether any byte of [p, p + size) is in `set`. Made for the short values
// of a report: every size is one or more blocks of sixteen bytes, the last
// overlapping the one before, and a value below sixteen bytes is one block
// made of two loads that overlap; no byte outside the range is read.
[[gnu::always_inline]] inline bool holdsAnyOf(const ByteSet& set, const char* p, std::size_t size) {
#if defined(__SSE2__) || defined(__aarch64__)
  auto word = [](const char* at, auto width) {
    decltype(width) w;
    std::memcpy(&w, at, sizeof w);
    return static_cast<std::uint64_t>(w);
  };
  // The bytes of `size` 1 to 15 as two eight-byte halves: the first and last
  // eight, four or single bytes, each repeated to fill its half.
  auto halvesOfShort = [&](std::uint64_t& low, std::uint64_t& high) {
    if (size >= 8) {
      low = word(p, std::uint64_t{});
      high = word(p + size - 8, std::uint64_t{});
    } else if (size >= 4) {
      low = word(p, std::uint32_t{}) * 0x0000000100000001;
      high = word(p + size - 4, std::uint32_t{}) * 0x0000000100000001;
    } else {
      low = word(p, std::uint8_t{}) * 0x0101010101010101;
      high = (word(p + size / 2, std::uint8_t{}) << 32 | word(p + size - 1, std::uint8_t{})) *
             0x0000000001010101;
    }
  };
#endif
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(set.a);
  const __m128i b = _mm_set1_epi8(set.b);
  const __m128i c = _mm_set1_epi8(set.c);
  const __m128i d = _mm_set1_epi8(set.d);
  auto hits = [&](__m128i v) {
    return _mm_movemask_epi8(
               _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                            _mm_or_si128(_mm_cmpeq_epi8(v, c), _mm_cmpeq_epi8(v, d)))) != 0;
  };
  auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  auto join = [](std::uint64_t low, std::uint64_t high) {
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  };
#elif defined(__aarch64__)
  const uint8x16_t a = vdupq_n_u8(static_cast<std::uint8_t>(set.a));
  const uint8x16_t b = vdupq_n_u8(static_cast<std::uint8_t>(set.b));
  const uint8x16_t c = vdupq_n_u8(static_cast<std::uint8_t>(set.c));
  const uint8x16_t d = vdupq_n_u8(static_cast<std::uint8_t>(set.d));
  auto hits = [&](uint8x16_t v) {
    return vmaxvq_u8(vorrq_u8(vorrq_u8(vceqq_u8(v, a), vceqq_u8(v, b)),
                              vorrq_u8(vceqq_u8(v, c), vceqq_u8(v, d)))) != 0;
  };
  auto load = [](const char* at) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(at)); };
  auto join = [](std::uint64_t low, std::uint64_t high) {
    return vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(low), vcreate_u64(high)));
  };
#endif
#if defined(__SSE2__) || defined(__aarch64__)
  if (size >= 16) {
    const char* const last = p + size - 16;
    for (; p < last; p += 16) {
      if (hits(load(p))) {
        return true;
      }
    }
    return hits(load(last));
  }
  if (size == 0) {
    return false;
  }
  std::uint64_t low;
  std::uint64_t high;
  halvesOfShort(low, high);
  return hits(join(low, high));
#else
  return findFirstOf(set, p, p + size) != p + size;
#endif
}

}  // namespace csvshare
