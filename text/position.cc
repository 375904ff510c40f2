/*
 * Steps byte by byte to the target offset, never past the text's end. A CR directly before an LF
 * is skipped so the pair ends one line, and UTF-8 continuation bytes add no column.
 */
#include "text/position.h"

namespace csvshare {

void PositionCounter::advanceTo(std::size_t offset) {
  for (; offset_ < offset && offset_ < text_.size(); ++offset_) {
    const char byte = text_[offset_];
    const bool crBeforeLf =
        byte == '\r' && offset_ + 1 < text_.size() && text_[offset_ + 1] == '\n';
    if (crBeforeLf) {
      continue;  // the LF ends the line
    }
    if (byte == '\n' || byte == '\r') {
      ++position_.line;
      position_.column = 1;
    } else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
      ++position_.column;
    }
  }
}

}  // namespace csvshare
