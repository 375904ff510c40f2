#include "compare/occurrence_table.h"

#include <cstring>
#include <new>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "compare/occurrence_table_impl.h"
#include "platform/memory.h"

namespace csvshare {

namespace {

using occurrence_detail::load;

constexpr std::size_t kInitialCapacity = 1024;

// Known only here, so that add() has it inlined.
struct Xxh3Hash {
  std::uint64_t operator()(std::string_view value) const {
    return XXH3_64bits(value.data(), value.size());
  }
};

// Byte equality of two ranges of `size` bytes, inline: most values are
// short, and a call to memcmp cost more than the compare itself.
bool sameBytes(const char* a, const char* b, std::size_t size) {
  if (size >= 8) {
    const std::size_t last = size - 8;
    for (std::size_t at = 0; at < last; at += 8) {
      if (load<std::uint64_t>(a + at) != load<std::uint64_t>(b + at)) {
        return false;
      }
    }
    return load<std::uint64_t>(a + last) == load<std::uint64_t>(b + last);
  }
  if (size >= 4) {
    return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
           load<std::uint32_t>(a + size - 4) == load<std::uint32_t>(b + size - 4);
  }
  for (std::size_t at = 0; at < size; ++at) {
    if (a[at] != b[at]) {
      return false;
    }
  }
  return true;
}

}  // namespace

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

const char* OccurrenceTable::Slot::data() const {
  if (size <= kInlineBytes) {
    return bytes.data();
  }
  return load<const char*>(bytes.data());
}

void OccurrenceTable::SlotsRelease::operator()(Slot* slots) const {
  releaseTableMemory(slots, count * sizeof(Slot));
}

// The table's memory is most of the run's: taken from the system directly,
// it comes in large pages where they are offered (2 to 3 % of the whole run
// on large files, from fewer page faults and fewer misses of the processor's
// page-address cache) and is zero-filled once instead of twice.
OccurrenceTable::Slots OccurrenceTable::allocateSlots(std::size_t count) {
  void* memory = allocateTableMemory(count * sizeof(Slot));
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return Slots(new (memory) Slot[count], SlotsRelease{count});
}

OccurrenceTable::OccurrenceTable()
    : slots_(allocateSlots(kInitialCapacity)), mask_(kInitialCapacity - 1) {}

void OccurrenceTable::beginFile() {
  countWaiting();
  ++file_;
  raisedByThisFile_.clear();
}

void OccurrenceTable::add(std::string_view value) {
  add(std::span(&value, 1));
}

void OccurrenceTable::add(std::span<const std::string_view> values) {
  addHashedBy<Xxh3Hash>(values);
}

void OccurrenceTable::countWaiting() {
  for (; waiting_ > 0; --waiting_) {
    countLookup(ring_[(next_ + kRingLength - waiting_) % kRingLength]);
  }
}

void OccurrenceTable::count(std::uint64_t hash, std::string_view value) {
  Slot* slot = find(hash, value);
  raise(slot, hash, value);
}

// Counts `value`, found at or to be put in `slot`, for the current file.
// Out of line: it runs only for the first row of a value in a file.
[[gnu::noinline]] void OccurrenceTable::raise(Slot* slot, std::uint64_t hash,
                                              std::string_view value) {
  if (slot->lastFile == 0) {
    // A new value. At most three quarters of the slots are used, so probe
    // runs stay short.
    if ((used_ + 1) * 4 > (mask_ + 1) * 3) {
      grow();
      slot = find(hash, value);
    }
    fill(*slot, hash, value);
  }
  if (slot->lastFile != file_) {
    slot->lastFile = file_;
    ++slot->files;
    raisedByThisFile_.push_back(static_cast<std::size_t>(slot - slots_.get()));
  }
}

// The slot that holds `value`, or the free slot where it belongs.
OccurrenceTable::Slot* OccurrenceTable::find(std::uint64_t hash, std::string_view value) {
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    Slot& slot = slots_[at];
    if (slot.lastFile == 0 || (slot.hash == hash && slot.size == value.size() &&
                               sameBytes(slot.data(), value.data(), value.size()))) {
      return &slot;
    }
  }
}

void OccurrenceTable::fill(Slot& slot, std::uint64_t hash, std::string_view value) {
  ++used_;
  slot.hash = hash;
  slot.size = value.size();
  slot.files = 0;
  if (value.size() <= kInlineBytes) {
    std::memcpy(slot.bytes.data(), value.data(), value.size());
  } else {
    const char* stored = arena_.store(value).data();
    std::memcpy(slot.bytes.data(), &stored, sizeof stored);
  }
}

// Doubles the capacity; the slots raised by the current file are found
// again by their file number.
void OccurrenceTable::grow() {
  const std::size_t capacity = (mask_ + 1) * 2;
  Slots slots = allocateSlots(capacity);
  const std::size_t mask = capacity - 1;
  raisedByThisFile_.clear();
  for (std::size_t i = 0; i <= mask_; ++i) {
    const Slot& slot = slots_[i];
    if (slot.lastFile != 0) {
      std::size_t at = slot.hash & mask;
      while (slots[at].lastFile != 0) {
        at = (at + 1) & mask;
      }
      slots[at] = slot;
      if (slot.lastFile == file_) {
        raisedByThisFile_.push_back(at);
      }
    }
  }
  slots_ = std::move(slots);
  mask_ = mask;
}

void OccurrenceTable::keepFile() {
  countWaiting();
  raisedByThisFile_.clear();
}

void OccurrenceTable::discardFile() {
  countWaiting();
  for (const std::size_t at : raisedByThisFile_) {
    --slots_[at].files;
  }
  raisedByThisFile_.clear();
}

std::vector<OccurrenceTable::Occurrence> OccurrenceTable::occurrences() const {
  std::vector<Occurrence> result;
  result.reserve(used_);
  for (std::size_t i = 0; i <= mask_; ++i) {
    const Slot& slot = slots_[i];
    if (slot.lastFile != 0 && slot.files > 0) {
      result.push_back({{slot.data(), slot.size}, slot.files});
    }
  }
  return result;
}

}  // namespace csvshare
