#include "compare/value_store.h"

#include <algorithm>

#include "platform/memory.h"

namespace csvshare {

namespace {

// A draft starts with this much memory, mapped a page at a time as it is
// written, and gives back what grew beyond the limit when it is cleared,
// so that one long value held once does not stay held for the rest of the run.
constexpr std::size_t kFirstDraftBytes = std::size_t{64} << 10;
constexpr std::size_t kKeptDraftBytes = std::size_t{4} << 20;

}  // namespace

void ValueDraft::clear() {
  size_ = 0;
  if (capacity_ > kKeptDraftBytes) {
    release();
  }
}

void ValueDraft::release() {
  if (memory_ != nullptr) {
    releaseTableMemory(memory_, capacity_);
  }
  memory_ = nullptr;
  capacity_ = kHeader;
}

// Doubles the memory at least, so that a value of n bytes is moved only
// log n times; where the system moves pages instead of bytes, never copied.
void ValueDraft::makeRoom(std::size_t count) {
  const std::size_t needed = kHeader + size_ + count;
  std::size_t capacity = std::max(kFirstDraftBytes, capacity_ * 2);
  while (capacity < needed) {
    capacity *= 2;
  }
  void* memory = memory_ == nullptr ? allocateGrowingMemory(capacity)
                                    : growMemory(memory_, capacity_, capacity);
  if (memory == nullptr) {
    endForLackOfMemory();
  }
  memory_ = static_cast<char*>(memory);
  capacity_ = capacity;
}

void ValueStore::adopt(char* memory, std::size_t bytes, std::size_t valuesToCome) {
  adopted_.emplace_back(memory, BlockRelease{bytes});
  for (std::size_t at = 0; at + kBlockSize <= bytes; at += kBlockSize) {
    spareBlocks_.push_back(memory + at);
  }
  if (ordinaryValues_ != 0) {
    const std::size_t recordBytes = (ordinaryBytes_ + ordinaryValues_ - 1) / ordinaryValues_;
    // A quarter more, since later values may be longer than the first.
    releaseSpareBeyond(valuesToCome * recordBytes / 4 * 5 + kBlockSize);
  }
}

void ValueStore::releaseSpareBeyond(std::size_t bytes) {
  while (spareBlocks_.size() * kBlockSize > bytes) {
    releaseTableMemoryPages(spareBlocks_.back(), kBlockSize);
    spareBlocks_.pop_back();
  }
}

char* ValueStore::newBlock(std::size_t size) {
  if (blocks_.size() == kMaxBlocks) {
    endForLackOfMemory();  // 32 GiB of distinct values: more than any memory holds
  }
  if (size == kBlockSize && !spareBlocks_.empty()) {
    char* block = spareBlocks_.back();
    spareBlocks_.pop_back();
    return blocks_.emplace_back(block, BlockRelease{0}).get();
  }
  // Memory from the system, in large pages where offered: the store is
  // most of the run's memory, and 4 KiB pages cost a page fault each.
  char* block = static_cast<char*>(allocateTableMemory(size));
  if (block == nullptr) {
    endForLackOfMemory();
  }
  return blocks_.emplace_back(block, BlockRelease{size}).get();
}

void ValueStore::BlockRelease::operator()(char* block) const {
  if (size != 0) {
    releaseTableMemory(block, size);
  }
}

void ValueStore::writeHeader(char* record, std::size_t size) {
  if (headerBytes(size) == kShortHeader) {
    record[0] = static_cast<char>(size);
    return;
  }
  record[0] = static_cast<char>(kLongMark);
  for (std::size_t i = kLongHeader - 1; i > 0; --i, size >>= 8) {
    record[i] = static_cast<char>(size & 0xff);
  }
}

ValueStore::Ref ValueStore::store(ValueDraft& draft) {
  const std::size_t size = draft.size_;
  if (draft.memory_ == nullptr || kLongHeader + size <= kLargeValueBytes) {
    return store(draft.view());
  }
  if (blocks_.size() == kMaxBlocks) {
    endForLackOfMemory();
  }
  writeHeader(draft.memory_, size);
  blocks_.emplace_back(draft.memory_, BlockRelease{draft.capacity_});
  draft.memory_ = nullptr;
  draft.capacity_ = ValueDraft::kHeader;
  draft.size_ = 0;
  return static_cast<Ref>((blocks_.size() - 1) << kUnitBits);
}

ValueStore::Ref ValueStore::store(std::string_view value) {
  const std::size_t header = headerBytes(value.size());
  const std::size_t recordSize = (header + value.size() + kUnit - 1) / kUnit * kUnit;
  char* record;
  Ref ref;
  if (recordSize > kLargeValueBytes) {
    // A large value gets a block of its own, so the current block stays in use.
    record = newBlock(recordSize);
    ref = static_cast<Ref>((blocks_.size() - 1) << kUnitBits);
  } else {
    if (recordSize > kBlockSize - used_) {
      newBlock(kBlockSize);
      current_ = blocks_.size() - 1;
      used_ = 0;
    }
    record = blocks_[current_].get() + used_;
    ref = static_cast<Ref>(current_ << kUnitBits | used_ / kUnit);
    used_ += recordSize;
    ++ordinaryValues_;
    ordinaryBytes_ += recordSize;
  }
  writeHeader(record, value.size());
  std::memcpy(record + header, value.data(), value.size());
  return ref;
}

}  // namespace csvshare
