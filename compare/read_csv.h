#pragma once

#include <span>
#include <string_view>

#include "compare/comparison_progress.h"
#include "compare/csv_reader.h"
#include "text/error.h"

namespace csvshare {

// Streams the file at the cleaned form of `path` through `parser`, in blocks
// read into `buffer`; the file is never held whole. The file is closed
// before returning. Errors: the platform's open or read error, or the first
// format error. `progress`, when given, is told of every block read.
Result<void> readCSV(std::string_view path, CsvParser& parser, std::span<char> buffer,
                     ComparisonProgress* progress = nullptr);

}  // namespace csvshare
