#pragma once

#include <string_view>

namespace csvshare {

// Unicode white space: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// startsWithWhiteSpace for a first byte of 0x80 or above: it decodes.
bool startsWithWideWhiteSpace(std::string_view text);

// True when the first character of `text`, read as UTF-8, is white space.
// Bytes that do not begin with a valid character (a lone 0xA0, a truncated or
// overlong sequence) are not. Inline for the common ASCII start: a report
// asks it of every value.
inline bool startsWithWhiteSpace(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  const auto first = static_cast<unsigned char>(text.front());
  return first < 0x80 ? isWhiteSpace(first) : startsWithWideWhiteSpace(text);
}

}  // namespace csvshare
