#pragma once

#include "compare/result_table.h"

namespace csvshare {

// Prints each row as "[share value]\n" to standard output, one write per row,
// bytes unchanged. A failed write other than a closed pipe ends the run
// through the log's fatal operation.
void printResultsConsole(const ResultTable& table);

}  // namespace csvshare
