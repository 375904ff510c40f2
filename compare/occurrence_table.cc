#include "compare/occurrence_table.h"

#include <cstring>

namespace csvshare {

std::string_view ValueArena::store(std::string_view value) {
  if (value.empty()) {
    return {};
  }
  if (value.size() > kBlockSize / 4) {
    // A large value gets a block of its own, so the current block stays in use.
    auto& block = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(value.size()));
    std::memcpy(block.get(), value.data(), value.size());
    return {block.get(), value.size()};
  }
  if (value.size() > left_) {
    free_ = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(kBlockSize)).get();
    left_ = kBlockSize;
  }
  std::memcpy(free_, value.data(), value.size());
  const std::string_view stored(free_, value.size());
  free_ += value.size();
  left_ -= value.size();
  return stored;
}

void OccurrenceTable::beginFile() {
  ++file_;
  raisedByThisFile_.clear();
}

void OccurrenceTable::add(std::string_view value) {
  auto found = counts_.find(value);
  if (found == counts_.end()) {
    found = counts_.emplace(arena_.store(value), Count{}).first;
  }
  Count& count = found->second;
  if (count.lastFile != file_) {
    count.lastFile = file_;
    ++count.files;
    raisedByThisFile_.push_back(found->first);
  }
}

void OccurrenceTable::keepFile() {
  raisedByThisFile_.clear();
}

void OccurrenceTable::discardFile() {
  for (const std::string_view value : raisedByThisFile_) {
    --counts_.find(value)->second.files;
  }
  raisedByThisFile_.clear();
}

std::vector<OccurrenceTable::Occurrence> OccurrenceTable::occurrences() const {
  std::vector<Occurrence> result;
  result.reserve(counts_.size());
  for (const auto& [value, count] : counts_) {
    if (count.files > 0) {
      result.push_back({value, count.files});
    }
  }
  return result;
}

}  // namespace csvshare
