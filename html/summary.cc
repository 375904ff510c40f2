#include "html/summary.h"

#include <cstddef>
#include <string>

namespace csvshare::html {
namespace {

struct SummaryName {
  std::string_view name;
  Summary summary;
};

constexpr std::array<SummaryName, 4> kSummaryNames = {{
    {"rowCount", Summary::kRowCount},
    {"fullCount", Summary::kFullCount},
    {"lowestShare", Summary::kLowestShare},
    {"lowestCount", Summary::kLowestCount},
}};

constexpr std::string_view kFullShare = "1.00";

}  // namespace

std::optional<Summary> summaryNamed(std::string_view name) {
  for (const SummaryName& each : kSummaryNames) {
    if (each.name == name) {
      return each.summary;
    }
  }
  return std::nullopt;
}

std::string_view summaryNames() {
  return "rowCount, fullCount, lowestShare and lowestCount";
}

TableFigures::TableFigures(Rows rows) {
  std::size_t full = 0;
  std::size_t atLowest = 0;
  std::string_view lowest;
  for (const Row& row : rows) {
    const std::string_view share = row[0];
    full += share == kFullShare ? 1 : 0;
    // Shares are written alike, "0.00" to "1.00": text order is number order.
    if (atLowest == 0 || share < lowest) {
      lowest = share;
      atLowest = 1;
    } else if (share == lowest) {
      ++atLowest;
    }
  }
  texts_[static_cast<std::size_t>(Summary::kRowCount)] = std::to_string(rows.size());
  texts_[static_cast<std::size_t>(Summary::kFullCount)] = std::to_string(full);
  texts_[static_cast<std::size_t>(Summary::kLowestShare)] = lowest;
  texts_[static_cast<std::size_t>(Summary::kLowestCount)] = std::to_string(atLowest);
}

std::string_view TableFigures::text(Summary summary) const {
  return texts_[static_cast<std::size_t>(summary)];
}

}  // namespace csvshare::html
