#pragma once

// The figures of the whole table that a template asks for by name.

#include <optional>
#include <string>
#include <string_view>

#include "html/template.h"

namespace csvshare::html {

// The figure a tag names ("rowCount", …), or none.
std::optional<Summary> summaryNamed(std::string_view name);

// "rowCount, fullCount, lowestShare and lowestCount", for messages.
std::string_view summaryNames();

// The figures' texts, worked out from the rows in one pass; the rows need
// not be in order.
class TableFigures {
 public:
  explicit TableFigures(Rows rows);
  std::string_view text(Summary summary) const;

 private:
  std::string rowCount_;
  std::string fullCount_;
  std::string lowestShare_;
  std::string lowestCount_;
};

}  // namespace csvshare::html
