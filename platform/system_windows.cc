// Windows: error texts, text conversion and long paths for the other files.

#include <cwchar>

#include "platform/windows_system.h"

namespace csvshare {
namespace {

// Below the classic MAX_PATH of 260, less the room a directory needs for an
// 8.3 name (248 is the limit for creating a directory).
constexpr std::size_t kLongPathFrom = 248;

ErrorKind kindOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return ErrorKind::NotFound;
    // A pipe whose reader has gone: Windows says "being closed", Wine says
    // "not connected" or "broken".
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_BROKEN_PIPE:
      return ErrorKind::ReaderGone;
    default:
      return ErrorKind::Io;
  }
}

std::wstring fullPathOf(const std::wstring& path) {
  DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    return path;  // the call that uses it reports the fault
  }
  std::wstring full(needed, L'\0');
  DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) {
    return path;
  }
  full.resize(length);
  return full;
}

}  // namespace

std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) {
    return "Windows error " + std::to_string(code);
  }
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string message = fromWide(text);
  ::LocalFree(buffer);
  return message;
}

Error systemError(std::string_view operation, std::string_view path, DWORD code) {
  return operationError(kindOf(code), operation, path, systemMessage(code));
}

std::unexpected<Error> failWithLastError(std::string_view operation, std::string_view path) {
  return std::unexpected(systemError(operation, path, ::GetLastError()));
}

std::wstring toWide(std::string_view text, LoneSurrogates surrogates) {
  std::u16string wide = utf8ToUtf16(text, surrogates);
  return std::wstring(wide.begin(), wide.end());
}

std::string fromWide(std::wstring_view text) {
  return utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::wstring systemPath(std::string_view path) {
  std::wstring wide = toWide(path, LoneSurrogates::Keep);
  if (wide.size() < kLongPathFrom || wide.starts_with(L"\\\\?\\")) {
    return wide;
  }
  std::wstring full = fullPathOf(wide);
  if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) {
    return full;  // a device path: taken as it is
  }
  if (full.starts_with(L"\\\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

}  // namespace csvshare
