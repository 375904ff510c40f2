#pragma once

#include <array>
#include <string>
#include <vector>

namespace csvshare {

// One ranked row: cell 0 is the share with two decimals ("0.00" to "1.00"),
// cell 1 the column value, byte for byte as it stood in the input.
using ResultRow = std::array<std::string, 2>;

// The ranking, highest share first, equal shares by value bytes ascending.
using ResultTable = std::vector<ResultRow>;

}  // namespace csvshare
