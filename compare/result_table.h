#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"

namespace csvshare {

// One ranked row: cell 0 is the share with two decimals ("0.00" to "1.00"),
// cell 1 the column value, byte for byte as it stood in the input.
using ResultRow = std::array<std::string_view, 2>;

// The ranking, highest share first, equal shares by value bytes ascending.
// Its cells are views of texts that the table keeps alive: rows added one by
// one are copied into it, and the comparison hands over its rows together
// with the store of values that they view, so a row costs no allocation.
class ResultTable {
 public:
  ResultTable() = default;
  ResultTable(std::initializer_list<ResultRow> rows) {
    for (const ResultRow& row : rows) {
      push_back(row);
    }
  }
  ResultTable(std::size_t count, const ResultRow& row) {
    for (std::size_t i = 0; i < count; ++i) {
      push_back(row);
    }
  }
  using Rows = std::vector<ResultRow, LargeArrayAllocator<ResultRow>>;

  // Rows that view texts kept alive by `texts`.
  ResultTable(Rows rows, std::shared_ptr<const void> texts)
      : rows_(std::move(rows)), viewed_(std::move(texts)) {}

  // Copies the row's texts into the table.
  void push_back(const ResultRow& row) {
    if (!copies_) {
      copies_ = std::make_shared<std::deque<std::string>>();
    }
    ResultRow& copy = rows_.emplace_back();
    for (std::size_t cell = 0; cell < row.size(); ++cell) {
      copy[cell] = copies_->emplace_back(row[cell]);
    }
  }

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const ResultRow& operator[](std::size_t i) const { return rows_[i]; }
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }

 private:
  Rows rows_;
  std::shared_ptr<const void> viewed_;
  // Copies of texts added with push_back; shared by copies of the table, as
  // their rows view them too. A deque never moves what it holds.
  std::shared_ptr<std::deque<std::string>> copies_;
};

}  // namespace csvshare
