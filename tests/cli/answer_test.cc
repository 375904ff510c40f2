/*
 * Checks readAnswer against a source that hands over one byte per call. The tests cover which word
 * or error each input gives, how many bytes are taken, the cap on a very long word, and that a
 * read error is passed on with its own text. Each case builds its own FakeInput, so the count of
 * bytes taken starts at zero.
 */
#include "cli/answer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace csvshare {
namespace {

// Feeds `input` byte by byte and remembers how many bytes were taken; after
// the last byte it reports end of input, or `readError` when one is given.
class FakeInput {
 public:
  // An empty readError means the source reports end of input once its bytes run out; any other
  // text is returned as an Io failure instead.
  explicit FakeInput(std::string_view input, std::string readError = "")
      : input_(input), readError_(std::move(readError)) {}

  ByteSource source() {
    // The callable captures this, so the FakeInput must outlive the ByteSource it hands out. Each
    // call gives the next byte and counts it in taken_.
    return [this]() -> Result<std::optional<char>> {
      if (taken_ < input_.size()) {
        return input_[taken_++];
      }
      // Past the end, every further call gives the same error or end of input again, so a reader
      // that asks twice sees the same result.
      if (!readError_.empty()) {
        return fail(ErrorKind::Io, readError_);
      }
      return std::nullopt;
    };
  }
  std::size_t taken() const { return taken_; }

 private:
  std::string_view input_;
  std::string readError_;
  std::size_t taken_ = 0;
};

// Folds the result into one comparable string: a word "y" becomes "word [y]", and a failure
// becomes "error: " plus its message. The brackets make surrounding blanks or an empty word
// visible.
std::string describe(const Result<std::string>& answer) {
  return answer ? "word [" + *answer + "]" : "error: " + answer.error().message;
}

TEST(ReadAnswer, Table) {
  struct Case {
    std::string name;
    std::string_view input;
    std::string want;
  };
  // ASCII blanks and the listed multi-byte blank characters around the word are dropped. Lone,
  // truncated, overlong or otherwise invalid sequences are kept as word bytes, and a blank
  // character ends the word. A second word gives "expected newline", and nothing before the line
  // feed gives "unexpected newline".
  const std::vector<Case> cases = {
      {"y and line feed", "y\n", "word [y]"},
      {"y at end of input", "y", "word [y]"},
      {"CR LF", "y\r\n", "word [y]"},
      {"blanks around", " \t y \t\r\n", "word [y]"},
      {"vertical tab and form feed", "\v\fy\v\f\n", "word [y]"},
      {"U+00A0 around", "\xc2\xa0y\xc2\xa0\n", "word [y]"},
      {"U+3000 around", "\xe3\x80\x80y\xe3\x80\x80\n", "word [y]"},
      {"U+0085, U+2000, U+200A, U+2028, U+202F, U+205F, U+1680",
       "\xc2\x85\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xa8y\xe2\x80\xaf\xe2\x81\x9f\xe1\x9a\x80",
       "word [y]"},
      {"U+200B is no blank", "\xe2\x80\x8by", "word [\xe2\x80\x8by]"},
      {"U+00A0 ends the word", "y\xc2\xa0\n", "word [y]"},
      {"upper-case Y", "Y\n", "word [Y]"},
      {"yes", "yes\n", "word [yes]"},
      {"n", "n\n", "word [n]"},
      {"bytes kept", "\xc3\xa9t\xc3\xa9\n", "word [\xc3\xa9t\xc3\xa9]"},
      {"two words", "y n\n", "error: expected newline"},
      {"second word at end of input", "y\tn", "error: expected newline"},
      {"empty line", "\n", "error: unexpected newline"},
      {"blank line", " \r\n", "error: unexpected newline"},
      {"nothing", "", "error: EOF"},
      {"only blanks", " \t\xc2\xa0", "error: EOF"},
      {"lone 0xA0 byte is a word", "\xa0\n", "word [\xa0]"},
      {"lone 0xA0 after y", "y\xa0\n", "word [y\xa0]"},
      {"invalid byte after a blank", "y \xff\n", "error: expected newline"},
      {"truncated U+3000 then y", "\xe3\x80y\n", "word [\xe3\x80y]"},
      {"surrogate encoding is invalid", "\xed\xa0\x80", "word [\xed\xa0\x80]"},
      {"overlong encoding of a blank", "\xc0\xa0y", "word [\xc0\xa0y]"},
      {"truncated sequence at end of input", "y\xe3\x80", "word [y\xe3\x80]"},
      {"four-byte character", "\xf0\x9f\x99\x82\n", "word [\xf0\x9f\x99\x82]"},
      {"NUL is data", std::string_view("\0y\n", 3), std::string("word [\0y]", 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInput input(c.input);
    EXPECT_EQ(describe(readAnswer(input.source())), c.want);
  }
}

TEST(ReadAnswer, ReadsNothingPastTheLineFeed) {
  struct Case {
    std::string name;
    std::string_view input;
    std::size_t want;
  };
  // Each count includes the line feed itself: for "y \r\n" that is four bytes, so "rest" is never
  // read.
  const std::vector<Case> cases = {
      {"word", "y\nrest", 2},
      {"CR LF", "y \r\nrest", 4},
      {"empty line", "\nrest", 1},
      {"invalid byte before the line feed", "y\xe3\nrest", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInput input(c.input);
    (void)readAnswer(input.source());
    EXPECT_EQ(input.taken(), c.want);
  }
}

// An endless word (standard input from a device, say) must not grow memory
// without bound, and a long word that begins with y is still no yes.
TEST(ReadAnswer, KeepsOnlyTheStartOfAVeryLongWord) {
  // One y, then 1,048,576 x bytes, then a line feed.
  const std::string input = "y" + std::string(1 << 20, 'x') + "\n";
  FakeInput fake(input);
  const auto answer = readAnswer(fake.source());
  ASSERT_TRUE(answer.has_value());
  // Only kLongestAnswerKept bytes are kept: the y and that many x bytes less one.
  EXPECT_EQ(*answer, "y" + std::string(kLongestAnswerKept - 1, 'x'));
  // The rest of the word is still consumed through the line feed, so nothing of it is left for the
  // next read.
  EXPECT_EQ(fake.taken(), input.size());
}

TEST(ReadAnswer, ReadFailureGivesItsOwnText) {
  // The inputs stop in different states: nothing read, inside a word, after a word and a blank,
  // and inside a multi-byte sequence. In each, the read error replaces any word or end of input.
  const std::vector<std::string_view> inputs = {"", "y", "y ", "\xe3\x80"};
  for (std::string_view text : inputs) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    FakeInput input(text, "read /dev/stdin: input/output error");
    EXPECT_EQ(describe(readAnswer(input.source())), "error: read /dev/stdin: input/output error");
  }
}

}  // namespace
}  // namespace csvshare
