/*
 * Decodes the first character; invalid or truncated sequences never count as white space.
 */
#include "text/white_space.h"

#include "text/utf8.h"

namespace csvshare {

bool startsWithWideWhiteSpace(std::string_view text) {
  const DecodedCharacter decoded = decodeUtf8(text);
  return decoded.valid && isWhiteSpace(decoded.codePoint);
}

}  // namespace csvshare
