// Windows: the presence test, directory listing and files.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <expected>
#include <utility>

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
// Longer writes go in pieces of this size: under Wine on Linux a write of
// 100 MB in one call took 0.02 to 0.18 s longer than in 1 MiB pieces, as
// Linux's own single write of 4 MiB or more into the page cache does.
constexpr std::size_t kLargestWrite = std::size_t{1} << 20;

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

// Truncates a disk file; devices such as NUL have no length.
bool truncateIfDiskFile(HANDLE file) {
  return ::GetFileType(file) != FILE_TYPE_DISK || ::SetEndOfFile(file) != 0;
}

// The size of a disk file, or InputFile's kNoSize for anything else.
std::int64_t diskFileSize(HANDLE file, std::int64_t none) {
  LARGE_INTEGER size;
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) {
    return none;
  }
  return size.QuadPart;
}

// "dir\" of "dir\name", "C:" of "C:name", "" of a bare name.
std::wstring folderPrefix(const std::wstring& path) {
  std::size_t separator = path.find_last_of(L"\\/");
  if (separator != std::wstring::npos) {
    return path.substr(0, separator + 1);
  }
  return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : std::wstring();
}

// The file that the open `file` is, through any links (reparse points) at
// `path`; `path` itself when it is no link.
std::wstring fileReached(HANDLE file, const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  std::wstring final(32768, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= final.size()) {
    return path;
  }
  final.resize(length);
  return final;
}

// A disk file with one name: a rename can put a new file in its place.
bool isRenamable(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  return ::GetFileType(file) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file, &information) && information.nNumberOfLinks == 1;
}

// Noise that no other run is likely to draw. Not for secrecy: the file is
// made with CREATE_NEW, so a name taken is drawn again.
std::uint64_t nameNoise(unsigned attempt) {
  LARGE_INTEGER ticks;
  ::QueryPerformanceCounter(&ticks);
  return static_cast<std::uint64_t>(ticks.QuadPart) ^
         (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^ attempt;
}

struct Temporary {
  HANDLE file;
  std::wstring path;
};

// A new file ".csvshare-XXXXXX.tmp" in the folder of `target`, made with
// CREATE_NEW so that it is no file that was there before, and held for
// removal at an early end. Returns the error of the failure.
std::expected<Temporary, DWORD> createTemporaryBeside(const std::wstring& target) {
  constexpr unsigned kAttempts = 100;
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = temporaryFileName(nameNoise(attempt));  // ASCII
    std::wstring path = folderPrefix(target) + std::wstring(name.begin(), name.end());
    HANDLE file = createHeldTemporaryFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll);
    if (file != INVALID_HANDLE_VALUE) {
      return Temporary{file, std::move(path)};
    }
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return std::unexpected(error);
    }
  }
  return std::unexpected(static_cast<DWORD>(ERROR_FILE_EXISTS));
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
  return InputFile(std::move(path), FileHandle(nativeOf(file)), diskFileSize(file, kNoSize));
}

std::int64_t InputFile::currentSize() const {
  return diskFileSize(handleOf(handle_.native()), kNoSize);
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
  if (endMet_) {
    return 0;
  }
  DWORD got = 0;
  DWORD wanted = static_cast<DWORD>(std::min(buffer.size(), kLargestTransfer));
  if (::ReadFile(handleOf(handle_.native()), buffer.data(), wanted, &got, nullptr)) {
    return took(got, wanted);
  }
  DWORD error = ::GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
    return took(0, wanted);  // a pipe whose writer closed it has ended
  }
  return std::unexpected(systemError("read", path_, error));
}

Result<OutputFile> OutputFile::create(std::string path) {
  const std::wstring wide = systemPath(path);
  // Opened for writing first: a file that may not be written is refused
  // before anything is written, as a plain create refuses it.
  HANDLE opened = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  FileHandle existing(opened == INVALID_HANDLE_VALUE ? -1 : nativeOf(opened));
  if (!existing.isOpen() && !isNotFound(::GetLastError())) {
    return failWithLastError("open", path);
  }
  const std::wstring target = existing.isOpen() ? fileReached(opened, wide) : wide;
  if (!existing.isOpen() || isRenamable(opened)) {
    auto temporary = createTemporaryBeside(target);
    if (temporary) {
      return OutputFile(std::move(path), fromWide(target), fromWide(temporary->path),
                        FileHandle(nativeOf(temporary->file)));
    }
    // A folder that may not be written, though the file in it may: in place.
    if (!existing.isOpen() || temporary.error() != ERROR_ACCESS_DENIED) {
      return std::unexpected(systemError("open", path, temporary.error()));
    }
  }
  if (!truncateIfDiskFile(opened)) {
    return failWithLastError("open", path);
  }
  return OutputFile(std::move(path), fromWide(target), std::string(), std::move(existing));
}

void OutputFile::removeTemporary() {
  if (!temporary_.empty()) {
    handle_ = FileHandle();
    ::DeleteFileW(systemPath(temporary_).c_str());
    releaseTemporaryFile();
    temporary_.clear();
  }
}

Result<void> OutputFile::write(std::string_view bytes) {
  if (!handle_.isOpen()) {
    return std::unexpected(systemError("write", path_, ERROR_INVALID_HANDLE));
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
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

Result<void> OutputFile::commit() {
  if (!handle_.isOpen()) {
    return {};
  }
  HANDLE file = handleOf(handle_.native());
  if (!temporary_.empty() && !::FlushFileBuffers(file)) {
    return failWithLastError("write", path_);
  }
  // Released even when closing fails, so it is never closed a second time.
  if (!::CloseHandle(handleOf(handle_.release()))) {
    return failWithLastError("close", path_);
  }
  if (temporary_.empty()) {
    return {};
  }
  if (!moveTemporaryFileInPlace(systemPath(temporary_), systemPath(target_))) {
    return failWithLastError("rename", path_);
  }
  temporary_.clear();
  return {};
}

}  // namespace csvshare
