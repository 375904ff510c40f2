/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. utf8ToUtf16 decodes with a
 * surrogate mode chosen from LoneSurrogates and encodes through appendUtf16, while utf16ToUtf8
 * rejoins surrogate pairs and encodes each result with appendUtf8.
 */
#include "platform/utf16.h"

#include <cstddef>

#include "text/utf8.h"

namespace csvshare {
namespace {

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
    return;
  }
  // Above U+FFFF the pair holds the offset's high and low ten bits: U+1F600 leaves 0xF600, giving
  // 0xD83D then 0xDE00.
  c -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (c >> 10));
  out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text, LoneSurrogates surrogates) {
  std::u16string out;
  out.reserve(text.size());
  const Surrogates decoded =
      surrogates == LoneSurrogates::Keep ? Surrogates::Decoded : Surrogates::Invalid;
  while (!text.empty()) {
    const DecodedCharacter character = decodeUtf8(text, decoded);
    appendUtf16(out, character.codePoint);
    text.remove_prefix(character.length);
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate joins only the low surrogate right after it; any other unit stays single.
    bool pairs = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                 text[i + 1] <= 0xDFFF;
    if (pairs) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    appendUtf8(c, out);
  }
  return out;
}

}  // namespace csvshare
