#pragma once

// What the POSIX files of the platform layer share. Included only by them.

#include <signal.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text/error.h"

namespace csvshare {

// The one place where errno becomes an Error: "OPERATION PATH: reason", the
// reason being the C library's text with its first letter in lower case.
Error systemError(std::string_view operation, std::string_view path, int errnum);
std::unexpected<Error> failWithErrno(std::string_view operation, std::string_view path, int errnum);

// Writes all of `bytes` to `fd`, retrying interruptions and short writes.
// Returns 0, or the errno of the write that failed.
int writeFully(int fd, std::string_view bytes);

// The report's temporary file, for the ending signals and the log's fatal
// operation to remove (early_end.h). One at a time; false when the path is
// longer than any the system takes, and so nothing is held.
bool holdTemporaryFile(std::string_view path);
void releaseTemporaryFile();

// Holds back the ending signals while it lives, so that a file is made and
// held, or renamed and released, in one step as far as they can tell.
class EndingSignalsDeferred {
 public:
  EndingSignalsDeferred();
  ~EndingSignalsDeferred();
  EndingSignalsDeferred(const EndingSignalsDeferred&) = delete;
  EndingSignalsDeferred& operator=(const EndingSignalsDeferred&) = delete;

 private:
  sigset_t before_;
};

}  // namespace csvshare
