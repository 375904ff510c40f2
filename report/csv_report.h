#pragma once

#include <string_view>

#include "compare/result_table.h"

namespace csvshare {

// Writes the table to `outputPath` (as typed; cleaned here) as CSV records
// "share,value\n", no header record. Every failure ends the run through the
// log's fatal operation.
void printResultsCSV(const ResultTable& table, std::string_view outputPath);

}  // namespace csvshare
