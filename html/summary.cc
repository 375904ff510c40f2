/*
 * Turns a figure's name from a template tag into its Summary, and works out all four figures as
 * text in one pass over the rows. text hands back views into the object's own strings, so they
 * last only as long as the TableFigures. summaryNames spells out the same names as kSummaryNames
 * and must be kept matching it by hand.
 */
#include "html/summary.h"

#include <array>
#include <cstddef>
#include <string>

namespace csvshare::html {
namespace {

struct SummaryName {
  std::string_view name;
  Summary summary;
};

constexpr auto kSummaryNames = std::to_array<SummaryName>({
    {"rowCount", Summary::kRowCount},
    {"fullCount", Summary::kFullCount},
    {"lowestShare", Summary::kLowestShare},
    {"lowestCount", Summary::kLowestCount},
});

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
    // Only the exact text "1.00" counts as full.
    full += share == kFullShare ? 1 : 0;
    // Shares are written alike, "0.00" to "1.00": text order is number order.
    if (atLowest == 0 || share < lowest) {
      lowest = share;
      atLowest = 1;
    } else if (share == lowest) {
      ++atLowest;
    }
  }
  // With no rows, lowest stays empty and atLowest stays 0, so lowestShare is "" and lowestCount is
  // "0". Shares "1.00", "0.50", "0.50" give rowCount 3, fullCount 1, lowestShare "0.50" and
  // lowestCount 2.
  rowCount_ = std::to_string(rows.size());
  fullCount_ = std::to_string(full);
  lowestShare_ = lowest;
  lowestCount_ = std::to_string(atLowest);
}

std::string_view TableFigures::text(Summary summary) const {
  switch (summary) {
    case Summary::kRowCount:
      return rowCount_;
    case Summary::kFullCount:
      return fullCount_;
    case Summary::kLowestShare:
      return lowestShare_;
    case Summary::kLowestCount:
      return lowestCount_;
    case Summary::kNone:
      break;
  }
  // kNone, and any value outside the enum, yield an empty view.
  return {};
}

}  // namespace csvshare::html
