// What the files of both systems share.

#include "platform/fs.h"

#include <cstdint>
#include <string>
#include <utility>

namespace csvshare {

Result<std::size_t> InputFile::took(std::size_t got, std::size_t wanted) {
  if (got != 0) {
    bytesRead_ += static_cast<std::int64_t>(got);
    // Most input files are read whole by one call; a second, only to meet
    // the end, would add a fifth to the system calls of each.
    endMet_ = got < wanted && bytesRead_ == sizeAtOpen_;
    return got;
  }
  // Only an end before the size at the open costs a second look.
  if (sizeAtOpen_ > bytesRead_) {
    std::int64_t now = currentSize();
    if (now != kNoSize && now < sizeAtOpen_) {
      return std::unexpected(
          operationError(ErrorKind::Io, "read", path_, "file shrank while being read"));
    }
  }
  return 0;
}

std::string temporaryFileName(std::uint64_t noise) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".csvshare-";
  for (int letter = 0; letter < 6; ++letter) {
    // The high bits of a linear congruential step: its low bits repeat soon.
    noise = noise * 6364136223846793005ull + 1442695040888963407ull;
    name += kLetters[(noise >> 33) % (sizeof kLetters - 1)];
  }
  return name + ".tmp";
}

// Each system removes its temporary file its own way; moving and ending an
// output file are the same on both.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      handle_(std::move(other.handle_)),
      written_(other.written_),
      handedToDisk_(other.handedToDisk_) {}

OutputFile::~OutputFile() {
  removeTemporary();
}

}  // namespace csvshare
