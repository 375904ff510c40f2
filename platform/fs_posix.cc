// POSIX: the presence test, directory listing and files.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/fs.h"
#include "platform/posix_system.h"

namespace csvshare {
namespace {

int descriptorOf(intptr_t handle) {
  return static_cast<int>(handle);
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

}  // namespace csvshare
