#pragma once

#include <optional>
#include <string_view>

#include "platform/error.h"

namespace csvshare {

// Writes all of `bytes` to standard output, unbuffered. When the reader has
// gone away (a closed pipe) the process ends quietly, as a Unix filter does;
// any other failure is returned ("write /dev/stdout: reason").
Result<void> writeStandardOutput(std::string_view bytes);

// Writes all of `bytes` to standard error in one write where the system
// allows; failures are ignored, there is nowhere left to report them.
void writeStandardError(std::string_view bytes);

// Reads one byte of standard input, unbuffered, so that nothing past the
// answer is consumed. std::nullopt is end of input; a closed standard input
// counts as end of input. Other failures: "read /dev/stdin: reason".
Result<std::optional<char>> readStandardInputByte();

// Ends the process at once with `status`: nothing is flushed, no destructor
// or exit handler runs.
[[noreturn]] void endProcess(int status);

}  // namespace csvshare
