// Windows: the arguments, the standard streams and the end of the process.

#include "platform/windows_system.h"
// shellapi.h needs the types of windows.h, which the line above brings.
#include <shellapi.h>

#include <algorithm>

#include "platform/console.h"

namespace csvshare {
namespace {

// How a reader that went away ends the process. Windows has no signal for
// it, and a console report cut short by its reader is no failure of the run.
constexpr UINT kExitReaderGone = 0;

// WriteConsoleW is given at most this many UTF-16 units at a time: older
// consoles refuse larger writes.
constexpr std::size_t kConsoleChunk = 8192;

// The handle of a standard stream, or nullptr when the process has none (a
// GUI parent, a stream closed before the start).
HANDLE standardHandle(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// The console shows UTF-16: UTF-8 handed to WriteFile would be read in the
// console's code page. Returns 0 or the error of the write that failed.
DWORD writeToConsole(HANDLE console, std::string_view bytes) {
  std::wstring wide = toWide(bytes, LoneSurrogates::Replace);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    std::size_t chunk = std::min(rest.size(), kConsoleChunk);
    if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) {
      --chunk;  // a pair stays together
    }
    DWORD written = 0;
    if (!::WriteConsoleW(console, rest.data(), static_cast<DWORD>(chunk), &written, nullptr)) {
      return ::GetLastError();
    }
    if (written == 0) {
      return ERROR_WRITE_FAULT;
    }
    rest.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// Files and pipes get the bytes unchanged.
DWORD writeToFile(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(),
                     static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30)), &written,
                     nullptr)) {
      return ::GetLastError();
    }
    if (written == 0) {
      return ERROR_WRITE_FAULT;
    }
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

DWORD writeStream(DWORD which, std::string_view bytes) {
  HANDLE stream = standardHandle(which);
  if (stream == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  return isConsole(stream) ? writeToConsole(stream, bytes) : writeToFile(stream, bytes);
}

// One character typed at the console, in UTF-8 (empty at end of input); the
// rest of the line stays in the console's own buffer. Ctrl+Z is end of
// input, as for every console program.
Result<std::string> readConsoleCharacter(HANDLE console) {
  wchar_t units[2];
  DWORD got = 0;
  if (!::ReadConsoleW(console, units, 1, &got, nullptr)) {
    return std::unexpected(systemError("read", "/dev/stdin", ::GetLastError()));
  }
  if (got == 0 || units[0] == 0x1A) {
    return std::string();
  }
  if (IS_HIGH_SURROGATE(units[0]) && ::ReadConsoleW(console, units + 1, 1, &got, nullptr)) {
    got = 2;  // a character beyond U+FFFF comes in two units
  }
  return fromWide(std::wstring_view(units, got));
}

}  // namespace

std::vector<std::string> commandLineArguments(int, char**) {
  // The C runtime's argv holds the arguments in the ANSI code page, which
  // loses every character outside it; the system's own UTF-16 loses none.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    return arguments;
  }
  for (int i = 0; i < count; ++i) {
    arguments.push_back(fromWide(wide[i]));
  }
  ::LocalFree(wide);
  return arguments;
}

void makeClosedPipesFailWrites() {
  // Nothing to do: a write to a pipe without reader fails (ERROR_NO_DATA),
  // no signal ends the process.
}

Result<void> writeStandardOutput(std::string_view bytes) {
  if (DWORD error = writeStream(STD_OUTPUT_HANDLE, bytes); error != ERROR_SUCCESS) {
    return std::unexpected(systemError("write", "/dev/stdout", error));
  }
  return {};
}

void endForGoneReader() {
  endProcess(kExitReaderGone);
}

void writeStandardError(std::string_view bytes) {
  (void)writeStream(STD_ERROR_HANDLE, bytes);
}

bool standardErrorIsTerminal() {
  HANDLE error = standardHandle(STD_ERROR_HANDLE);
  return error != nullptr && isConsole(error);
}

bool standardOutputIsTerminal() {
  HANDLE output = standardHandle(STD_OUTPUT_HANDLE);
  return output != nullptr && isConsole(output);
}

bool standardInputIsTerminal() {
  HANDLE input = standardHandle(STD_INPUT_HANDLE);
  return input != nullptr && isConsole(input);
}

int standardErrorColumns() {
  HANDLE error = standardHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (error == nullptr || !::GetConsoleScreenBufferInfo(error, &info)) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

Result<std::optional<char>> StandardInput::readByte() {
  if (!pending_.empty()) {
    char byte = pending_.front();
    pending_.erase(0, 1);
    return byte;
  }
  HANDLE input = standardHandle(STD_INPUT_HANDLE);
  if (input == nullptr) {
    return std::nullopt;
  }
  if (isConsole(input)) {
    Result<std::string> character = readConsoleCharacter(input);
    if (!character) {
      return std::unexpected(character.error());
    }
    if (character->empty()) {
      return std::nullopt;
    }
    pending_ = std::move(*character);
    return readByte();
  }
  char byte = 0;
  DWORD got = 0;
  if (::ReadFile(input, &byte, 1, &got, nullptr)) {
    return got == 0 ? std::nullopt : std::optional<char>(byte);
  }
  DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF || error == ERROR_INVALID_HANDLE) {
    return std::nullopt;  // a closed pipe or stream is end of input
  }
  return std::unexpected(systemError("read", "/dev/stdin", error));
}

void holdClosedStandardStreams() {
  // Nothing to hold: a closed stream's handle stays empty, so no file ever
  // takes its place, and every transfer through it fails.
}

void endProcess(int status) {
  // As _exit: no clean-up of the C runtime or of DLLs, nothing flushed.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace csvshare
