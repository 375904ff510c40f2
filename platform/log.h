#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace csvshare {

// The process-wide diagnostic log on standard error. Each entry is one line,
// "YYYY/MM/DD HH:MM:SS message", local time, written in a single write; a
// line feed is added only when the message does not already end in one.
void logMessage(std::string_view message);

// Writes the entry like logMessage, then ends the process at once with exit
// status 1: nothing is flushed or closed by the program.
[[noreturn]] void logFatal(std::string_view message);

// The entry for `message` at local time `when`, exactly as written.
std::string formatLogEntry(const std::tm& when, std::string_view message);

// The local date and time now, from the platform's clock and time zone.
std::tm localTimeNow();

}  // namespace csvshare
