#include "platform/path.h"

#include <vector>

namespace csvshare {
namespace {

bool isPosixSeparator(char c) {
  return c == '/';
}

bool isWindowsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool startsWithDrive(std::string_view path) {
  return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
}

// The elements of `rest` after "." and ".." are resolved. A ".." that has no
// ordinary element before it stays in a relative path and goes after a root.
std::vector<std::string_view> resolveElements(std::string_view rest, bool rooted,
                                              bool (*isSeparator)(char)) {
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && !isSeparator(rest[end])) {
      ++end;
    }
    std::string_view element = rest.substr(pos, end - pos);
    pos = end + 1;
    if (element.empty() || element == ".") {
      continue;
    }
    if (element != "..") {
      kept.push_back(element);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!rooted) {
      kept.push_back(element);
    }
  }
  return kept;
}

void appendJoined(std::string& out, const std::vector<std::string_view>& elements, char separator) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += elements[i];
  }
}

// The length of a share prefix "\\server\share" (or "\\server" when no share
// name follows) at the front of `path`, or 0 when there is none.
std::size_t sharePrefixLength(std::string_view path) {
  if (path.size() < 3 || !isWindowsSeparator(path[0]) || !isWindowsSeparator(path[1]) ||
      isWindowsSeparator(path[2])) {
    return 0;
  }
  std::size_t end = 2;
  while (end < path.size() && !isWindowsSeparator(path[end])) {
    ++end;
  }
  if (end + 1 >= path.size() || isWindowsSeparator(path[end + 1])) {
    return end;
  }
  ++end;
  while (end < path.size() && !isWindowsSeparator(path[end])) {
    ++end;
  }
  return end;
}

std::string withBackslashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') {
      c = '\\';
    }
  }
  return out;
}

}  // namespace

std::string cleanPosixPath(std::string_view path) {
  bool rooted = !path.empty() && isPosixSeparator(path[0]);
  std::vector<std::string_view> elements = resolveElements(path, rooted, isPosixSeparator);
  std::string out = rooted ? "/" : "";
  appendJoined(out, elements, '/');
  return out.empty() ? "." : out;
}

std::string cleanWindowsPath(std::string_view path) {
  std::size_t prefixLength = sharePrefixLength(path);
  bool isShare = prefixLength > 0;
  if (!isShare && startsWithDrive(path)) {
    prefixLength = 2;
  }
  std::string out = withBackslashes(path.substr(0, prefixLength));
  std::string_view rest = path.substr(prefixLength);
  // A share is always rooted; only a missing remainder keeps the bare prefix.
  if (isShare && rest.empty()) {
    return out;
  }
  bool rooted = isShare || (!rest.empty() && isWindowsSeparator(rest[0]));
  std::vector<std::string_view> elements = resolveElements(rest, rooted, isWindowsSeparator);
  // Cleaning must not turn a relative element such as "a:b" into a drive.
  if (out.empty() && !rooted && !elements.empty() && startsWithDrive(elements.front())) {
    out = ".\\";
  }
  if (rooted) {
    out += '\\';
  }
  appendJoined(out, elements, '\\');
  if (!rooted && elements.empty()) {
    out += '.';
  }
  return out;
}

std::string joinPosixPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!dir.empty() && dir.back() != '/') {
    out += '/';
  }
  out += name;
  return out;
}

std::string joinWindowsPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!dir.empty() && !isWindowsSeparator(dir.back()) && dir.back() != ':') {
    out += '\\';
  }
  out += name;
  return out;
}

}  // namespace csvshare
