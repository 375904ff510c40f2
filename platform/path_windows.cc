// Windows: the path rules of this system.

#include "platform/path.h"

namespace csvshare {

std::string cleanPath(std::string_view path) {
  return cleanWindowsPath(path);
}

std::string joinPath(std::string_view dir, std::string_view name) {
  return joinWindowsPath(dir, name);
}

}  // namespace csvshare
