#pragma once

#include <string_view>

#include "compare/comparison_progress.h"
#include "compare/result_table.h"

namespace csvshare {

// Reads every entry of `directory` whose name ends in ".csv", in byte order of
// the names, and ranks the distinct values of the column `columnName` by the
// share of successfully read files that hold them. Files that cannot be read,
// break the dialect, hold no record or lack the column are logged and left
// out. A directory that cannot be listed ends the run (log fatal).
// `progress`, when given, follows the files and blocks as they are read.
ResultTable compareFiles(std::string_view directory, std::string_view columnName,
                         ComparisonProgress* progress = nullptr);

}  // namespace csvshare
