/*
 * Builds bit masks with one bit per input byte: one mask for commas, one for double quotes, LF and
 * CR together, and, in a separate pass, one for double quotes alone. Each method works on whole
 * 64-byte blocks and writes one 64-bit word per block. It hands any shorter tail to the scalar
 * loop, which writes one last word whose bits past the end stay zero. The plain entry points
 * dispatch through bestMethod, which picks the widest method the CPU offers once and reuses it.
 * The *With entry points take the method from the caller, who must check canMarkWith first, since
 * the AVX2 code runs without a CPU check.
 */
#include "compare/byte_marks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CSVSHARE_X86 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#define CSVSHARE_NEON 1
#endif

namespace csvshare {

namespace {

// Fills one word from at most 64 bytes; size must not exceed 64, since bit i is set by a shift of
// i. Bits at and past size stay zero, which gives the last partial word of a buffer its zero tail.
void markScalar(const char* p, std::size_t size, std::uint64_t* commas, std::uint64_t* others) {
  std::uint64_t commaBits = 0;
  std::uint64_t otherBits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = p[i];
    commaBits |= std::uint64_t{c == ','} << i;
    otherBits |= std::uint64_t{c == '"' || c == '\n' || c == '\r'} << i;
  }
  *commas = commaBits;
  *others = otherBits;
}

// The same single-word loop as markScalar, for double quotes only.
void markQuotesScalar(const char* p, std::size_t size, std::uint64_t* quotes) {
  std::uint64_t quoteBits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    quoteBits |= std::uint64_t{p[i] == '"'} << i;
  }
  *quotes = quoteBits;
}

#if CSVSHARE_X86

// Sixteen bytes at a time, four compares each: every x86-64 has SSE2.
std::uint64_t bitsOf(__m128i hits) {
  // The movemask result has one bit per byte lane in its low 16 bits; the narrowing cast keeps
  // just those before widening.
  return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))};
}

void markSse2(const char* p, std::size_t size, std::uint64_t* commas, std::uint64_t* others) {
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  // Each pass handles one 64-byte block as four 16-byte loads, each shifted into its place: part
  // 2, for example, fills bits 32 to 47.
  for (; size >= 64; size -= 64, p += 64) {
    std::uint64_t commaBits = 0;
    std::uint64_t otherBits = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      commaBits |= bitsOf(_mm_cmpeq_epi8(v, comma)) << (16 * part);
      otherBits |= bitsOf(_mm_or_si128(_mm_cmpeq_epi8(v, quote),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))))
                   << (16 * part);
    }
    *commas++ = commaBits;
    *others++ = otherBits;
  }
  // The pointers have already moved past the full blocks, so the partial word for a tail shorter
  // than 64 bytes lands right after them.
  if (size > 0) {
    markScalar(p, size, commas, others);
  }
}

void markQuotesSse2(const char* p, std::size_t size, std::uint64_t* quotes) {
  const __m128i quote = _mm_set1_epi8('"');
  for (; size >= 64; size -= 64, p += 64) {
    std::uint64_t quoteBits = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      quoteBits |= bitsOf(_mm_cmpeq_epi8(v, quote)) << (16 * part);
    }
    *quotes++ = quoteBits;
  }
  if (size > 0) {
    markQuotesScalar(p, size, quotes);
  }
}

