#pragma once

#include <cstdint>

#include "compare/occurrence_table.h"
#include "compare/result_table.h"

namespace csvshare {

// The table's values ranked: highest share of the `processed` files first,
// equal shares by value bytes, ascending (memcmp order, shorter first on a
// common prefix), so that reports can be compared with diff. Takes the
// table's counts and values; the rows view the values where they lie.
ResultTable rankValues(OccurrenceTable& table, std::int64_t processed);

}  // namespace csvshare
