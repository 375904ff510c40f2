/*
 * Decodes, validates, sanitises and encodes UTF-8. Validation skips ASCII runs a word at a time
 * and decodes every other character with decodeUtf8, whose lead table fixes each sequence's length
 * and second-byte range. Sanitising repeats validation, appending each valid prefix and one
 * replacement per invalid part, whose length decodeUtf8 reports.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace csvshare {
namespace {

constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";

// The bytes a sequence with this lead byte has (0: the byte leads none) and
// the range of its second byte, which rules out overlong forms, surrogates
// (unless they are decoded) and code points above U+10FFFF.
struct Lead {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

// Bytes 80..C1 and F5..FF fall through to length 0. The ED case must come before the E1..EF range
// so that it can narrow the second byte.
Lead leadOf(unsigned char byte, Surrogates surrogates) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  if (byte == 0xE0) {
    return {3, 0xA0, 0xBF};
  }
  if (byte == 0xED && surrogates == Surrogates::Invalid) {
    return {3, 0x80, 0x9F};
  }
  if (byte >= 0xE1 && byte <= 0xEF) {
    return {3, 0x80, 0xBF};
  }
  if (byte == 0xF0) {
    return {4, 0x90, 0xBF};
  }
  if (byte >= 0xF1 && byte <= 0xF3) {
    return {4, 0x80, 0xBF};
  }
  if (byte == 0xF4) {
    return {4, 0x80, 0x8F};
  }
  return {0, 0, 0};
}

DecodedCharacter invalidPart(std::size_t length, bool truncated) {
  return {kReplacementCharacter, length, false, truncated};
}

// Where the ASCII run from `i` ends: eight bytes at a time, as report
// values are mostly ASCII.
std::size_t endOfAscii(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  // A word with no high bit set is eight ASCII bytes. After the first word that has one, the byte
  // loop finds the exact end.
  for (std::uint64_t word = 0; i + sizeof word <= text.size(); i += sizeof word) {
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) {
      break;
    }
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
    ++i;
  }
  return i;
}

}  // namespace

DecodedCharacter decodeUtf8(std::string_view text, Surrogates surrogates) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) {
    return {first, 1, true, false};
  }
  const Lead lead = leadOf(first, surrogates);
  if (lead.length == 0) {
    return invalidPart(1, false);
  }
  // Keeps the lead's payload bits: for length 3 the mask is 0xFF >> 4 = 0x0F, so E2 gives 2.
  char32_t codePoint = first & (0xFF >> (lead.length + 1));
  unsigned char low = lead.secondLow;
  unsigned char high = lead.secondHigh;
  // Only the second byte has a lead-specific range; later bytes need only be continuation bytes.
  // E0 80 fails at i = 1, giving an invalid part of length 1.
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (i >= text.size()) {
      // The text ends mid-sequence, so the bytes seen so far form one truncated invalid part.
      return invalidPart(i, true);
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < low || byte > high) {
      return invalidPart(i, false);
    }
    codePoint = (codePoint << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {codePoint, lead.length, true, false};
}

std::size_t validUtf8Prefix(std::string_view text) {
  std::size_t i = 0;
  while ((i = endOfAscii(text, i)) < text.size()) {
    const DecodedCharacter decoded = decodeUtf8(text.substr(i));
    if (!decoded.valid) {
      return i;
    }
    i += decoded.length;
  }
  return i;
}

void appendSanitisedUtf8(std::string_view text, std::string& out) {
  while (true) {
    const std::size_t valid = validUtf8Prefix(text);
    out.append(text.substr(0, valid));
    if (valid == text.size()) {
      return;
    }
    text.remove_prefix(valid);
    out.append(kEncodedReplacement);
    // decodeUtf8 reports the invalid part's length, at least 1, so the loop always moves on.
    text.remove_prefix(decodeUtf8(text).length);
  }
}

void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace csvshare