// The 64 bits of byte compares of two 32-byte halves.
__attribute__((target("avx2"))) std::uint64_t bitsOf(__m256i low, __m256i high) {
  // The movemask result is a signed int; casting it to uint32 first keeps a set bit 31 of the low
  // half from sign-extending into bits 32 to 63 as false marks.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// Thirty-two bytes at a time. The four special bytes differ in their low
// four bits, so a byte is special exactly when it equals the table entry
// for its low four bits (one lookup and one compare); a byte with the high
// bit set looks up 0 and never matches. Commas are then told apart.
__attribute__((target("avx2"))) void markAvx2(const char* p, std::size_t size,
                                              std::uint64_t* commas, std::uint64_t* others) {
  // The shuffle looks up each 16-byte lane in its own 16-byte half of the table, so the table is
  // repeated for both halves. Index 2 holds '"' (0x22), 10 LF (0x0A), 12 ',' (0x2C) and 13 CR
  // (0x0D). The -1 entries could only match the byte 0xFF, which has its high bit set and looks up
  // 0. For example, 0x3C also looks up ',' but differs from it, so it gets no mark.
  const __m256i table =
      _mm256_setr_epi8(-1, -1, '"', -1, -1, -1, -1, -1, -1, -1, '\n', -1, ',', '\r', -1, -1,  //
                       -1, -1, '"', -1, -1, -1, -1, -1, -1, -1, '\n', -1, ',', '\r', -1, -1);
  const __m256i comma = _mm256_set1_epi8(',');
  for (; size >= 64; size -= 64, p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const std::uint64_t special = bitsOf(_mm256_cmpeq_epi8(low, _mm256_shuffle_epi8(table, low)),
                                         _mm256_cmpeq_epi8(high, _mm256_shuffle_epi8(table, high)));
    // The table marks commas as well, so comma hits are found on their own and removed from the
    // special bits.
    const std::uint64_t commaBits =
        bitsOf(_mm256_cmpeq_epi8(low, comma), _mm256_cmpeq_epi8(high, comma));
    *commas++ = commaBits;
    *others++ = special & ~commaBits;
  }
  if (size > 0) {
    markScalar(p, size, commas, others);
  }
}

// The same two-half block loop as markAvx2, with one compare per half.
__attribute__((target("avx2"))) void markQuotesAvx2(const char* p, std::size_t size,
                                                    std::uint64_t* quotes) {
  const __m256i quote = _mm256_set1_epi8('"');
  for (; size >= 64; size -= 64, p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    *quotes++ = bitsOf(_mm256_cmpeq_epi8(low, quote), _mm256_cmpeq_epi8(high, quote));
  }
  if (size > 0) {
    markQuotesScalar(p, size, quotes);
  }
}

#endif

#if CSVSHARE_NEON

// The 64 bits of byte compares (0 or 0xFF a byte) of four 16-byte vectors:
// each byte keeps its own bit of eight, and three rounds of pairwise sums
// gather eight bytes' bits into one byte. Every arm64 CPU has NEON.
std::uint64_t bitsOf(uint8x16_t first, uint8x16_t second, uint8x16_t third, uint8x16_t fourth) {
  // Each byte position within a group of eight gets its own power of two; ANDed with a compare
  // mask of 0 or 0xFF, only the hits keep their weight.
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t low = vpaddq_u8(vandq_u8(first, weights), vandq_u8(second, weights));
  const uint8x16_t high = vpaddq_u8(vandq_u8(third, weights), vandq_u8(fourth, weights));
  const uint8x16_t quarters = vpaddq_u8(low, high);
  // After three pairwise rounds, each of the low eight bytes holds the sum of eight weights, in
  // input order. The weights are distinct powers of two, so the sums never carry. For example, a
  // hit only in byte 9 of `first` puts weight 2 in result byte 1, which is bit 9 of the word.
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarters, quarters)), 0);
}

// The 64 bytes of one block as four 16-byte vectors.
struct Sixteens {
  uint8x16_t part[4];
};

Sixteens load64(const char* p) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
  return {{vld1q_u8(bytes), vld1q_u8(bytes + 16), vld1q_u8(bytes + 32), vld1q_u8(bytes + 48)}};
}

// NEON has no movemask, so each group of four compare vectors goes through bitsOf to become one
// word.
void markNeon(const char* p, std::size_t size, std::uint64_t* commas, std::uint64_t* others) {
  const uint8x16_t comma = vdupq_n_u8(',');
  const uint8x16_t quote = vdupq_n_u8('"');
  const uint8x16_t lf = vdupq_n_u8('\n');
  const uint8x16_t cr = vdupq_n_u8('\r');
  for (; size >= 64; size -= 64, p += 64) {
    const Sixteens v = load64(p);
    Sixteens commaHits;
    Sixteens otherHits;
    for (int i = 0; i < 4; ++i) {
      commaHits.part[i] = vceqq_u8(v.part[i], comma);
      otherHits.part[i] = vorrq_u8(vceqq_u8(v.part[i], quote),
                                   vorrq_u8(vceqq_u8(v.part[i], lf), vceqq_u8(v.part[i], cr)));
    }
    *commas++ = bitsOf(commaHits.part[0], commaHits.part[1], commaHits.part[2], commaHits.part[3]);
    *others++ = bitsOf(otherHits.part[0], otherHits.part[1], otherHits.part[2], otherHits.part[3]);
  }
  if (size > 0) {
    markScalar(p, size, commas, others);
  }
}

