#pragma once

#include <string>
#include <string_view>

namespace csvshare {

// Conversions between the UTF-8 of the whole program and the UTF-16 of the
// Windows API. Pure functions, built on every system so that they are tested
// everywhere.

// What becomes of a surrogate code point written in UTF-8 form (ED A0..BF xx),
// which no valid UTF-8 holds.
enum class LoneSurrogates {
  Keep,     // names and paths: Windows names may hold lone surrogates
  Replace,  // text shown to the user: U+FFFD, like every invalid sequence
};

// `text` in UTF-16. Every byte sequence that is not valid UTF-8 (nor a kept
// surrogate) becomes one U+FFFD per maximal invalid part.
std::u16string utf8ToUtf16(std::string_view text, LoneSurrogates surrogates);

// `text` in UTF-8. A lone surrogate becomes its three-byte form, so that a
// name read from the system converts back to the same UTF-16.
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace csvshare
