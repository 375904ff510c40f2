#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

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

// A file opened for reading. Opening never blocks, so a FIFO without a writer
// reads as empty. Errors read "open PATH: reason" and "read PATH: reason".
class InputFile {
 public:
  static Result<InputFile> open(std::string path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();  // closes; a failure to close is ignored

  // Fills up to buffer.size() bytes; 0 means end of file.
  Result<std::size_t> read(std::span<char> buffer);

  const std::string& path() const { return path_; }

 private:
  InputFile(std::string path, intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  intptr_t handle_ = -1;
};

// A file created (or truncated) for reading and writing, permission bits 0666
// before the umask, no directory created on the way. Errors read
// "open PATH: reason", "write PATH: reason" and "close PATH: reason", PATH as
// passed to create().
class OutputFile {
 public:
  static Result<OutputFile> create(std::string path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // closes if still open; a failure is ignored

  // Writes all of `bytes` (retrying short writes) or fails.
  Result<void> write(std::string_view bytes);
  Result<void> close();

  const std::string& path() const { return path_; }

 private:
  OutputFile(std::string path, intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  intptr_t handle_ = -1;
};

}  // namespace csvshare
