#pragma once

#include <cstddef>
#include <cstdint>

namespace csvshare {

// Marks the bytes of [p, p + size) that the CSV reader must look at: bit
// i % 64 of word i / 64 is set in `commas` exactly when p[i] is a comma, and
// in `others` exactly when it is a double quote, LF or CR; the rest of the
// last word is zero. Each array holds (size + 63) / 64 words. Uses AVX2
// where the CPU has it, SSE2 on other x86-64 and NEON on arm64.
void markSpecialBytes(const char* p, std::size_t size, std::uint64_t* commas,
                      std::uint64_t* others);
// Marks the double quotes the same way, in `quotes`. Apart, as only blocks
// with quotes need them: marking them with the others took a third more
// instructions for every block.
void markQuotes(const char* p, std::size_t size, std::uint64_t* quotes);

// The same marks made one particular way, so that tests can hold every way
// the CPU offers against the plain one; `canMarkWith` tells which it offers.
enum class MarkMethod { Scalar, Sse2, Avx2, Neon };
bool canMarkWith(MarkMethod method);
void markSpecialBytesWith(MarkMethod method, const char* p, std::size_t size, std::uint64_t* commas,
                          std::uint64_t* others);
void markQuotesWith(MarkMethod method, const char* p, std::size_t size, std::uint64_t* quotes);

// The helpers below are inlined into their callers even where the compiler
// would not: they are the inner loops of the record path.
#define CSVSHARE_INLINE [[gnu::always_inline]] inline

CSVSHARE_INLINE int countBits(std::uint64_t x) {
  return __builtin_popcountll(x);
}

// The position of the lowest set bit of `x`, which must not be zero. Unlike
// std::countr_zero, it spends no instructions on the zero case.
CSVSHARE_INLINE std::size_t lowestBit(std::uint64_t x) {
  return static_cast<unsigned>(__builtin_ctzll(x));
}

// The number of marks at the positions [from, to).
CSVSHARE_INLINE std::size_t countMarks(const std::uint64_t* marks, std::size_t from,
                                       std::size_t to) {
  std::size_t word = from / 64;
  const std::size_t lastWord = to / 64;
  std::uint64_t bits = marks[word] & (~std::uint64_t{0} << (from % 64));
  std::size_t count = 0;
  for (; word < lastWord; bits = marks[++word]) {
    count += static_cast<std::size_t>(countBits(bits));
  }
  if (to % 64 != 0) {
    count += static_cast<std::size_t>(countBits(bits & ~(~std::uint64_t{0} << (to % 64))));
  }
  return count;
}

// The position of the mark `n` marks after the first one at or after
// `from`; that mark must exist.
CSVSHARE_INLINE std::size_t findMark(const std::uint64_t* marks, std::size_t from, std::size_t n) {
  std::size_t word = from / 64;
  std::uint64_t bits = marks[word] & (~std::uint64_t{0} << (from % 64));
  for (std::size_t inWord; n >= (inWord = static_cast<std::size_t>(countBits(bits)));
       bits = marks[++word]) {
    n -= inWord;
  }
  for (; n > 0; --n) {
    bits &= bits - 1;
  }
  return word * 64 + lowestBit(bits);
}

// The position that the searches below give when there is no mark.
inline constexpr std::size_t kNoMark = static_cast<std::size_t>(-1);

// The position of the first mark at or after `from` in `marks` of
// `wordCount` words, or kNoMark when there is none.
CSVSHARE_INLINE std::size_t findNextMark(const std::uint64_t* marks, std::size_t wordCount,
                                         std::size_t from) {
  std::size_t word = from / 64;
  std::uint64_t bits = marks[word] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++word == wordCount) {
      return kNoMark;
    }
    bits = marks[word];
  }
  return word * 64 + lowestBit(bits);
}

// The first mark of `ends` at or after `from` (kNoMark when there is
// none), how many marks of `counted` lie from `from` up to it, and,
// when `flagged` is given, whether a mark of it lies there too:
// findNextMark, countMarks and a test in one walk over the words. No
// position may be marked in `ends` and in `counted` or `flagged`.
struct MarkCountAndFlag {
  std::size_t at;
  std::size_t count;
  bool flagged;
};
template <bool kFlagged = false>
CSVSHARE_INLINE MarkCountAndFlag findNextMarkCounting(const std::uint64_t* ends,
                                                      const std::uint64_t* counted,
                                                      std::size_t wordCount, std::size_t from,
                                                      const std::uint64_t* flagged = nullptr) {
  std::size_t word = from / 64;
  const std::uint64_t keep = ~std::uint64_t{0} << (from % 64);
  std::uint64_t endBits = ends[word] & keep;
  std::uint64_t countedBits = counted[word] & keep;
  std::uint64_t flaggedBits = kFlagged ? flagged[word] & keep : 0;
  std::size_t count = 0;
  std::uint64_t anyFlagged = 0;
  while (endBits == 0) {
    count += static_cast<std::size_t>(countBits(countedBits));
    anyFlagged |= flaggedBits;
    if (++word == wordCount) {
      return {kNoMark, count, anyFlagged != 0};
    }
    endBits = ends[word];
    countedBits = counted[word];
    if constexpr (kFlagged) {
      flaggedBits = flagged[word];
    }
  }
  // endBits - 1 keeps the bits below the first end and those of the other
  // ends, which are in neither of the other sets.
  count += static_cast<std::size_t>(countBits(countedBits & (endBits - 1)));
  anyFlagged |= flaggedBits & (endBits - 1);
  return {word * 64 + lowestBit(endBits), count, anyFlagged != 0};
}

// Bit i is set when bits 0 to i of `x` hold an odd number of ones: for the
// marks of the double quotes, where the bytes lie inside quotes.
CSVSHARE_INLINE std::uint64_t prefixXor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

}  // namespace csvshare
