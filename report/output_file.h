#pragma once

#include <string_view>

#include "platform/fs.h"

namespace csvshare {

// Creates or truncates the report file at the cleaned form of `outputPath`.
// On failure the run ends through the log's fatal operation with
// "Failed to create output file <outputPath as typed>: open <cleaned>: reason".
OutputFile createOutputFile(std::string_view outputPath);

}  // namespace csvshare
