#pragma once

#include <optional>
#include <string_view>

#include "platform/error.h"

namespace csvshare {

// Makes a write to a closed pipe a failed write like any other, so that the
// process goes on; only a caller that chooses to (endForGoneReader) ends it.
// Called once, first thing in the process.
void makeClosedPipesFailWrites();

// Writes all of `bytes` to standard output, unbuffered. Failures are returned
// ("write /dev/stdout: reason"); a reader that has gone away (a closed pipe)
// gives ErrorKind::ReaderGone.
Result<void> writeStandardOutput(std::string_view bytes);

// Ends the process quietly, as a filter ends when its reader has gone away:
// no message, and the status the system gives such an end.
[[noreturn]] void endForGoneReader();

// Writes all of `bytes` to standard error in one write where the system
// allows; failures are ignored, there is nowhere left to report them.
void writeStandardError(std::string_view bytes);

// Reads one byte of standard input, unbuffered, so that nothing past the
// answer is consumed. std::nullopt is end of input; a closed standard input
// counts as end of input. Other failures: "read /dev/stdin: reason".
Result<std::optional<char>> readStandardInputByte();

// Makes sure the three standard streams are open descriptors before any
// file is opened, so that a file can never take the place of a stream that
// the caller closed (and receive console output). A closed stream is held by
// a descriptor that fails every transfer, so it still behaves as closed:
// reads find end of input, writes fail.
void holdClosedStandardStreams();

// Ends the process at once with `status`: nothing is flushed, no destructor
// or exit handler runs.
[[noreturn]] void endProcess(int status);

}  // namespace csvshare
