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

}  // namespace csvshare
