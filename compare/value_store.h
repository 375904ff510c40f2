#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace csvshare {

// A value assembled piece by piece (a field that runs over read blocks), in
// memory laid out as the store keeps a large value, so that the store takes
// a long one over instead of copying it: such a value is then held once,
// and its bytes were copied once, from the read block. The memory is kept
// for the next value, unless the store took it or it grew large.
class ValueDraft {
 public:
  ValueDraft() = default;
  ValueDraft(ValueDraft&& other) noexcept { swap(other); }
  ValueDraft& operator=(ValueDraft&& other) noexcept {
    ValueDraft(std::move(other)).swap(*this);
    return *this;
  }
  ~ValueDraft() { release(); }

  void clear();
  void append(const char* from, const char* to) {
    const auto count = static_cast<std::size_t>(to - from);
    if (count == 0) {
      return;
    }
    if (count > room()) {
      makeRoom(count);
    }
    std::memcpy(memory_ + kHeader + size_, from, count);
    size_ += count;
  }
  void push_back(char byte) { append(&byte, &byte + 1); }

  std::string_view view() const {
    return memory_ == nullptr ? std::string_view() : std::string_view(memory_ + kHeader, size_);
  }

  void swap(ValueDraft& other) noexcept {
    std::swap(memory_, other.memory_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
  }

 private:
  friend class ValueStore;
  static constexpr std::size_t kHeader = sizeof(std::uint64_t);  // the size, as the store keeps it

  std::size_t room() const { return capacity_ - kHeader - size_; }
  void makeRoom(std::size_t count);
  void release();

  char* memory_ = nullptr;
  std::size_t capacity_ = kHeader;  // bytes of memory_, header included
  std::size_t size_ = 0;            // bytes of the value
};

// Keeps copies of values, each once, in large blocks: a value costs no
// allocation of its own, and a 32-bit reference finds it again. The copies
// stay where they are for the life of the store, so views of them can be
// handed out (the ranked result is made of such views).
class ValueStore {
 public:
  using Ref = std::uint32_t;

  Ref store(std::string_view value);
  // The same for a drafted value: a long one is taken over, leaving the
  // draft empty and without memory, instead of being copied.
  Ref store(ValueDraft& draft);

  // Takes over `bytes` of memory from allocateTableMemory that their owner
  // no longer needs (a table that moved to a larger one), and keeps values
  // in it before asking the system for more: memory that was touched once
  // is not zero-filled and mapped again, which on some virtual machines
  // costs more than all else in a run with millions of values.
  void adopt(char* memory, std::size_t bytes);
  // Gives back the adopted memory that no value took, once no more come.
  void releaseSpareMemory();

  std::string_view at(Ref ref) const {
    const char* record = recordAt(ref);
    std::uint64_t size;
    std::memcpy(&size, record, sizeof size);
    return {record + sizeof size, static_cast<std::size_t>(size)};
  }
  // The first byte of the value, without reading its size.
  const char* bytesAt(Ref ref) const { return recordAt(ref) + sizeof(std::uint64_t); }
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
  // A record larger than this gets a block of its own.
  static constexpr std::size_t kLargeValueBytes = kBlockSize / 4;
  static constexpr std::size_t kMaxBlocks = std::size_t{1} << (32 - kUnitBits);

  char* newBlock(std::size_t size);

  struct BlockRelease {
    std::size_t size = 0;  // 0 for a part of adopted memory, released as a whole
    void operator()(char* block) const;
  };
  std::vector<std::unique_ptr<char[], BlockRelease>> adopted_;
  std::vector<char*> spareBlocks_;  // blocks of adopted memory not used yet
  std::vector<std::unique_ptr<char[], BlockRelease>> blocks_;
  std::size_t current_ = 0;        // the block that takes ordinary values
  std::size_t used_ = kBlockSize;  // bytes of it taken; none until the first
};

}  // namespace csvshare
