#include "html/utf8.h"

namespace csvshare::html {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
  int trailing;       // continuation bytes that must follow; -1: never valid
  unsigned char low;  // range allowed for the first continuation byte
  unsigned char high;
};

// The bounds on the first continuation byte exclude overlongs, surrogates
// and code points above U+10FFFF, as in the decoder of the Encoding Standard.
LeadByte classify(unsigned char byte) {
  if (byte < 0x80) {
    return {0, 0x80, 0xBF};
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    return {1, 0x80, 0xBF};
  }
  if (byte == 0xE0) {
    return {2, 0xA0, 0xBF};
  }
  if (byte == 0xED) {
    return {2, 0x80, 0x9F};
  }
  if (byte >= 0xE1 && byte <= 0xEF) {
    return {2, 0x80, 0xBF};
  }
  if (byte == 0xF0) {
    return {3, 0x90, 0xBF};
  }
  if (byte >= 0xF1 && byte <= 0xF3) {
    return {3, 0x80, 0xBF};
  }
  if (byte == 0xF4) {
    return {3, 0x80, 0x8F};
  }
  return {-1, 0, 0};
}

// Bytes of the maximal prefix of `text` that could start a valid sequence;
// `complete` tells whether it is a whole one. Never 0 for non-empty text.
std::size_t scanSequence(std::string_view text, bool& complete) {
  const LeadByte lead = classify(static_cast<unsigned char>(text[0]));
  complete = false;
  if (lead.trailing < 0) {
    return 1;
  }
  unsigned char low = lead.low;
  unsigned char high = lead.high;
  std::size_t length = 1;
  for (int i = 0; i < lead.trailing; ++i) {
    if (length >= text.size()) {
      return length;
    }
    const auto byte = static_cast<unsigned char>(text[length]);
    if (byte < low || byte > high) {
      return length;
    }
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  complete = true;
  return length;
}

}  // namespace

std::size_t validSequenceLength(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  bool complete = false;
  const std::size_t length = scanSequence(text, complete);
  return complete ? length : 0;
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = validSequenceLength(text.substr(i));
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

void appendSanitisedUtf8(std::string_view text, std::string& out) {
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    bool complete = false;
    const std::size_t length = scanSequence(text.substr(i), complete);
    if (!complete) {
      out.append(text.substr(runStart, i - runStart));
      out.append(kReplacement);
      runStart = i + length;
    }
    i += length;
  }
  out.append(text.substr(runStart));
}

}  // namespace csvshare::html
