/*
 * Tests the UTF-8 helpers and the text utilities built on them. They cover decoding one character,
 * or the maximal invalid part, at the text's start, encoding back, sanitising with one replacement
 * per invalid part, the valid prefix, the white-space set, and line and column counting.
 * Hand-picked cases come first, then sweeps of every lead byte against every following byte and of
 * each encoding edge at many offsets.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/position.h"
#include "text/white_space.h"

namespace csvshare {
namespace {

const std::string kUFFFD = "\xEF\xBF\xBD";

TEST(Utf8, DecodesOneCharacterOrItsMaximalInvalidPart) {
  struct Case {
    std::string name;
    std::string text;
    Surrogates surrogates;
    DecodedCharacter want;
  };
  // A valid decode is never truncated; the fields go in the order code point, length, valid,
  // truncated.
  const auto valid = [](char32_t c, std::size_t length) {
    return DecodedCharacter{c, length, true, false};
  };
  // An invalid part always reports kReplacementCharacter as its code point; truncated is set only
  // when the text ended inside the sequence.
  const auto invalid = [](std::size_t length, bool truncated = false) {
    return DecodedCharacter{kReplacementCharacter, length, false, truncated};
  };
  const Surrogates refused = Surrogates::Invalid;
  // The invalid length is the longest start of a well-formed sequence, at least one byte. E2 82
  // before < gives 2, while an overlong or out-of-range sequence gives 1 because its lead or
  // second byte is already wrong.
  const std::vector<Case> cases = {
      {"ASCII", "ab", refused, valid('a', 1)},
      {"NUL", std::string(1, '\0'), refused, valid(0, 1)},
      {"two bytes", "\xC3\xA9x", refused, valid(0xE9, 2)},
      {"three bytes", "\xE2\x82\xAC", refused, valid(0x20AC, 3)},
      {"four bytes", "\xF0\x9F\x98\x80", refused, valid(0x1F600, 4)},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", refused, valid(0x10FFFF, 4)},
      {"lone continuation", "\x80", refused, invalid(1)},
      {"overlong lead", "\xC0\xAF", refused, invalid(1)},
      {"overlong three bytes", "\xE0\x80\x80", refused, invalid(1)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", refused, invalid(1)},
      {"FF", "\xFF", refused, invalid(1)},
      {"cut by ASCII", "\xE2\x82<", refused, invalid(2)},
      {"cut by a lead byte", "\xF0\x9F\xF0\x9F\x98\x80", refused, invalid(2)},
      {"cut by the end", "\xF0\x9F\x98", refused, invalid(3, true)},
      {"lead alone at the end", "\xC3", refused, invalid(1, true)},
      {"surrogate refused", "\xED\xA0\x80", refused, invalid(1)},
      {"surrogate decoded", "\xED\xA0\x80", Surrogates::Decoded, valid(0xD800, 3)},
      {"ED below the surrogates", "\xED\x9F\xBF", refused, valid(0xD7FF, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedCharacter got = decodeUtf8(c.text, c.surrogates);
    EXPECT_EQ(got.codePoint, c.want.codePoint);
    EXPECT_EQ(got.length, c.want.length);
    EXPECT_EQ(got.valid, c.want.valid);
    EXPECT_EQ(got.truncated, c.want.truncated);
    // Only a valid decode must encode back to the same bytes.
    if (got.valid) {
      std::string encoded;
      appendUtf8(got.codePoint, encoded);
      EXPECT_EQ(encoded, c.text.substr(0, got.length));
    }
  }
}

TEST(Utf8, SanitisingMakesEachMaximalInvalidPartOneReplacement) {
  struct Case {
    std::string name;
    std::string input;
    std::string want;
  };
  const std::string kU2028 = "\xE2\x80\xA8", kU1F600 = "\xF0\x9F\x98\x80";
  // Each maximal invalid part becomes one replacement, so C0 AF, whose lead starts no sequence,
  // gives two, and the encoded surrogate gives three.
  const std::vector<Case> cases = {
      {"valid kept", "a" + kU2028 + kU1F600, "a" + kU2028 + kU1F600},
      {"truncated then ASCII", "\xE2\x82<", kUFFFD + "<"},
      {"overlong", "\xC0\xAF", kUFFFD + kUFFFD},
      {"encoded surrogate", "\xED\xA0\x80", kUFFFD + kUFFFD + kUFFFD},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kUFFFD + kUFFFD + kUFFFD + kUFFFD},
      {"final truncated sequence", "a\xF0\x9F\x98", "a" + kUFFFD},
      {"lone FF", "\xFF<\xE2\x82", kUFFFD + "<" + kUFFFD},
      {"lone continuation", "\x80", kUFFFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    appendSanitisedUtf8(c.input, out);
    EXPECT_EQ(out, c.want);
    // The input is valid exactly when sanitising leaves it unchanged.
    EXPECT_EQ(isValidUtf8(c.input), c.input == c.want);
    // validUtf8Prefix must stop where the sanitiser first changed a byte: for a then F0 9F 98 that
    // is 1, and for a valid input it is the whole size.
    const std::size_t firstDifference =
        std::mismatch(c.input.begin(), c.input.end(), c.want.begin(), c.want.end()).first -
        c.input.begin();
    EXPECT_EQ(validUtf8Prefix(c.input), firstDifference);
  }
}

// Unicode's table of well-formed byte sequences: the range of the byte
// after a lead byte (the later ones are 80..BF). Every lead byte against
// every second, third and fourth byte, and every sequence cut short, at the
// end of the text and before ASCII.
struct WellFormed {
  // Holds a lead byte range, the allowed range of the byte after it, and the sequence's length in
  // bytes.
  unsigned char leadLow, leadHigh, secondLow, secondHigh;
  std::size_t length;
};
constexpr WellFormed kWellFormed[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

TEST(Utf8, EveryByteAfterALeadAsTheTableOfWellFormedSequences) {
  // Lead bytes in no row get length 0, and every pair starting with them must decode as a one-byte
  // invalid part.
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    const auto row = std::find_if(std::begin(kWellFormed), std::end(kWellFormed),
                                  [&](auto& r) { return r.leadLow <= lead && lead <= r.leadHigh; });
    const std::size_t length = row == std::end(kWellFormed) ? 0 : row->length;
    for (unsigned second = 0; second <= 0xFF; ++second) {
      std::string text{static_cast<char>(lead), static_cast<char>(second)};
      // Continuation filler completes the sequence whenever the second byte is in range.
      text.append(length > 2 ? length - 2 : 0, '\x80');
      const bool wellFormed = length > 0 && row->secondLow <= second && second <= row->secondHigh;
      const DecodedCharacter got = decodeUtf8(text);
      const std::string prefixed = "ab" + text + "c";
      // Inside ab and c, the valid prefix is the whole string or stops at 2, just before the lead,
      // and a text of full length is never truncated.
      if (got.valid != wellFormed || got.length != (wellFormed ? length : 1) || got.truncated ||
          validUtf8Prefix(prefixed) != (wellFormed ? prefixed.size() : 2)) {
        FAIL() << std::hex << "lead " << lead << ", second " << second << ": valid " << got.valid
               << ", length " << got.length << ", valid prefix " << validUtf8Prefix(prefixed);
      }
    }
    // Every byte as the third or fourth, after a well-formed start.
    for (std::size_t later = 2; later < length; ++later) {
      for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        std::string text{static_cast<char>(lead), static_cast<char>(row->secondLow)};
        text.append(length - 2, '\x80');
        text[later] = static_cast<char>(byte);
        const bool continuation = byte >= 0x80 && byte <= 0xBF;
        const DecodedCharacter got = decodeUtf8(text);
        // A bad byte at position later ends the invalid part there: lead E1, second 80 and third
        // 41 give length 2.
        if (got.valid != continuation || got.length != (continuation ? length : later)) {
          FAIL() << std::hex << "lead " << lead << ", byte " << later << " " << byte << ": valid "
                 << got.valid << ", length " << got.length;
        }
      }
    }
    if (length > 0) {
      // Built from secondLow and BF, the whole sequence is well-formed. Each shorter start must be
      // a truncated part at the end of the text, with the same length but not truncated when an
      // ASCII byte follows.
      const std::string whole =
          std::string{static_cast<char>(lead), static_cast<char>(row->secondLow)} +
          std::string(length - 2, '\xBF');
      for (std::size_t cut = 1; cut < length; ++cut) {
        SCOPED_TRACE(testing::Message() << std::hex << "lead " << lead << " cut at " << cut);
        const DecodedCharacter atEnd = decodeUtf8(whole.substr(0, cut));
        EXPECT_FALSE(atEnd.valid);
        EXPECT_EQ(atEnd.length, cut);
        EXPECT_TRUE(atEnd.truncated);
        const DecodedCharacter beforeAscii = decodeUtf8(whole.substr(0, cut) + "a");
        EXPECT_EQ(beforeAscii.length, cut);
        EXPECT_FALSE(beforeAscii.truncated);
      }
    }
  }
}

// The first and last code point of each length, and those around the
// surrogates and past U+10FFFF, encoded by the table's bit pattern, also
// in a form longer than needed (overlong), and placed at every offset of
// the eight-byte steps over ASCII, whole and cut.
TEST(Utf8, EveryEdgeOfTheEncodingAtEveryOffset) {
  // Writes six low bits per continuation byte from the last back, then ORs what is left into the
  // lead pattern. For U+0080 in two bytes the last byte is 80 and two bits remain; 0xFF00 >> 2 cut
  // to a char gives C0, so the lead is C2.
  auto encode = [](char32_t c, std::size_t length) {
    if (length == 1) {
      return std::string(1, static_cast<char>(c));
    }
    std::string bytes(length, '\0');
    for (std::size_t i = length; i-- > 1; c >>= 6) {
      bytes[i] = static_cast<char>(0x80 | (c & 0x3F));
    }
    bytes[0] = static_cast<char>((0xFF00 >> length) | c);
    return bytes;
  };
  auto shortest = [](char32_t c) -> std::size_t {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  };
  const char32_t edges[] = {0x0,    0x7F,   0x80,   0x7FF,  0x800,    0xFFFF,   0x10000,
                            0xD7FF, 0xD800, 0xDFFF, 0xE000, 0x10FFFF, 0x110000, 0x13FFFF};
  for (const char32_t c : edges) {
    for (std::size_t length = shortest(c); length <= 4; ++length) {
      const std::string bytes = encode(c, length);
      // Only the shortest form of an in-range value is valid. Forced longer forms test overlong
      // rejection, and the surrogates and values past 10FFFF test the range checks.
      const bool valid = length == shortest(c) && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
      SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<std::uint32_t>(c) << " in "
                                      << length << " bytes");
      const DecodedCharacter got = decodeUtf8(bytes);
      ASSERT_EQ(got.valid, valid);
      if (valid) {
        EXPECT_EQ(got.codePoint, c);
        std::string encoded;
        appendUtf8(c, encoded);
        EXPECT_EQ(encoded, bytes);
      }
      for (std::size_t offset = 0; offset <= 17; ++offset) {
        const std::string ascii(offset, 'a');
        // A valid sequence lets the prefix run through the ASCII after it; an invalid one stops it
        // at the sequence's first byte.
        EXPECT_EQ(validUtf8Prefix(ascii + bytes + ascii), valid ? 2 * offset + length : offset)
            << "at " << offset;
        // Every proper start of a valid sequence stops the prefix before it and sanitises to a
        // single replacement.
        for (std::size_t cut = 1; cut < length && valid; ++cut) {
          EXPECT_EQ(validUtf8Prefix(ascii + bytes.substr(0, cut)), offset) << "cut to " << cut;
          std::string sanitised;
          appendSanitisedUtf8(ascii + bytes.substr(0, cut) + ascii, sanitised);
          EXPECT_EQ(sanitised, ascii + kUFFFD + ascii) << "cut to " << cut;
        }
      }
    }
  }
}

TEST(WhiteSpace, IsTheUnicodeSetAndNothingNextToIt) {
  const std::vector<char32_t> blanks = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                        0x85,   0xA0,   0x1680, 0x2000, 0x200A, 0x2028,
                                        0x2029, 0x202F, 0x205F, 0x3000};
  const std::vector<char32_t> others = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,
                                        0x86,   0x9F,   0x167F, 0x1FFF, 0x200B, 0x2027,
                                        0x202A, 0x205E, 0xFEFF, 0x3001};
  for (char32_t c : blanks) {
    std::string encoded;
    appendUtf8(c, encoded);
    EXPECT_TRUE(isWhiteSpace(c)) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_TRUE(startsWithWhiteSpace(encoded + "x")) << std::hex << static_cast<std::uint32_t>(c);
  }
  for (char32_t c : others) {
    std::string encoded;
    appendUtf8(c, encoded);
    EXPECT_FALSE(isWhiteSpace(c)) << std::hex << static_cast<std::uint32_t>(c);
    // The space after the character checks that only the first character is judged.
    EXPECT_FALSE(startsWithWhiteSpace(encoded + " ")) << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_FALSE(startsWithWhiteSpace(""));
  EXPECT_FALSE(startsWithWhiteSpace("\xA0"));      // U+00A0's last byte alone
  EXPECT_FALSE(startsWithWhiteSpace("\xC0\xA0"));  // overlong space
}

TEST(Position, CountsLinesAndCharacters) {
  struct Case {
    std::string name;
    std::string text;
    TextPosition want;  // of the text's end
  };
  // A position is line then column, both from 1, and the column is the next character's: abc ends
  // at column 4.
  const std::vector<Case> cases = {
      {"empty", "", {1, 1}},
      {"ASCII", "abc", {1, 4}},
      {"LF", "ab\nc", {2, 2}},
      {"CR LF is one break", "ab\r\nc", {2, 2}},
      {"lone CR", "ab\rc", {2, 2}},
      {"LF CR is two", "\n\r", {3, 1}},
      {"multi-byte characters count once", "\xC3\xA9\xF0\x9F\x98\x80", {1, 3}},
      {"invalid lead bytes count once each", "\xFF\xC0", {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(positionAt(c.text, c.text.size()), c.want);
  }
  // From a start, and forward in steps: the CR before an LF is where the LF is.
  PositionCounter counter("x\r\ny", {5, 7});
  counter.advanceTo(1);
  EXPECT_EQ(counter.position(), (TextPosition{5, 8}));
  counter.advanceTo(2);
  EXPECT_EQ(counter.position(), (TextPosition{5, 8}));
  counter.advanceTo(99);
  EXPECT_EQ(counter.offset(), 4u);
  EXPECT_EQ(counter.position(), (TextPosition{6, 2}));
}

}  // namespace
}  // namespace csvshare
