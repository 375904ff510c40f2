#include "platform/log.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/early_end.h"

namespace csvshare {
namespace {

// The process-wide logger's one piece of state.
StatusLine* statusLine = nullptr;

// The entry for `message` now, after the erasure of the status line.
std::string entryAfterStatusLine(std::string_view message) {
  std::string entry = formatLogEntry(localTimeNow(), message);
  return statusLine == nullptr ? entry : statusLine->erasure() + entry;
}

}  // namespace

void setStatusLine(StatusLine* line) {
  statusLine = line;
}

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
  std::string bytes = entryAfterStatusLine(message);
  if (statusLine != nullptr) {
    bytes += statusLine->drawingAfterEntry();
  }
  writeStandardError(bytes);
}

// The status line is not drawn again: the process ends with the entry. A
// report's temporary file goes with it, so the earlier report stays alone.
void logFatal(std::string_view message) {
  writeStandardError(entryAfterStatusLine(message));
  removeTemporaryFileAtEnd();
  endProcess(1);
}

}  // namespace csvshare
