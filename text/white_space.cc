#include "text/white_space.h"

#include "text/utf8.h"

namespace csvshare {

bool startsWithWhiteSpace(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  const auto first = static_cast<unsigned char>(text.front());
  if (first < 0x80) {
    return isWhiteSpace(first);
  }
  const DecodedCharacter decoded = decodeUtf8(text);
  return decoded.valid && isWhiteSpace(decoded.codePoint);
}

}  // namespace csvshare
