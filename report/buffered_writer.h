#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace csvshare {

// Anything that takes bytes whole or fails: `write` writes all of `bytes` or
// returns the error. OutputFile is one; tests use in-memory sinks.
template <class S>
concept ByteSink = requires(S& sink, std::string_view bytes) {
  { sink.write(bytes) } -> std::same_as<Result<void>>;
};

// Gathers small writes in a buffer of `Capacity` bytes and hands them to the
// sink in large ones.
//
// - write(): bytes that fit into the room left are only copied; a write that
//   does not fit tops the buffer up, writes it out whole and goes on, and a
//   write larger than the whole buffer goes straight to the sink when the
//   buffer is empty. The sink sees the bytes in order, none lost or repeated.
// - flush(): writes out what is buffered; it does not close the sink.
// - The first failed sink write is remembered: from then on write() and
//   flush() fail at once with that same error and the sink is never called
//   again. Bytes still buffered then are dropped.
// - The destructor does not flush, so no failure can go unseen: callers flush.
// The sink must outlive the writer.
template <ByteSink Sink, std::size_t Capacity = 4096>
class BufferedWriter {
 public:
  static_assert(Capacity > 0);

  explicit BufferedWriter(Sink& sink) : sink_(sink) {}
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  Result<void> write(std::string_view bytes) {
    if (failure_) {
      return std::unexpected(*failure_);
    }
    while (bytes.size() > room()) {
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

  Result<void> put(char byte) {
    if (failure_) {
      return std::unexpected(*failure_);
    }
    if (used_ == Capacity) {
      if (auto flushed = writeBuffer(); !flushed) {
        return flushed;
      }
    }
    buffer_[used_++] = byte;
    return {};
  }

  Result<void> flush() {
    if (failure_) {
      return std::unexpected(*failure_);
    }
    return writeBuffer();
  }

  // Bytes waiting in the buffer.
  std::size_t buffered() const { return used_; }

 private:
  std::size_t room() const { return Capacity - used_; }

  void append(std::string_view bytes) {
    bytes.copy(buffer_.data() + used_, bytes.size());
    used_ += bytes.size();
  }

  Result<void> writeBuffer() {
    if (used_ == 0) {
      return {};
    }
    const std::string_view pending(buffer_.data(), used_);
    used_ = 0;
    return writeOut(pending);
  }

  Result<void> writeOut(std::string_view bytes) {
    auto written = sink_.write(bytes);
    if (!written) {
      failure_ = written.error();
    }
    return written;
  }

  Sink& sink_;
  std::array<char, Capacity> buffer_;
  std::size_t used_ = 0;
  std::optional<Error> failure_;
};

}  // namespace csvshare
