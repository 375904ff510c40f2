#include "cli/answer.h"

#include <cstddef>
#include <string_view>
#include <utility>

namespace csvshare {
namespace {

constexpr char32_t kInvalid = 0xFFFD;

struct Character {
  char32_t codePoint;  // kInvalid for a byte that begins no valid sequence
  std::string bytes;
};

bool isBlank(char32_t c) {
  return c == 0x09 || (c >= 0x0B && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// How many bytes a sequence with this lead byte has (0: the byte leads none),
// and the range of its second byte, which excludes overlong forms, surrogates
// and code points above U+10FFFF.
struct SequenceShape {
  std::size_t length;
  int secondLow;
  int secondHigh;
};

SequenceShape sequenceShape(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return {3, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return {4, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF};
  }
  return {0, 0, 0};
}

// Decodes UTF-8 from a byte source one character at a time. A byte is read
// only when the character being decoded needs it, and the bytes that showed
// a sequence to be invalid are decoded again, so a line feed always ends up
// as a character of its own and nothing past it is taken from the source.
class CharacterReader {
 public:
  explicit CharacterReader(const ByteSource& source) : source_(source) {}

  // The next character, std::nullopt at end of input, or the read error.
  Result<std::optional<Character>> next() {
    auto lead = nextByte();
    if (!lead) {
      return std::unexpected(lead.error());
    }
    if (!*lead) {
      return std::nullopt;
    }
    auto first = static_cast<unsigned char>(**lead);
    if (first < 0x80) {
      return Character{first, std::string(1, **lead)};
    }
    return decodeSequence(first);
  }

 private:
  Result<std::optional<char>> nextByte() {
    if (!pending_.empty()) {
      char c = pending_.front();
      pending_.erase(0, 1);
      return c;
    }
    if (ended_) {
      return std::nullopt;
    }
    auto byte = source_();
    if (byte && !*byte) {
      ended_ = true;
    }
    return byte;
  }

  // A sequence led by `first` (0x80 or above).
  Result<std::optional<Character>> decodeSequence(unsigned char first) {
    SequenceShape shape = sequenceShape(first);
    std::size_t length = shape.length;
    int low = shape.secondLow;
    int high = shape.secondHigh;
    if (length == 0) {
      return invalid(first, "");
    }
    char32_t codePoint = first & (0xFF >> (length + 1));
    std::string following;
    while (following.size() + 1 < length) {
      auto byte = nextByte();
      if (!byte) {
        return std::unexpected(byte.error());
      }
      if (!*byte) {
        return invalid(first, following);
      }
      following += **byte;
      auto value = static_cast<unsigned char>(**byte);
      if (value < low || value > high) {
        return invalid(first, following);
      }
      codePoint = (codePoint << 6) | (value & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    return Character{codePoint, static_cast<char>(first) + following};
  }

  // The lead byte alone is the character; the bytes read after it come again.
  Result<std::optional<Character>> invalid(unsigned char first, std::string_view following) {
    pending_.insert(0, following);
    return Character{kInvalid, std::string(1, static_cast<char>(first))};
  }

  const ByteSource& source_;
  std::string pending_;
  bool ended_ = false;
};

using NextCharacter = Result<std::optional<Character>>;

bool holds(const NextCharacter& character, bool (*test)(char32_t)) {
  return character && *character && test((*character)->codePoint);
}

bool isLineFeed(char32_t c) {
  return c == '\n';
}
bool isWordCharacter(char32_t c) {
  return !isLineFeed(c) && !isBlank(c);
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
