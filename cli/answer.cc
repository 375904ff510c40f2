#include "cli/answer.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "text/utf8.h"
#include "text/white_space.h"

namespace csvshare {
namespace {

struct Character {
  char32_t codePoint;  // U+FFFD for an invalid part
  std::string bytes;
};

// Decodes UTF-8 from a byte source one character at a time. A byte is read
// only while the bytes read so far could still begin a valid sequence, so a
// line feed always ends up as a character of its own and nothing past it is
// taken from the source.
class CharacterReader {
 public:
  explicit CharacterReader(const ByteSource& source) : source_(source) {}

  // The next character, std::nullopt at end of input, or the read error.
  Result<std::optional<Character>> next() {
    while (pending_.empty() || (!ended_ && decodeUtf8(pending_).truncated)) {
      auto byte = source_();
      if (!byte) {
        return std::unexpected(byte.error());
      }
      if (!*byte) {
        ended_ = true;
        break;
      }
      pending_ += **byte;
    }
    if (pending_.empty()) {
      return std::nullopt;
    }
    const DecodedCharacter decoded = decodeUtf8(pending_);
    Character character{decoded.codePoint, pending_.substr(0, decoded.length)};
    pending_.erase(0, decoded.length);
    return character;
  }

 private:
  const ByteSource& source_;
  std::string pending_;  // read, not yet decoded: at most one sequence's bytes
  bool ended_ = false;
};

using NextCharacter = Result<std::optional<Character>>;

bool holds(const NextCharacter& character, bool (*test)(char32_t)) {
  return character && *character && test((*character)->codePoint);
}

bool isLineFeed(char32_t c) {
  return c == '\n';
}
// White space but the line feed, which ends the answer.
bool isBlank(char32_t c) {
  return !isLineFeed(c) && isWhiteSpace(c);
}
bool isWordCharacter(char32_t c) {
  return !isLineFeed(c) && !isWhiteSpace(c);
}

NextCharacter skipBlanks(CharacterReader& reader, NextCharacter character) {
  while (holds(character, isBlank)) {
    character = reader.next();
  }
  return character;
}

}  // namespace

Result<std::string> readAnswer(const ByteSource& source) {
  CharacterReader reader(source);
  NextCharacter character = skipBlanks(reader, reader.next());
  if (!character) {
    return std::unexpected(character.error());
  }
  if (!*character) {
    return fail(ErrorKind::Io, "EOF");
  }
  if (holds(character, isLineFeed)) {
    return fail(ErrorKind::Format, "unexpected newline");
  }
  std::string word;
  while (holds(character, isWordCharacter)) {
    if (word.size() < kLongestAnswerKept) {
      word += (*character)->bytes;
    }
    character = reader.next();
  }
  character = skipBlanks(reader, std::move(character));
  if (!character) {
    return std::unexpected(character.error());
  }
  if (*character && !holds(character, isLineFeed)) {
    return fail(ErrorKind::Format, "expected newline");
  }
  return word;
}

}  // namespace csvshare
