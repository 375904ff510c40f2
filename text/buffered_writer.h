#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "text/byte_sink.h"
#include "text/error.h"

namespace csvshare {

// Gathers small writes in a buffer of `capacity` bytes and hands them to the
// sink in large ones. Writes that fit are only copied, inline: the sink is
// called only when the buffer is full or flushed.
//
// - write(): a write that does not fit tops the buffer up, writes it out whole
//   and goes on, and a write larger than the whole buffer goes straight to the
//   sink when the buffer is empty. The sink sees the bytes in order, none lost
//   or repeated.
// - flush(): writes out what is buffered; it does not close the sink.
// - The first failed sink write is remembered: from then on write() and
//   flush() fail at once with that same error and the sink is never called
//   again. Bytes still buffered then are dropped.
// - The destructor does not flush, so no failure can go unseen: callers flush.
// The sink must outlive the writer.
class BufferedWriter {
 public:
  explicit BufferedWriter(ByteSink& sink, std::size_t capacity = 4096);
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  Result<void> write(std::string_view bytes) {
    if (failure_ || bytes.size() > room()) {
      return writeBeyondRoom(bytes);
    }
    append(bytes);
    return {};
  }

  Result<void> put(char byte) {
    if (failure_ || used_ == capacity_) {
      return writeBeyondRoom(std::string_view(&byte, 1));
    }
    buffer_[used_++] = byte;
    return {};
  }

  Result<void> flush();

  // Bytes waiting in the buffer.
  std::size_t buffered() const { return used_; }

 private:
  std::size_t room() const { return capacity_ - used_; }

  void append(std::string_view bytes) {
    bytes.copy(buffer_.get() + used_, bytes.size());
    used_ += bytes.size();
  }

  Result<void> writeBeyondRoom(std::string_view bytes);
  Result<void> writeBuffer();
  Result<void> writeOut(std::string_view bytes);

  ByteSink& sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::optional<Error> failure_;
};

}  // namespace csvshare
