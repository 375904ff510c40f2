#pragma once

#include <string>
#include <string_view>

namespace csvshare {

// Lexical path rules: pure functions over text, nothing on disk is touched.
// Both rule sets are always built so that each can be tested on any host.

// "/" separates; runs of separators become one, "." elements go, ".." removes
// the element before it (kept at the start of a relative path, dropped right
// after the root), a trailing separator goes, and "" becomes ".".
std::string cleanPosixPath(std::string_view path);

// The same rules with "\" and "/" both separating and "\" in the result; a
// drive letter ("C:") or share prefix ("\\server\share") stays in front.
std::string cleanWindowsPath(std::string_view path);

// dir + "/" + name, with no "/" inserted when dir is empty or ends in "/".
std::string joinPosixPath(std::string_view dir, std::string_view name);

// dir + "\" + name, with no "\" inserted when dir is empty or ends in "\", "/" or ":".
std::string joinWindowsPath(std::string_view dir, std::string_view name);

// The rules of the platform the program runs on.
std::string cleanPath(std::string_view path);
std::string joinPath(std::string_view dir, std::string_view name);

}  // namespace csvshare
