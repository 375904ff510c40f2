#pragma once

#include <span>
#include <string_view>

namespace csvshare {

// The whole run: parse the flags, test the inputs, ask before overwriting,
// compare, report. Returns the exit status (fatal failures end the process
// before returning).
int runCsvshare(std::span<const std::string_view> args);

}  // namespace csvshare
