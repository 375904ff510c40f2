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

  // Fills up to buffer.size() bytes; 0 means end of file. A regular file
  // that ends before the size it had at the open, and whose size, looked at
  // again then, is below it, was cut short by another program while read:
  // "read PATH: file shrank while being read". One that grew is read to
  // where its end is met, and so is one whose size stays as stated (a
  // pseudo-file that states 4096 bytes and holds a few). A regular file
  // whose read comes back short at the size it had at the open has ended
  // there: the call that would only say so is spared.
  Result<std::size_t> read(std::span<char> buffer);

  const std::string& path() const { return path_; }

 private:
  static constexpr std::int64_t kNoSize = -1;

  InputFile(std::string path, FileHandle handle, std::int64_t sizeAtOpen)
      : path_(std::move(path)), handle_(std::move(handle)), sizeAtOpen_(sizeAtOpen) {}
  // The result of a read that got `got` of `wanted` bytes: counted, or at
  // the end checked against the size at the open.
  Result<std::size_t> took(std::size_t got, std::size_t wanted);
  std::int64_t currentSize() const;  // kNoSize when the system does not tell

  std::string path_;
  FileHandle handle_;
  std::int64_t sizeAtOpen_;  // kNoSize for all but regular files
  std::int64_t bytesRead_ = 0;
  bool endMet_ = false;  // the last read came back short at sizeAtOpen_
};

// The file that a report is written to, at `path` (cleaned already), which
// it replaces only once it is whole. It is written to a new temporary file
// in the same folder (".csvshare-XXXXXX.tmp", made so that it cannot be an
// existing file), which commit() flushes to the disk and renames over the
// file at `path`. Until then that file is untouched; a run that ends early
// (through the log's fatal operation, or by an ending signal, early_end.h)
// removes the temporary file, and so does a file that goes uncommitted.
//
// A symbolic link at `path` is followed: the file it leads to is replaced
// and the link keeps pointing there. A replaced file keeps its permission
// bits and, where the process may set it, its owner; a new one gets 0666
// less the umask, as a plain create gives it. Where a rename cannot serve,
// the file at `path` is truncated and written in place, as a plain create
// does: it is no regular file (a device, a FIFO), it has more than one
// hard link, or its folder may not be written though the file may.
//
// The file at `path` is checked for writing before anything is written, so
// one that may not be written is refused at create(). Every error names
// `path`: "open PATH: reason", "write PATH: reason" (also for a flush to the
// disk that failed), "close PATH: reason", "rename PATH: reason".
class OutputFile final : public ByteSink {
 public:
  static Result<OutputFile> create(std::string path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile() override;

  // Writes all of `bytes` (retrying short writes) or fails.
  Result<void> write(std::string_view bytes) override;
  // Puts the report in place: flushes it to the disk, closes it and renames
  // it over the file at `path`; written in place, it is only closed.
  Result<void> commit();

  const std::string& path() const { return path_; }
  // False when the report is written in place.
  bool replacesByRename() const { return !temporary_.empty(); }

 private:
  OutputFile(std::string path, std::string target, std::string temporary, FileHandle handle)
      : path_(std::move(path)),
        target_(std::move(target)),
        temporary_(std::move(temporary)),
        handle_(std::move(handle)) {}
  void removeTemporary();

  std::string path_;
  std::string target_;     // the file a rename replaces: `path`, or where its links lead
  std::string temporary_;  // empty when written in place, and once renamed
  FileHandle handle_;      // closed by commit(), or at the latest when the file goes
  // Bytes written, and how many of them the disk was already asked to write
  // back (on Linux, every kWriteBackStep bytes of a temporary report).
  std::uint64_t written_ = 0;
  std::uint64_t handedToDisk_ = 0;
  static constexpr std::uint64_t kWriteBackStep = std::uint64_t{8} << 20;
};

// The name of a report's temporary file, ".csvshare-XXXXXX.tmp", with six
// letters or digits drawn from `noise`; for OutputFile on either system.
std::string temporaryFileName(std::uint64_t noise);

}  // namespace csvshare
