// POSIX: the arguments, the standard streams and the end of the process.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/posix_system.h"

namespace csvshare {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void makeClosedPipesFailWrites() {
  ::signal(SIGPIPE, SIG_IGN);
}

Result<void> writeStandardOutput(std::string_view bytes) {
  if (int error = writeFully(STDOUT_FILENO, bytes); error != 0) {
    return failWithErrno("write", "/dev/stdout", error);
  }
  return {};
}

// Exactly as the default action of SIGPIPE: the status says so to the shell.
void endForGoneReader() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipeOnly;
  ::sigemptyset(&pipeOnly);
  ::sigaddset(&pipeOnly, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  ::raise(SIGPIPE);
  ::_exit(1);
}

void writeStandardError(std::string_view bytes) {
  writeFully(STDERR_FILENO, bytes);
}

bool standardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool standardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool standardInputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

int standardErrorColumns() {
  winsize size{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

Result<std::optional<char>> StandardInput::readByte() {
  while (true) {
    char byte;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) {
      return byte;
    }
    if (got == 0 || errno == EBADF) {
      return std::nullopt;
    }
    if (errno != EINTR) {
      return failWithErrno("read", "/dev/stdin", errno);
    }
  }
}

void holdClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // The lowest free descriptor is `fd` itself; the access mode is the
      // opposite of the stream's, so every read or write fails with EBADF.
      ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    }
  }
}

void endProcess(int status) {
  ::_exit(status);
}

}  // namespace csvshare
