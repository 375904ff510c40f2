/*
 * Handles what the inline write() and put() cannot: bytes beyond the buffer's room, or an error
 * already recorded. Every sink call passes through writeOut, which keeps the first error for later
 * calls.
 */
#include "text/buffered_writer.h"

namespace csvshare {

BufferedWriter::BufferedWriter(ByteSink& sink, std::size_t capacity)
    : sink_(sink), buffer_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

Result<void> BufferedWriter::flush() {
  if (failure_) {
    return std::unexpected(*failure_);
  }
  return writeBuffer();
}

Result<void> BufferedWriter::writeBeyondRoom(std::string_view bytes) {
  if (failure_) {
    return std::unexpected(*failure_);
  }
  while (bytes.size() > room()) {
    // With the buffer empty, the rest goes to the sink whole. For example, with capacity 4, 3
    // bytes used and 6 to write, 1 byte tops the buffer up and 4 are flushed, then the 5 left skip
    // the buffer.
    if (used_ == 0) {
      return writeOut(bytes);
    }
    const std::size_t part = room();
    append(bytes.substr(0, part));
    bytes.remove_prefix(part);
    if (auto flushed = writeBuffer(); !flushed) {
      return flushed;
    }
  }
  append(bytes);
  return {};
}

Result<void> BufferedWriter::writeBuffer() {
  if (used_ == 0) {
    return {};
  }
  const std::string_view pending(buffer_.get(), used_);
  used_ = 0;
  return writeOut(pending);
}

Result<void> BufferedWriter::writeOut(std::string_view bytes) {
  auto written = sink_.write(bytes);
  if (!written) {
    failure_ = written.error();
  }
  return written;
}

}  // namespace csvshare
