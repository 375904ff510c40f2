// POSIX: the presence test, directory listing and files.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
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

// The size of a regular file, or InputFile's kNoSize for anything else.
std::int64_t regularFileSize(int fd, std::int64_t none) {
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return none;
  }
  return static_cast<std::int64_t>(status.st_size);
}

// "dir/" of "dir/name", "" of a bare name.
std::string folderPrefix(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where the symbolic links at `path` lead, link after link; `path` itself
// when it is none. A loop, or a link that cannot be read, stops the walk:
// the open that follows then reports what is wrong.
std::string followLinks(std::string path) {
  constexpr int kMostLinks = 40;  // as the kernel follows
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return path;
    }
    std::string link(PATH_MAX, '\0');
    ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) {
      return path;
    }
    link.resize(static_cast<std::size_t>(length));
    path = link.starts_with('/') ? link : folderPrefix(path) + link;
  }
  return path;
}

bool isSameFile(const std::string& path, const struct stat& opened) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && status.st_dev == opened.st_dev &&
         status.st_ino == opened.st_ino;
}

// Noise that no other run is likely to draw: from the system's random
// source, or from the clock and process number where it has none yet.
std::uint64_t nameNoise() {
  std::uint64_t noise;
  if (::getrandom(&noise, sizeof noise, GRND_NONBLOCK) != sizeof noise) {
    noise = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                       ::getpid());
  }
  return noise;
}

struct Temporary {
  int fd;
  std::string path;
};

// A new file ".csvshare-XXXXXX.tmp" in the folder of `target`, made with
// O_EXCL so that it is no file that was there before, and held for removal
// at an early end. Returns the errno of the failure.
std::expected<Temporary, int> createTemporaryBeside(const std::string& target) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path = folderPrefix(target) + temporaryFileName(nameNoise());
    EndingSignalsDeferred deferred;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (!holdTemporaryFile(path)) {
        ::close(fd);
        ::unlink(path.c_str());
        return std::unexpected(ENAMETOOLONG);
      }
      return Temporary{fd, std::move(path)};
    }
    if (errno != EEXIST) {
      return std::unexpected(errno);
    }
  }
  return std::unexpected(EEXIST);
}

// The replaced file's permission bits, and its owner where the process may
// set it (the owner first: a change of owner may clear bits).
void takeOverModeAndOwner(int fd, const struct stat& replaced) {
  struct stat made;
  if (::fstat(fd, &made) == 0 &&
      (made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid)) {
    // Refused unless the process may give the file away: it stays ours.
    int owned = ::fchown(fd, replaced.st_uid, replaced.st_gid);
    (void)owned;
  }
  int moded = ::fchmod(fd, replaced.st_mode & 07777);
  (void)moded;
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
  // O_NONBLOCK does not change how a regular file with data reads, so
  // clearing it costs two calls only for the rest: pipes, devices, and
  // pseudo-files stated empty, some of which wait for data.
  const std::int64_t size = regularFileSize(fd, kNoSize);
  if (size <= 0) {
    if (int error = clearNonBlocking(fd); error != 0) {
      ::close(fd);
      return failWithErrno("open", path, error);
    }
  }
  return InputFile(std::move(path), FileHandle(fd), size);
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
  if (endMet_) {
    return 0;
  }
  const int fd = descriptorOf(handle_.native());
  if (bytesRead_ == 0 && (sizeAtOpen_ == kNoSize || sizeAtOpen_ > std::ssize(buffer))) {
    // Only a hint, for a file read in more than one call; it fails
    // harmlessly on pipes and devices.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  while (true) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got >= 0) {
      return took(static_cast<std::size_t>(got), buffer.size());
    }
    if (errno != EINTR) {
      return failWithErrno("read", path_, errno);
    }
  }
}

std::int64_t InputFile::currentSize() const {
  return regularFileSize(descriptorOf(handle_.native()), kNoSize);
}

Result<OutputFile> OutputFile::create(std::string path) {
  std::string target = followLinks(path);
  // Opened for writing first: a file that may not be written is refused
  // before anything is written, as a plain create refuses it.
  FileHandle existing(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  struct stat status {};
  if (!existing.isOpen()) {
    if (errno != ENOENT) {
      return failWithErrno("open", path, errno);
    }
  } else if (::fstat(descriptorOf(existing.native()), &status) != 0) {
    return failWithErrno("open", path, errno);
  }
  // The file opened must be the one a rename would replace: a link under
  // /proc that leads to a pipe names no file to rename over.
  const bool renamable = !existing.isOpen() || (S_ISREG(status.st_mode) && status.st_nlink == 1 &&
                                                isSameFile(target, status));
  if (renamable) {
    auto temporary = createTemporaryBeside(target);
    if (temporary) {
      if (existing.isOpen()) {
        takeOverModeAndOwner(temporary->fd, status);
      }
      return OutputFile(std::move(path), std::move(target), std::move(temporary->path),
                        FileHandle(temporary->fd));
    }
    // A folder that may not be written, though the file in it may: in place.
    const bool writableInPlace =
        existing.isOpen() && (temporary.error() == EACCES || temporary.error() == EPERM);
    if (!writableInPlace) {
      return failWithErrno("open", path, temporary.error());
    }
  }
  if (S_ISREG(status.st_mode) && ::ftruncate(descriptorOf(existing.native()), 0) != 0) {
    return failWithErrno("open", path, errno);
  }
  return OutputFile(std::move(path), std::move(target), std::string(), std::move(existing));
}

void OutputFile::removeTemporary() {
  if (!temporary_.empty()) {
    handle_ = FileHandle();
    ::unlink(temporary_.c_str());
    releaseTemporaryFile();
    temporary_.clear();
  }
}

Result<void> OutputFile::write(std::string_view bytes) {
  if (!handle_.isOpen()) {
    return failWithErrno("write", path_, EBADF);
  }
  const int fd = descriptorOf(handle_.native());
  while (!bytes.empty()) {
    // A step at a time, so that the disk starts on a long value before it
    // has all been written.
    const std::string_view step =
        temporary_.empty() ? bytes : bytes.substr(0, kWriteBackStep - (written_ - handedToDisk_));
    if (int error = writeFully(fd, step); error != 0) {
      return failWithErrno("write", path_, error);
    }
    written_ += step.size();
    bytes.remove_prefix(step.size());
    if (!temporary_.empty() && written_ - handedToDisk_ >= kWriteBackStep) {
      // The disk writes while the report grows, so the flush before the
      // rename waits only for the last step. Only a start, never a wait: a
      // failure here shows again, and counts, at that flush.
      ::sync_file_range(fd, static_cast<off_t>(handedToDisk_),
                        static_cast<off_t>(written_ - handedToDisk_), SYNC_FILE_RANGE_WRITE);
      handedToDisk_ = written_;
    }
  }
  return {};
}

Result<void> OutputFile::commit() {
  if (!handle_.isOpen()) {
    return {};
  }
  const int fd = descriptorOf(handle_.native());
  if (!temporary_.empty() && ::fsync(fd) != 0) {
    return failWithErrno("write", path_, errno);
  }
  // The descriptor is released even when close reports an error, so it is
  // never closed a second time.
  handle_.release();
  if (::close(fd) < 0) {
    return failWithErrno("close", path_, errno);
  }
  if (temporary_.empty()) {
    return {};
  }
  EndingSignalsDeferred deferred;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return failWithErrno("rename", path_, errno);
  }
  releaseTemporaryFile();
  temporary_.clear();
  return {};
}

}  // namespace csvshare
