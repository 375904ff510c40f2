#include "compare/value_store.h"

#include <new>

#include "platform/memory.h"

namespace csvshare {

char* ValueStore::newBlock(std::size_t size) {
  if (blocks_.size() == kMaxBlocks) {
    throw std::bad_alloc();  // 32 GiB of distinct values: more than any memory holds
  }
  // Memory from the system, in large pages where offered: the store is
  // most of the run's memory, and 4 KiB pages cost a page fault each.
  char* block = static_cast<char*>(allocateTableMemory(size));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return blocks_.emplace_back(block, BlockRelease{size}).get();
}

void ValueStore::BlockRelease::operator()(char* block) const {
  releaseTableMemory(block, size);
}

ValueStore::Ref ValueStore::store(std::string_view value) {
  const std::uint64_t size = value.size();
  const std::size_t recordSize = (sizeof size + value.size() + kUnit - 1) / kUnit * kUnit;
  char* record;
  Ref ref;
  if (recordSize > kBlockSize / 4) {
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
  }
  std::memcpy(record, &size, sizeof size);
  std::memcpy(record + sizeof size, value.data(), value.size());
  return ref;
}

}  // namespace csvshare
