#pragma once

#include <cstddef>

namespace csvshare {

// Told how far a comparison has come, for a display of its progress. Called
// once per file and once per block read, never per record, so an observer
// may look at a clock each time without slowing the comparison.
class ComparisonProgress {
 public:
  virtual ~ComparisonProgress() = default;
  // Before the first file: how many files the comparison will read.
  virtual void filesFound(std::size_t count) = 0;
  virtual void bytesRead(std::size_t count) = 0;
  // A file is done, whether it was counted or left out.
  virtual void fileDone() = 0;
};

}  // namespace csvshare
