#include "compare/occurrence_table.h"

#include <new>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "compare/occurrence_table_impl.h"
#include "platform/memory.h"

namespace csvshare {

namespace {

constexpr std::size_t kInitialCapacity = 1024;
// A large page: tables from kInitialCapacity slots up to half of it fit
// one after another.
constexpr std::size_t kFirstTablesBytes = std::size_t{2} << 20;

// Known only here, so that add() has it inlined.
struct Xxh3Hash {
  std::uint64_t operator()(std::string_view value) const {
    return XXH3_64bits(value.data(), value.size());
  }
};

}  // namespace

void OccurrenceTable::SlotsRelease::operator()(Slot* slots) const {
  if (count != 0) {
    releaseTableMemory(slots, count * sizeof(Slot));
  }
}

void OccurrenceTable::MemoryRelease::operator()(char* memory) const {
  releaseTableMemory(memory, bytes);
}

// The table's memory is taken from the system directly: it comes in large
// pages where they are offered (fewer page faults and fewer misses of the
// processor's page-address cache) and is zero-filled once instead of twice.
OccurrenceTable::FirstTables OccurrenceTable::allocateFirstTables() {
  auto* memory = static_cast<char*>(allocateTableMemory(kFirstTablesBytes));
  if (memory == nullptr) {
    endForLackOfMemory();
  }
  return {std::unique_ptr<char[], MemoryRelease>(memory, MemoryRelease{kFirstTablesBytes}), 0};
}

OccurrenceTable::Slots OccurrenceTable::allocateSlots(std::size_t count) {
  const std::size_t bytes = count * sizeof(Slot);
  if (firstTables_.memory != nullptr && bytes <= kFirstTablesBytes - firstTables_.used) {
    char* memory = firstTables_.memory.get() + firstTables_.used;  // never used: still zero
    firstTables_.used += bytes;
    return Slots(new (memory) Slot[count], SlotsRelease{0});
  }
  void* memory = allocateTableMemory(bytes);
  if (memory == nullptr) {
    endForLackOfMemory();
  }
  return Slots(new (memory) Slot[count], SlotsRelease{count});
}

OccurrenceTable::OccurrenceTable()
    : firstTables_(allocateFirstTables()),
      slots_(allocateSlots(kInitialCapacity)),
      mask_(kInitialCapacity - 1) {}

void OccurrenceTable::beginFile() {
  ++file_;
  forgetRaisedSlots();
}

void OccurrenceTable::forgetRaisedSlots() {
  raisedByThisFile_.clear();
  raisedTooManyToList_ = false;
}

void OccurrenceTable::add(std::string_view value) {
  add(std::span(&value, 1));
}

void OccurrenceTable::add(std::span<const std::string_view> values) {
  addHashedBy<Xxh3Hash>(values);
}

void OccurrenceTable::add(ValueDraft& value) {
  addHashedBy<Xxh3Hash>(value);
}

// Counts `value`, found at or to be put in `slot`, for the current file;
// a new value is stored from `draft` when it is there. Out of line: it runs
// only for the first row of a value in a file.
[[gnu::noinline]] void OccurrenceTable::raise(Slot* slot, std::uint32_t hash,
                                              std::string_view value, ValueDraft* draft) {
  if (slot->lastFile == 0) {
    // A new value. At most three quarters of the slots are used, so probe
    // runs stay short.
    if ((used_ + 1) * 4 > (mask_ + 1) * 3) {
      grow();
      slot = find(hash, value);
    }
    ++used_;
    *slot = {hash, draft != nullptr ? values_->store(*draft) : values_->store(value), 0, 0};
  }
  slot = moveHome(slot);
  slot->lastFile = file_;
  ++slot->files;
  // Past an eighth of the slots, taking the file back by a look at every
  // slot costs at most eight times what the list would.
  if (raisedByThisFile_.size() < (mask_ + 1) / 8) {
    raisedByThisFile_.push_back(static_cast<std::size_t>(slot - slots_.get()));
  } else {
    raisedTooManyToList_ = true;
  }
}

// A value the current file meets for the first time, found or put past
// its own slot, trades places with the value there, unless the file met
// that one already (the earlier one is often the more frequent, and its
// place is on the list of raised slots). The rest of the file then finds
// it at the first look: where files hold few values, each many times, a
// quarter of the rows had found theirs past its own slot, each look past
// it a mispredicted branch, and now 3 % do. The value moved out stays
// within its run of full slots, which reaches from its own slot to the
// moved value's, as lookups require.
OccurrenceTable::Slot* OccurrenceTable::moveHome(Slot* slot) {
  Slot* home = &slots_[slot->hash & mask_];
  if (home == slot || home->lastFile == file_) {
    return slot;
  }
  std::swap(*home, *slot);
  return home;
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
      if (slot.lastFile == file_ && !raisedTooManyToList_) {
        raisedByThisFile_.push_back(at);
      }
    }
  }
  Slots old = std::exchange(slots_, std::move(slots));
  // The new table grows again past three quarters (see raise).
  const std::size_t valuesToCome = capacity / 4 * 3 - used_;
  if (const std::size_t count = old.get_deleter().count; count != 0) {
    values_->adopt(reinterpret_cast<char*>(old.release()), count * sizeof(Slot), valuesToCome);
  } else if (slots_.get_deleter().count != 0) {
    values_->adopt(firstTables_.memory.release(), kFirstTablesBytes, valuesToCome);
  }
  mask_ = mask;
}

void OccurrenceTable::keepFile() {
  forgetRaisedSlots();
}

void OccurrenceTable::discardFile() {
  if (raisedTooManyToList_) {
    for (std::size_t at = 0; at <= mask_; ++at) {
      if (slots_[at].lastFile == file_) {
        --slots_[at].files;
      }
    }
  } else {
    for (const std::size_t at : raisedByThisFile_) {
      --slots_[at].files;
    }
  }
  forgetRaisedSlots();
}

std::vector<OccurrenceTable::Occurrence> OccurrenceTable::occurrences() const {
  std::vector<Occurrence> result;
  for (const Count& count : counts()) {
    result.push_back({values_->at(count.value), count.files});
  }
  return result;
}

OccurrenceTable::Counts OccurrenceTable::counts() const {
  Counts result;
  result.reserve(used_);
  for (std::size_t i = 0; i <= mask_; ++i) {
    const Slot& slot = slots_[i];
    if (slot.lastFile != 0 && slot.files > 0) {
      result.push_back({slot.value, slot.files});
    }
  }
  return result;
}

OccurrenceTable::Counts OccurrenceTable::takeCounts() {
  values_->releaseSpareMemory();
  Counts result = counts();
  slots_.reset();
  firstTables_.memory.reset();
  raisedByThisFile_ = decltype(raisedByThisFile_)();  // its memory too
  mask_ = 0;
  used_ = 0;
  return result;
}

std::shared_ptr<const ValueStore> OccurrenceTable::takeValues() {
  return std::move(values_);
}

}  // namespace csvshare
