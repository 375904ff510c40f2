#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace csvshare {

// UTF-8 as the whole program reads and writes it. Invalid input is never an
// error here: each maximal invalid part (the longest start of a sequence that
// could still have become valid, at least one byte) is one U+FFFD, exactly as
// a browser's decoder and the Unicode standard's recommended practice do.

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Whether an encoded surrogate (ED A0..BF xx), which no valid UTF-8 holds, is
// decoded: Windows names may hold lone surrogates and must convert back.
enum class Surrogates { Invalid, Decoded };

struct DecodedCharacter {
  char32_t codePoint;  // kReplacementCharacter unless valid
  std::size_t length;  // bytes taken: the sequence or the invalid part, at least 1
  bool valid;
  // Invalid only because the text ended: more bytes could still complete it.
  bool truncated;
};

// The character at the front of `text`, which must not be empty.
DecodedCharacter decodeUtf8(std::string_view text, Surrogates surrogates = Surrogates::Invalid);

// How many bytes at the front of `text` are valid UTF-8.
std::size_t validUtf8Prefix(std::string_view text);

inline bool isValidUtf8(std::string_view text) {
  return validUtf8Prefix(text) == text.size();
}

// Appends `text` to `out` with each maximal invalid part replaced by one
// U+FFFD. Valid input is copied.
void appendSanitisedUtf8(std::string_view text, std::string& out);

// Appends the encoding of `c`, which must be at most U+10FFFF; a surrogate
// gets its three-byte form.
void appendUtf8(char32_t c, std::string& out);

}  // namespace csvshare
