#include "platform/utf16.h"

#include <cstddef>

namespace csvshare {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// The sequence length a lead byte announces (0: none) and the range of the
// byte after it, which rules out overlong forms and code points past
// U+10FFFF; surrogates are allowed here and judged by the caller.
struct Lead {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

Lead leadOf(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  if (byte >= 0xE0 && byte <= 0xEF) {
    return {3, static_cast<unsigned char>(byte == 0xE0 ? 0xA0 : 0x80), 0xBF};
  }
  if (byte >= 0xF0 && byte <= 0xF4) {
    return {4, static_cast<unsigned char>(byte == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(byte == 0xF4 ? 0x8F : 0xBF)};
  }
  return {0, 0, 0};
}

struct Decoded {
  char32_t codePoint;  // kReplacement for an invalid part
  std::size_t length;  // bytes taken
};

// The character at the front of `text`, or the maximal invalid part there.
Decoded decodeFront(std::string_view text) {
  auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) {
    return {first, 1};
  }
  Lead lead = leadOf(first);
  if (lead.length == 0) {
    return {kReplacement, 1};
  }
  char32_t codePoint = first & (0xFF >> (lead.length + 1));
  unsigned char low = lead.secondLow;
  unsigned char high = lead.secondHigh;
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (i >= text.size()) {
      return {kReplacement, i};
    }
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < low || byte > high) {
      return {kReplacement, i};
    }
    codePoint = (codePoint << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {codePoint, lead.length};
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
    return;
  }
  c -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (c >> 10));
  out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
}

void appendUtf8(std::string& out, char32_t c) {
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

}  // namespace

std::u16string utf8ToUtf16(std::string_view text, LoneSurrogates surrogates) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Decoded decoded = decodeFront(text);
    if (isSurrogate(decoded.codePoint) && surrogates == LoneSurrogates::Replace) {
      // Replaced as the maximal invalid part: the lead byte alone.
      decoded = {kReplacement, 1};
    }
    appendUtf16(out, decoded.codePoint);
    text.remove_prefix(decoded.length);
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    bool pairs = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                 text[i + 1] <= 0xDFFF;
    if (pairs) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace csvshare
