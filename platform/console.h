#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"

namespace csvshare {

// The program's arguments in UTF-8, the invocation name first. On Windows
// they are taken from the system as UTF-16, and argc and argv go unused.
std::vector<std::string> commandLineArguments(int argc, char** argv);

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

// True when standard error is a terminal (on Windows a console), where a line
// may be drawn and erased again; false for a file, a pipe or a closed stream.
bool standardErrorIsTerminal();

// The same for standard output and standard input: whether the user sees
// what is written there, and types what is read.
bool standardOutputIsTerminal();
bool standardInputIsTerminal();

// The width of standard error's terminal in columns, or 0 when the system does
// not tell (no terminal, or one that gives no size).
int standardErrorColumns();

// Standard input, read one byte at a time.
class StandardInput {
 public:
  // The next byte, read unbuffered, so that nothing past the answer is
  // consumed. std::nullopt is end of input; a closed standard input counts
  // as end of input. Other failures: "read /dev/stdin: reason". A console
  // (on Windows) gives characters, turned into UTF-8 and handed out a byte
  // at a time.
  Result<std::optional<char>> readByte();

 private:
  std::string pending_;  // bytes of a console character not yet handed out
};

// Makes sure that no file opened later can take the place of a standard
// stream that the caller closed (and receive console output). On POSIX a
// closed stream is held by a descriptor that fails every transfer; on Windows
// its handle stays empty and nothing needs holding. Either way it behaves as
// closed: reads find end of input, writes fail.
void holdClosedStandardStreams();

// Ends the process at once with `status`: nothing is flushed, no destructor
// or exit handler runs.
[[noreturn]] void endProcess(int status);

}  // namespace csvshare
