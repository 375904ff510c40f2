#pragma once

// What the Windows files of the platform layer share. Included only by them.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/utf16.h"
#include "text/error.h"

namespace csvshare {

// The system's own text for the error `code`, in UTF-8 and in the user's
// language, as FormatMessageW gives it but for the line end after it:
// "The system cannot find the file specified."
std::string systemMessage(DWORD code);

// The one place where a Windows error code becomes an Error:
// "OPERATION PATH: message".
Error systemError(std::string_view operation, std::string_view path, DWORD code);
std::unexpected<Error> failWithLastError(std::string_view operation, std::string_view path);

std::wstring toWide(std::string_view text, LoneSurrogates surrogates);
std::string fromWide(std::wstring_view text);

// `path` as the wide-character file API takes it. A path too long for the
// classic limit of 260 characters goes in its \\?\ form, made absolute first
// (the system then no longer cleans it, so it is cleaned here, by the same
// rules the system would apply).
std::wstring systemPath(std::string_view path);

// The report's temporary file, for Ctrl-C, Ctrl-Break and the log's fatal
// operation to remove (early_end.h). One at a time; false when the path is
// too long to be held, and so nothing is held. The control handler runs on a
// thread of its own: the rename takes the same lock, so the handler finds
// the file either still to be removed or already in place.
// Creates the file at `path` as CreateFileW with `access`, `share` and
// CREATE_NEW, and holds it in the same step; INVALID_HANDLE_VALUE, with the
// system's error as the last error, when either fails.
HANDLE createHeldTemporaryFile(const std::wstring& path, DWORD access, DWORD share);
void releaseTemporaryFile();
// MoveFileExW with replace and write-through, then the file is no longer
// held; false, with the system's error as the last error, when it failed.
bool moveTemporaryFileInPlace(const std::wstring& temporary, const std::wstring& target);

}  // namespace csvshare
