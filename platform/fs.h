#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/byte_sink.h"
#include "text/error.h"

namespace csvshare {

// The presence test: true exactly when a status query of `path`, taken as
// typed and following symbolic links, fails with a not-found error. The empty
// path is missing; every other failure (access denied, a link loop) counts as
// present.
bool isMissing(std::string_view path);

// The names in `dir` (taken as typed), without "." and "..", sorted by their
// bytes. On failure the error reads "open DIR: reason" (or "read DIR: reason"
// when the listing fails part-way).
Result<std::vector<std::string>> listDirectory(std::string_view dir);

// An open file of the system, closed when the handle goes; a failure to
// close is then ignored. Move-only.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(intptr_t native) : native_(native) {}
  FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    FileHandle old(std::move(*this));
    native_ = std::exchange(other.native_, kNone);
    return *this;
  }
  ~FileHandle();

  bool isOpen() const { return native_ != kNone; }
  intptr_t native() const { return native_; }
  // Gives up ownership: the caller closes.
  intptr_t release() { return std::exchange(native_, kNone); }

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t native_ = kNone;
};

// A file opened for reading. Opening never blocks, so a FIFO without a writer
// reads as empty. Errors read "open PATH: reason" and "read PATH: reason".
class InputFile {
 public:
  static Result<InputFile> open(std::string path);

  // Fills up to buffer.size() bytes; 0 means end of file.
  Result<std::size_t> read(std::span<char> buffer);

  const std::string& path() const { return path_; }

 private:
  InputFile(std::string path, FileHandle handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}
  std::string path_;
  FileHandle handle_;
};

// A file created (or truncated) for reading and writing, permission bits 0666
// before the umask, no directory created on the way. Errors read
// "open PATH: reason", "write PATH: reason" and "close PATH: reason", PATH as
// passed to create().
class OutputFile final : public ByteSink {
 public:
  static Result<OutputFile> create(std::string path);

  // Writes all of `bytes` (retrying short writes) or fails.
  Result<void> write(std::string_view bytes) override;
  Result<void> close();

  const std::string& path() const { return path_; }

 private:
  OutputFile(std::string path, FileHandle handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}
  std::string path_;
  FileHandle handle_;  // closed by close(), or at the latest when the file goes
};

}  // namespace csvshare
