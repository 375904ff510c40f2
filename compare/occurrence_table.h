#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace csvshare {

// Keeps copies of values for the lifetime of the table, in large blocks, so
// the table holds views and a value costs no allocation of its own.
class ValueArena {
 public:
  std::string_view store(std::string_view value);

 private:
  static constexpr std::size_t kBlockSize = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

struct ValueHash {
  // XXH3 mixes well enough for the open-addressing table to use it as is.
  using is_avalanching = std::true_type;
  std::size_t operator()(std::string_view value) const noexcept {
    return XXH3_64bits(value.data(), value.size());
  }
};

// For every value, the number of kept files that hold it. Files are added one
// at a time; a file's values count once each, and a file that fails part-way
// can be taken back out without a trace. Each row costs one hash lookup.
class OccurrenceTable {
 public:
  struct Occurrence {
    std::string_view value;
    std::int64_t files;
  };

  void beginFile();
  void add(std::string_view value);
  void keepFile();
  void discardFile();

  // Every value held by at least one kept file, in no particular order.
  std::vector<Occurrence> occurrences() const;

 private:
  struct Count {
    std::int64_t files = 0;
    std::uint32_t lastFile = 0;  // the file that last raised `files`
  };

  boost::unordered_flat_map<std::string_view, Count, ValueHash> counts_;
  ValueArena arena_;
  std::vector<std::string_view> raisedByThisFile_;
  std::uint32_t file_ = 0;
};

}  // namespace csvshare
