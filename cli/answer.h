#pragma once

#include <functional>
#include <optional>
#include <string>

#include "text/error.h"

namespace csvshare {

// Hands out the input one byte at a time; std::nullopt is end of input.
using ByteSource = std::function<Result<std::optional<char>>()>;

// Reads one word, the answer to a yes/no question, from at most one line of
// `source`, decoded as UTF-8 (an invalid part is one character, never
// blank). Blanks around the word are skipped; no byte past
// the line feed is read. On success returns the word's bytes unchanged, cut
// short once it holds kLongestAnswerKept bytes (an endless word then costs no
// memory, and no word that long is a yes). On
// failure the error's message is "EOF" (input ended before a word),
// "unexpected newline" (the line holds no word), "expected newline" (a second
// word follows), or the text of the source's own read error.
Result<std::string> readAnswer(const ByteSource& source);

inline constexpr std::size_t kLongestAnswerKept = 64;

}  // namespace csvshare