void markQuotesNeon(const char* p, std::size_t size, std::uint64_t* quotes) {
  const uint8x16_t quote = vdupq_n_u8('"');
  for (; size >= 64; size -= 64, p += 64) {
    const Sixteens v = load64(p);
    *quotes++ = bitsOf(vceqq_u8(v.part[0], quote), vceqq_u8(v.part[1], quote),
                       vceqq_u8(v.part[2], quote), vceqq_u8(v.part[3], quote));
  }
  if (size > 0) {
    markQuotesScalar(p, size, quotes);
  }
}

#endif

// The static local is initialised on the first call only, so the CPU checks run once per process.
// On x86 SSE2 always answers true and on arm64 NEON does, so the scalar method is chosen only on
// other targets.
MarkMethod bestMethod() {
  static const MarkMethod best = canMarkWith(MarkMethod::Avx2)   ? MarkMethod::Avx2
                                 : canMarkWith(MarkMethod::Sse2) ? MarkMethod::Sse2
                                 : canMarkWith(MarkMethod::Neon) ? MarkMethod::Neon
                                                                 : MarkMethod::Scalar;
  return best;
}

}  // namespace

void markSpecialBytes(const char* p, std::size_t size, std::uint64_t* commas,
                      std::uint64_t* others) {
  markSpecialBytesWith(bestMethod(), p, size, commas, others);
}

void markQuotes(const char* p, std::size_t size, std::uint64_t* quotes) {
  markQuotesWith(bestMethod(), p, size, quotes);
}

// The answers depend on this build's target: x86 never offers NEON, and arm64 never offers SSE2 or
// AVX2.
bool canMarkWith(MarkMethod method) {
  switch (method) {
    case MarkMethod::Scalar:
      return true;
#if CSVSHARE_X86
    case MarkMethod::Sse2:
      return true;
    case MarkMethod::Avx2:
      // A runtime check of the running CPU, since AVX2 is not part of every x86-64.
      return __builtin_cpu_supports("avx2");
    case MarkMethod::Neon:
      return false;
#elif CSVSHARE_NEON
    case MarkMethod::Neon:
      return true;
    case MarkMethod::Sse2:
    case MarkMethod::Avx2:
      return false;
#else
    case MarkMethod::Sse2:
    case MarkMethod::Avx2:
    case MarkMethod::Neon:
      return false;
#endif
  }
  // Reached only for a value outside the four enumerators.
  return false;
}

// A method not built for this target falls through to the scalar loop below, as does Scalar
// itself.
void markSpecialBytesWith(MarkMethod method, const char* p, std::size_t size, std::uint64_t* commas,
                          std::uint64_t* others) {
#if CSVSHARE_X86
  if (method == MarkMethod::Avx2) {
    markAvx2(p, size, commas, others);
    return;
  }
  if (method == MarkMethod::Sse2) {
    markSse2(p, size, commas, others);
    return;
  }
#elif CSVSHARE_NEON
  if (method == MarkMethod::Neon) {
    markNeon(p, size, commas, others);
    return;
  }
#endif
  (void)method;
  // The scalar fallback keeps the SIMD layout: one full word per 64 bytes, then at most one
  // partial word.
  for (; size >= 64; size -= 64, p += 64) {
    markScalar(p, 64, commas++, others++);
  }
  if (size > 0) {
    markScalar(p, size, commas, others);
  }
}

// The same dispatch as markSpecialBytesWith, for the quote mask.
void markQuotesWith(MarkMethod method, const char* p, std::size_t size, std::uint64_t* quotes) {
#if CSVSHARE_X86
  if (method == MarkMethod::Avx2) {
    markQuotesAvx2(p, size, quotes);
    return;
  }
  if (method == MarkMethod::Sse2) {
    markQuotesSse2(p, size, quotes);
    return;
  }
#elif CSVSHARE_NEON
  if (method == MarkMethod::Neon) {
    markQuotesNeon(p, size, quotes);
    return;
  }
#endif
  (void)method;
  for (; size >= 64; size -= 64, p += 64) {
    markQuotesScalar(p, 64, quotes++);
  }
  if (size > 0) {
    markQuotesScalar(p, size, quotes);
  }
}

}  // namespace csvshare
