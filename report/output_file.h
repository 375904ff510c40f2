#pragma once

#include <string_view>

#include "platform/fs.h"

namespace csvshare {

// Opens the report file for the cleaned form of `outputPath`: a temporary
// file that replaces the file there once committed, or, where a rename
// cannot serve, that file itself, truncated (OutputFile). On failure the run ends through the log's
// fatal operation with "Failed to create output file <outputPath as typed>: open <cleaned>:
// reason".
OutputFile createOutputFile(std::string_view outputPath);

// Whether creating the report file at `outputPath` would overwrite something:
// the path exists as typed, or its cleaned form, the file that is opened,
// exists. The system resolves "nodir/../out.csv" or "out.csv/" against the
// disk, so such a path may be missing as typed while the cleaned one names
// a file. The empty path names no output file.
bool outputFileExists(std::string_view outputPath);

}  // namespace csvshare
