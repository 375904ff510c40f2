#pragma once

#include <cstdint>
#include <string>

namespace csvshare {

// files / processed as "%.2f": two decimals, the exact binary value of the
// quotient rounded to nearest, exact ties to the even digit (1/8 → "0.12").
std::string formatShare(std::int64_t files, std::int64_t processed);

}  // namespace csvshare
