#pragma once

// Character classes and small text helpers shared by the HTML machine and
// its sub-machines for script, style and URLs.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace csvshare::html {

inline bool isAsciiAlpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isAsciiDigit(char32_t c) {
  return c >= '0' && c <= '9';
}

inline bool isAsciiHexDigit(char32_t c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool isAsciiAlnum(char32_t c) {
  return isAsciiAlpha(c) || isAsciiDigit(c);
}

// HTML whitespace as the tokenizer sees it; CR never arrives (normalised).
inline bool isHtmlSpace(char32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ';
}

inline char32_t toAsciiLower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace csvshare::html
