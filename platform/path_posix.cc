// POSIX: the path rules of this system.

#include "platform/path.h"

namespace csvshare {

std::string cleanPath(std::string_view path) {
  return cleanPosixPath(path);
}

std::string joinPath(std::string_view dir, std::string_view name) {
  return joinPosixPath(dir, name);
}

}  // namespace csvshare
