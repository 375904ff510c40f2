// POSIX: error texts and writing for the other files.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix_system.h"

namespace csvshare {
namespace {

// Linux gave a single write of 4 MiB or more into the page cache about ten
// times the cost of the same bytes in pieces of 1 MiB (200 MiB: 0.13 to
// 0.49 s against 0.03 to 0.04 s), so larger writes go in such pieces.
constexpr std::size_t kLargestWrite = std::size_t{1} << 20;

// The C library's text for `errnum`, first letter in lower case, as it
// stands inside a longer message.
std::string reasonText(int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

}  // namespace

Error systemError(std::string_view operation, std::string_view path, int errnum) {
  const ErrorKind kind = errnum == ENOENT  ? ErrorKind::NotFound
                         : errnum == EPIPE ? ErrorKind::ReaderGone
                                           : ErrorKind::Io;
  return operationError(kind, operation, path, reasonText(errnum));
}

std::unexpected<Error> failWithErrno(std::string_view operation, std::string_view path,
                                     int errnum) {
  return std::unexpected(systemError(operation, path, errnum));
}

int writeFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kLargestWrite);
    ssize_t written = ::write(fd, bytes.data(), piece);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (written == 0) {
      // No progress and no reason given: stop rather than spin for ever.
      return EIO;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace csvshare
