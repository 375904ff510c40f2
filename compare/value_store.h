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
  // The size, as the store keeps a long value's (ValueStore::kLongHeader).
  static constexpr std::size_t kHeader = 8;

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
  // costs more than all else in a run with millions of values. Of all the
  // adopted memory not yet taken, it keeps what `valuesToCome` more values
  // would take at the record size seen so far, and a margin, and gives the
  // rest back at once: the owner adopts more before further values come,
  // and memory that no value will take would lie at the run's peak.
  void adopt(char* memory, std::size_t bytes, std::size_t valuesToCome);
  // Gives back the adopted memory that no value took, once no more come.
  void releaseSpareMemory() { releaseSpareBeyond(0); }

  std::string_view at(Ref ref) const {
    const char* record = recordAt(ref);
    const auto first = static_cast<unsigned char>(record[0]);
    if (first != kLongMark) {
      return {record + kShortHeader, first};
    }
    return {record + kLongHeader, longSizeAt(record)};
  }
  // The first byte of a value of `size` bytes, without reading its record:
  // the size alone tells how long the record's header is.
  const char* bytesAt(Ref ref, std::size_t size) const { return recordAt(ref) + headerBytes(size); }
  // Asks the processor to fetch the start of the record, where at() looks.
  void prefetch(Ref ref) const { __builtin_prefetch(recordAt(ref)); }
  // Asks the processor to fetch byte `offset` of the value, if its size is `size`.
  void prefetch(Ref ref, std::size_t size, std::size_t offset) const {
    __builtin_prefetch(bytesAt(ref, size) + offset);
  }

 private:
  const char* recordAt(Ref ref) const {
    return blocks_[ref >> kUnitBits].get() + (ref & kUnitMask) * kUnit;
  }

  // A value is kept as its size and its bytes, padded to kUnit; a reference
  // is its block number and its place in the block, in units. Most values
  // are short (names, codes, dates), so a size below kLongMark takes one
  // byte; a longer one takes kLongHeader bytes: kLongMark, then the size in
  // seven bytes (any size a memory holds), the most significant first, so
  // that they read alike on any machine. The first byte tells the form, and
  // so does the size alone.
  static constexpr std::size_t kUnit = 8;
  static constexpr unsigned char kLongMark = 0xff;
  static constexpr std::size_t kShortHeader = 1;
  static constexpr std::size_t kLongHeader = ValueDraft::kHeader;
  static constexpr std::size_t headerBytes(std::size_t size) {
    return size < kLongMark ? kShortHeader : kLongHeader;
  }
  static std::size_t longSizeAt(const char* record) {
    std::uint64_t size = 0;
    for (std::size_t i = 1; i < kLongHeader; ++i) {
      size = size << 8 | static_cast<unsigned char>(record[i]);
    }
    return static_cast<std::size_t>(size);
  }
  static void writeHeader(char* record, std::size_t size);
  static constexpr unsigned kUnitBits = 18;
  static constexpr std::uint32_t kUnitMask = (1u << kUnitBits) - 1;
  static constexpr std::size_t kBlockSize = kUnit << kUnitBits;  // 2 MiB, a large page
  // A record larger than this gets a block of its own.
  static constexpr std::size_t kLargeValueBytes = kBlockSize / 4;
  static_assert(kLargeValueBytes > kLongMark, "a drafted large value has the long form");
  static constexpr std::size_t kMaxBlocks = std::size_t{1} << (32 - kUnitBits);

  char* newBlock(std::size_t size);
  void releaseSpareBeyond(std::size_t bytes);

  struct BlockRelease {
    std::size_t size = 0;  // 0 for a part of adopted memory, released as a whole
    void operator()(char* block) const;
  };
  std::vector<std::unique_ptr<char[], BlockRelease>> adopted_;
  std::vector<char*> spareBlocks_;  // blocks of adopted memory not used yet
  std::vector<std::unique_ptr<char[], BlockRelease>> blocks_;
  std::size_t current_ = 0;         // the block that takes ordinary values
  std::size_t used_ = kBlockSize;   // bytes of it taken; none until the first
  std::size_t ordinaryValues_ = 0;  // values kept in such blocks, and their bytes
  std::size_t ordinaryBytes_ = 0;
};

}  // namespace csvshare
