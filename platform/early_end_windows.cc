// Windows: Ctrl-C, Ctrl-Break and a closed console, and what they and the log's
// fatal operation undo.

#include <cwchar>
#include <string>

#include "platform/console.h"
#include "platform/early_end.h"
#include "platform/windows_system.h"

namespace csvshare {
namespace {

// The exit status a console program ended by Ctrl-C gets from the system.
constexpr UINT kExitControlC = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// Process-wide, behind one lock: the control handler runs on a thread of
// its own while the main thread goes on.
SRWLOCK lock = SRWLOCK_INIT;
wchar_t temporaryFile[32768];  // the longest path the system takes
bool temporaryHeld = false;
char lineErasure[512];
std::size_t lineErasureLength = 0;

class Locked {
 public:
  Locked() { ::AcquireSRWLockExclusive(&lock); }
  ~Locked() { ::ReleaseSRWLockExclusive(&lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Under the lock.
void removeHeldTemporaryFile() {
  if (temporaryHeld) {
    ::DeleteFileW(temporaryFile);
    temporaryHeld = false;
  }
}

BOOL WINAPI endOnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  // Taken and never given back: the main thread stops at its next step
  // that needs it, and the process ends here.
  ::AcquireSRWLockExclusive(&lock);
  writeStandardError(std::string_view(lineErasure, lineErasureLength));
  removeHeldTemporaryFile();
  ::TerminateProcess(::GetCurrentProcess(), kExitControlC);
  return TRUE;
}

}  // namespace

void handleEndingSignals() {
  ::SetConsoleCtrlHandler(endOnControl, TRUE);
}

void setLineErasureAtEnd(std::string_view bytes) {
  Locked held;
  lineErasureLength = bytes.size() <= sizeof lineErasure ? bytes.size() : 0;
  bytes.copy(lineErasure, lineErasureLength);
}

void removeTemporaryFileAtEnd() {
  Locked held;
  removeHeldTemporaryFile();
}

HANDLE createHeldTemporaryFile(const std::wstring& path, DWORD access, DWORD share) {
  if (path.size() >= std::size(temporaryFile)) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  Locked held;
  HANDLE file = ::CreateFileW(path.c_str(), access, share, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    std::wmemcpy(temporaryFile, path.c_str(), path.size() + 1);
    temporaryHeld = true;
  }
  return file;
}

void releaseTemporaryFile() {
  Locked held;
  temporaryHeld = false;
}

bool moveTemporaryFileInPlace(const std::wstring& temporary, const std::wstring& target) {
  Locked held;
  if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return false;
  }
  temporaryHeld = false;
  return true;
}

}  // namespace csvshare
