// What the files of both systems share.

#include "platform/fs.h"

namespace csvshare {

Result<std::size_t> InputFile::took(std::size_t got) {
  if (got != 0) {
    bytesRead_ += static_cast<std::int64_t>(got);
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

}  // namespace csvshare
