#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace csvshare {

// One ranked row: cell 0 is the share with two decimals ("0.00" to "1.00"),
// cell 1 the column value, byte for byte as it stood in the input.
using ResultRow = std::array<std::string_view, 2>;

// The ranking, highest share first, equal shares by value bytes ascending.
// Its cells are views of texts that the table keeps alive: the comparison
// hands over rows that lie, with the texts they view, in memory of its own,
// so a row costs no allocation; rows added one by one are copied into it.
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

  // Rows that lie, with the texts they view, in memory kept alive by
  // `owner`.
  ResultTable(std::span<const ResultRow> rows, std::shared_ptr<const void> owner)
      : kept_(rows), owner_(std::move(owner)) {}

  // Copies the row's texts into the table.
  void push_back(const ResultRow& row) {
    if (!kept_.empty()) {
      // The rows move to memory that can grow; their texts stay with owner_.
      added_.assign(kept_.begin(), kept_.end());
      kept_ = {};
    }
    if (!copies_) {
      copies_ = std::make_shared<std::deque<std::string>>();
    }
    ResultRow& copy = added_.emplace_back();
    for (std::size_t cell = 0; cell < row.size(); ++cell) {
      copy[cell] = copies_->emplace_back(row[cell]);
    }
  }

  std::size_t size() const { return rows().size(); }
  bool empty() const { return rows().empty(); }
  const ResultRow& operator[](std::size_t i) const { return rows()[i]; }
  auto begin() const { return rows().begin(); }
  auto end() const { return rows().end(); }

 private:
  std::span<const ResultRow> rows() const {
    return kept_.empty() ? std::span<const ResultRow>(added_) : kept_;
  }

  std::span<const ResultRow> kept_;  // in memory of owner_; empty once rows are added
  std::shared_ptr<const void> owner_;
  std::vector<ResultRow> added_;
  // Copies of texts added with push_back; shared by copies of the table, as
  // their rows view them too. A deque never moves what it holds.
  std::shared_ptr<std::deque<std::string>> copies_;
};

}  // namespace csvshare
