#pragma once

#include <string_view>

namespace csvshare {

// A run that ends before its time leaves no trace of its own behind: no
// report's temporary file beside the earlier report, no progress line on the
// terminal. Both are kept here, process-wide, where a signal handler (on
// Windows, the console's control handler) can reach them without taking
// memory or a lock of the C library.

// From now on SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and
// closing the console) first erase the line and remove the temporary file,
// then end the process as they would have ended it, so that the shell still
// sees the signal. A signal that the process was started with ignored stays
// ignored. SIGXFSZ is ignored: a write past the file-size limit then fails
// ("file too large") like one to a full disk. Called once, first thing.
void handleEndingSignals();

// The bytes that take the progress line off the terminal; empty when none is
// shown. Longer ones than a line can be are not kept.
void setLineErasureAtEnd(std::string_view bytes);

// Removes the temporary file, if one is held; for the log's fatal operation.
void removeTemporaryFileAtEnd();

}  // namespace csvshare
