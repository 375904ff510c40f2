// The POSIX implementation of the platform layer.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/console.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/path.h"

namespace csvshare {
namespace {

// The C library's text for `errnum`, first letter in lower case, as it
// stands inside a longer message.
std::string reasonText(int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

// The one place where errno becomes an Error: "OPERATION PATH: reason".
Error systemError(std::string_view operation, std::string_view path, int errnum) {
  std::string message(operation);
  message += ' ';
  message += path;
  message += ": ";
  message += reasonText(errnum);
  const ErrorKind kind = errnum == ENOENT  ? ErrorKind::NotFound
                         : errnum == EPIPE ? ErrorKind::ReaderGone
                                           : ErrorKind::Io;
  return Error{kind, std::move(message)};
}

std::unexpected<Error> failWithErrno(std::string_view operation, std::string_view path,
                                     int errnum) {
  return std::unexpected(systemError(operation, path, errnum));
}

int descriptorOf(intptr_t handle) {
  return static_cast<int>(handle);
}

// Writes all of `bytes` to `fd`, retrying interruptions and short writes.
// Returns 0, or the errno of the write that failed.
int writeFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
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

// Clears O_NONBLOCK so that reads wait for data as usual once the open
// itself could not block. Returns 0 or the errno of the failure.
int clearNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return errno;
  }
  return 0;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  return cleanPosixPath(path);
}

std::string joinPath(std::string_view dir, std::string_view name) {
  return joinPosixPath(dir, name);
}

bool isMissing(std::string_view path) {
  if (path.empty()) {
    return true;
  }
  struct stat status;
  if (::stat(std::string(path).c_str(), &status) == 0) {
    return false;
  }
  return errno == ENOENT || errno == ENOTDIR;
}

Result<std::vector<std::string>> listDirectory(std::string_view dir) {
  std::string dirText(dir);
  DIR* stream = ::opendir(dirText.c_str());
  if (stream == nullptr) {
    return failWithErrno("open", dir, errno);
  }
  std::vector<std::string> names;
  int readError = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      readError = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  ::closedir(stream);
  if (readError != 0) {
    return failWithErrno("read", dir, readError);
  }
  // std::string compares as unsigned bytes, shorter first on a common prefix.
  std::sort(names.begin(), names.end());
  return names;
}

FileHandle::~FileHandle() {
  if (isOpen()) {
    ::close(descriptorOf(native_));
  }
}

Result<InputFile> InputFile::open(std::string path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return failWithErrno("open", path, errno);
  }
  if (int error = clearNonBlocking(fd); error != 0) {
    ::close(fd);
    return failWithErrno("open", path, error);
  }
  // Only a hint: it fails harmlessly on pipes and devices.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return InputFile(std::move(path), FileHandle(fd));
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
  while (true) {
    ssize_t got = ::read(descriptorOf(handle_.native()), buffer.data(), buffer.size());
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      return failWithErrno("read", path_, errno);
    }
  }
}

Result<OutputFile> OutputFile::create(std::string path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return failWithErrno("open", path, errno);
  }
  return OutputFile(std::move(path), FileHandle(fd));
}

Result<void> OutputFile::write(std::string_view bytes) {
  if (!handle_.isOpen()) {
    return failWithErrno("write", path_, EBADF);
  }
  if (int error = writeFully(descriptorOf(handle_.native()), bytes); error != 0) {
    return failWithErrno("write", path_, error);
  }
  return {};
}

Result<void> OutputFile::close() {
  if (!handle_.isOpen()) {
    return {};
  }
  // The descriptor is released even when close reports an error, so it is
  // never closed a second time.
  int fd = descriptorOf(handle_.release());
  if (::close(fd) < 0) {
    return failWithErrno("close", path_, errno);
  }
  return {};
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

Result<std::optional<char>> readStandardInputByte() {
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

std::tm localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

void* allocateTableMemory(std::size_t bytes) {
  // Fresh anonymous pages come zero-filled; asking for zero-filled heap
  // memory would zero them a second time.
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    return nullptr;
  }
#ifdef MADV_HUGEPAGE
  ::madvise(memory, bytes, MADV_HUGEPAGE);  // only a hint: without it, small pages serve
#endif
  return memory;
}

void releaseTableMemory(void* memory, std::size_t bytes) {
  if (memory != nullptr) {
    ::munmap(memory, bytes);
  }
}

}  // namespace csvshare
