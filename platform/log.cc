#include "platform/log.h"

#include <cstdio>

#include "platform/console.h"

namespace csvshare {

std::string formatLogEntry(const std::tm& when, std::string_view message) {
  char stamp[64];
  int length =
      std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", when.tm_year + 1900,
                    when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  std::string entry(stamp, static_cast<std::size_t>(length));
  entry += message;
  if (message.empty() || message.back() != '\n') {
    entry += '\n';
  }
  return entry;
}

void logMessage(std::string_view message) {
  writeStandardError(formatLogEntry(localTimeNow(), message));
}

void logFatal(std::string_view message) {
  logMessage(message);
  endProcess(1);
}

}  // namespace csvshare
