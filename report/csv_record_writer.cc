#include "report/csv_record_writer.h"

#include <array>

namespace csvshare {

namespace {

// UTF-8 is canonical, so a text starts with one of these characters exactly
// when it starts with its encoding; no general decoder is needed.
constexpr std::array<std::string_view, 19> kMultiByteWhiteSpace = {
    "\xC2\x85",      // U+0085
    "\xC2\xA0",      // U+00A0
    "\xE1\x9A\x80",  // U+1680
    "\xE2\x80\x80",  // U+2000 to U+200A
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8",  // U+2028
    "\xE2\x80\xA9",  // U+2029
    "\xE2\x80\xAF",  // U+202F
    "\xE2\x81\x9F",  // U+205F
    "\xE3\x80\x80",  // U+3000
};

bool isAsciiWhiteSpace(char byte) {
  return (byte >= '\t' && byte <= '\r') || byte == ' ';
}

bool isQuoteTrigger(char byte) {
  return byte == ',' || byte == '"' || byte == '\r' || byte == '\n';
}

}  // namespace

bool startsWithWhiteSpace(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  if (isAsciiWhiteSpace(text.front())) {
    return true;
  }
  if (static_cast<unsigned char>(text.front()) < 0x80) {
    return false;  // every multi-byte encoding starts at 0x80 or above
  }
  for (std::string_view encoding : kMultiByteWhiteSpace) {
    if (text.starts_with(encoding)) {
      return true;
    }
  }
  return false;
}

bool csvFieldNeedsQuotes(std::string_view field) {
  if (field.empty()) {
    return false;
  }
  // Some importers take a bare "\." line as the end of the data.
  if (field == "\\.") {
    return true;
  }
  for (char byte : field) {
    if (isQuoteTrigger(byte)) {
      return true;
    }
  }
  return startsWithWhiteSpace(field);
}

}  // namespace csvshare
