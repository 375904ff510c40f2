#pragma once

#include <string_view>

#include "compare/result_table.h"

namespace csvshare {

// Renders the table through "templates/baseline.html" (relative to the
// working directory) into `outputPath` (as typed; cleaned here) and prints
// the success line. Every failure ends the run through the log's fatal
// operation; the template is checked fully before the output file is touched.
void printResultsHTML(const ResultTable& table, std::string_view outputPath);

}  // namespace csvshare
