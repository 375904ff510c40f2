#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace csvshare {

// Keeps copies of values, each once, in large blocks: a value costs no
// allocation of its own, and a 32-bit reference finds it again. The copies
// stay where they are for the life of the store, so views of them can be
// handed out (the ranked result is made of such views).
class ValueStore {
 public:
  using Ref = std::uint32_t;

  Ref store(std::string_view value);

  std::string_view at(Ref ref) const {
    const char* record = recordAt(ref);
    std::uint64_t size;
    std::memcpy(&size, record, sizeof size);
    return {record + sizeof size, static_cast<std::size_t>(size)};
  }
  // Asks the processor to fetch the value's bytes from `offset` on (or
  // where its size lies, for 0), ahead of at().
  void prefetch(Ref ref, std::size_t offset = 0) const {
    __builtin_prefetch(recordAt(ref) + (offset == 0 ? 0 : sizeof(std::uint64_t) + offset));
  }

 private:
  const char* recordAt(Ref ref) const {
    return blocks_[ref >> kUnitBits].get() + (ref & kUnitMask) * kUnit;
  }

  // A value is kept as its 8-byte size and its bytes, padded to kUnit; a
  // reference is its block number and its place in the block, in units.
  static constexpr std::size_t kUnit = 8;
  static constexpr unsigned kUnitBits = 18;
  static constexpr std::uint32_t kUnitMask = (1u << kUnitBits) - 1;
  static constexpr std::size_t kBlockSize = kUnit << kUnitBits;  // 2 MiB, a large page
  static constexpr std::size_t kMaxBlocks = std::size_t{1} << (32 - kUnitBits);

  char* newBlock(std::size_t size);

  struct BlockRelease {
    std::size_t size = 0;
    void operator()(char* block) const;
  };
  std::vector<std::unique_ptr<char[], BlockRelease>> blocks_;
  std::size_t current_ = 0;        // the block that takes ordinary values
  std::size_t used_ = kBlockSize;  // bytes of it taken; none until the first
};

}  // namespace csvshare
