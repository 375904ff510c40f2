#include "compare/byte_marks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace csvshare {
namespace {

struct Marks {
  std::vector<std::uint64_t> commas, others, quotes;
  bool operator==(const Marks&) const = default;
};

Marks markWith(MarkMethod method, const std::string& text) {
  const std::size_t words = (text.size() + 63) / 64;
  Marks marks{std::vector<std::uint64_t>(words), std::vector<std::uint64_t>(words),
              std::vector<std::uint64_t>(words)};
  markSpecialBytesWith(method, text.data(), text.size(), marks.commas.data(), marks.others.data());
  markQuotesWith(method, text.data(), text.size(), marks.quotes.data());
  return marks;
}

// The reader takes whichever way the CPU offers, so every way must mark
// exactly as the plain one, also in the partial last word and for bytes
// that only share low bits with the special ones.
TEST(ByteMarks, EveryMethodMarksAsThePlainOne) {
  const std::string alphabet = std::string(",\"\n\r\0a2<\x80\xAC\xA2\xFF\x8A\x8D", 14);
  std::mt19937 random(7);
  for (const MarkMethod method : {MarkMethod::Sse2, MarkMethod::Avx2, MarkMethod::Neon}) {
    if (!canMarkWith(method)) {
      continue;
    }
    for (std::size_t size = 0; size <= 200; ++size) {
      std::string text(size, ' ');
      for (char& c : text) {
        c = alphabet[random() % alphabet.size()];
      }
      SCOPED_TRACE("method " + std::to_string(static_cast<int>(method)) + ", size " +
                   std::to_string(size));
      EXPECT_EQ(markWith(method, text), markWith(MarkMethod::Scalar, text));
    }
  }
}

}  // namespace
}  // namespace csvshare
