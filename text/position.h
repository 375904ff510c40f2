#pragma once

#include <cstddef>
#include <string_view>

namespace csvshare {

// A place in a text for messages, both counted from 1. LF, CR LF and a lone
// CR each end a line; columns count characters (every byte but a UTF-8
// continuation byte).
struct TextPosition {
  int line = 1;
  int column = 1;
  bool operator==(const TextPosition&) const = default;
};

// Walks a text forward, keeping the position of the byte it stands at.
class PositionCounter {
 public:
  // `start`: the position of the text's first byte.
  explicit PositionCounter(std::string_view text, TextPosition start = {})
      : text_(text), position_(start) {}

  // Moves to byte `offset` (at most the text's size, not behind the current).
  void advanceTo(std::size_t offset);

  std::size_t offset() const { return offset_; }
  TextPosition position() const { return position_; }

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
  TextPosition position_;
};

// The position of byte `offset` of `text`, whose first byte is at `start`.
inline TextPosition positionAt(std::string_view text, std::size_t offset, TextPosition start = {}) {
  PositionCounter counter(text, start);
  counter.advanceTo(offset);
  return counter.position();
}

}  // namespace csvshare
