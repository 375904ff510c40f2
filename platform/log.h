#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace csvshare {

// The process-wide diagnostic log on standard error. Each entry is one line,
// "YYYY/MM/DD HH:MM:SS message", local time, written in a single write; a
// line feed is added only when the message does not already end in one.
void logMessage(std::string_view message);

// Writes the entry like logMessage, removes a report's temporary file
// (early_end.h), then ends the process at once with exit status 1: nothing
// is flushed or closed by the program.
[[noreturn]] void logFatal(std::string_view message);

// A line kept at the bottom of a terminal between log entries (the progress
// of a long run). Each entry is written in one write together with the
// line's erasure before it and its drawing after it, so the line never
// stands inside an entry.
class StatusLine {
 public:
  virtual ~StatusLine() = default;
  // The bytes that take the line off the screen; empty when none is shown.
  virtual std::string erasure() const = 0;
  // The bytes that show it again after an entry, which ended a line of
  // its own; empty when none is shown.
  virtual std::string drawingAfterEntry() = 0;
};

// Makes `line` the one status line that entries make way for; nullptr for
// none. The line must outlive its registration.
void setStatusLine(StatusLine* line);

// The entry for `message` at local time `when`, exactly as written.
std::string formatLogEntry(const std::tm& when, std::string_view message);

// The local date and time now, from the platform's clock and time zone.
std::tm localTimeNow();

}  // namespace csvshare
