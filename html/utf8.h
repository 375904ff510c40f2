#pragma once

#include <string>
#include <string_view>

namespace csvshare::html {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code
// points above U+10FFFF).
bool isValidUtf8(std::string_view text);

// Appends `text` to `out`, each maximal invalid subsequence replaced by one
// U+FFFD, exactly as a browser's UTF-8 decoder does. Valid input is copied.
void appendSanitisedUtf8(std::string_view text, std::string& out);

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when it does not start with one (or is empty).
std::size_t validSequenceLength(std::string_view text);

}  // namespace csvshare::html
