// POSIX: the local time for the log.

#include <ctime>

#include "platform/log.h"

namespace csvshare {

std::tm localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

}  // namespace csvshare
