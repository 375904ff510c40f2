// Windows: the presence test, directory listing and files.

#include <algorithm>
#include <climits>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/windows_system.h"

namespace csvshare {
namespace {

// Every other program may read, write, rename or delete a file while it is
// open here, as on Linux: a file that another program is writing can be read.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take a 32-bit length.
constexpr std::size_t kLargestTransfer = 1u << 30;

HANDLE handleOf(intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

intptr_t nativeOf(HANDLE handle) {
  return reinterpret_cast<intptr_t>(handle);
}

bool isNotFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH;
}

bool isDirectory(std::string_view path) {
  DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isDotEntry(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == L'\0') ||
         (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

// Truncates a new or existing disk file; devices such as NUL have no length.
bool truncateIfDiskFile(HANDLE file) {
  return ::GetFileType(file) != FILE_TYPE_DISK || ::SetEndOfFile(file) != 0;
}

}  // namespace

bool isMissing(std::string_view path) {
  if (path.empty()) {
    return true;
  }
  // Opening with no access right is the status query that follows links;
  // the backup flag lets it open directories.
  HANDLE file = ::CreateFileW(systemPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return false;
  }
  return isNotFound(::GetLastError());
}

Result<std::vector<std::string>> listDirectory(std::string_view dir) {
  if (dir.empty()) {
    return std::unexpected(systemError("open", dir, ERROR_PATH_NOT_FOUND));
  }
  WIN32_FIND_DATAW entry;
  HANDLE search =
      ::FindFirstFileExW(systemPath(joinWindowsPath(dir, "*")).c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<std::string> names;
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    // A drive's root holds no "." or "..": when empty, nothing matches.
    if (error == ERROR_FILE_NOT_FOUND && isDirectory(dir)) {
      return names;
    }
    return std::unexpected(systemError("open", dir, error));
  }
  DWORD error = ERROR_SUCCESS;
  do {
    if (!isDotEntry(entry.cFileName)) {
      names.push_back(fromWide(entry.cFileName));
    }
    if (!::FindNextFileW(search, &entry)) {
      error = ::GetLastError();
    }
  } while (error == ERROR_SUCCESS);
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    return std::unexpected(systemError("read", dir, error));
  }
  // std::string compares as unsigned bytes, shorter first on a common prefix.
  std::sort(names.begin(), names.end());
  return names;
}

FileHandle::~FileHandle() {
  if (isOpen()) {
    ::CloseHandle(handleOf(native_));
  }
}

Result<InputFile> InputFile::open(std::string path) {
  HANDLE file = ::CreateFileW(systemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return failWithLastError("open", path);
  }
  return InputFile(std::move(path), FileHandle(nativeOf(file)));
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
  DWORD got = 0;
  DWORD wanted = static_cast<DWORD>(std::min(buffer.size(), kLargestTransfer));
  if (::ReadFile(handleOf(handle_.native()), buffer.data(), wanted, &got, nullptr)) {
    return got;
  }
  DWORD error = ::GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
    return 0;  // a pipe whose writer closed it has ended
  }
  return std::unexpected(systemError("read", path_, error));
}

Result<OutputFile> OutputFile::create(std::string path) {
  HANDLE file = ::CreateFileW(systemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return failWithLastError("open", path);
  }
  FileHandle handle(nativeOf(file));
  if (!truncateIfDiskFile(file)) {
    return failWithLastError("open", path);
  }
  return OutputFile(std::move(path), std::move(handle));
}

Result<void> OutputFile::write(std::string_view bytes) {
  if (!handle_.isOpen()) {
    return std::unexpected(systemError("write", path_, ERROR_INVALID_HANDLE));
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), kLargestTransfer));
    if (!::WriteFile(handleOf(handle_.native()), bytes.data(), chunk, &written, nullptr)) {
      return failWithLastError("write", path_);
    }
    if (written == 0) {
      return std::unexpected(systemError("write", path_, ERROR_WRITE_FAULT));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

Result<void> OutputFile::close() {
  if (!handle_.isOpen()) {
    return {};
  }
  // Released even when closing fails, so it is never closed a second time.
  if (!::CloseHandle(handleOf(handle_.release()))) {
    return failWithLastError("close", path_);
  }
  return {};
}

}  // namespace csvshare
