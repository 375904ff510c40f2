#pragma once

// The inlined heart of OccurrenceTable::add, for the files that count with
// it: the table itself and tests that give it a hash of their own.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "compare/occurrence_table.h"

namespace csvshare {

namespace occurrence_detail {

template <class Word>
inline Word load(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Byte equality of two ranges of `size` bytes, inline: most values are
// short, and a call to memcmp cost more than the compare itself. Words are
// compared two at a time, the last pair overlapping the one before, so a
// value of up to 16 bytes takes one branch and one of up to 32 two.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, std::size_t size) {
  auto differ = [&](std::size_t at) {
    return load<std::uint64_t>(a + at) ^ load<std::uint64_t>(b + at);
  };
  if (size > 16) {
    const std::size_t last = size - 16;
    for (std::size_t at = 0; at < last; at += 16) {
      if ((differ(at) | differ(at + 8)) != 0) {
        return false;
      }
    }
    return (differ(last) | differ(last + 8)) == 0;
  }
  if (size >= 8) {
    return (differ(0) | differ(size - 8)) == 0;
  }
  if (size >= 4) {
    return ((load<std::uint32_t>(a) ^ load<std::uint32_t>(b)) |
            (load<std::uint32_t>(a + size - 4) ^ load<std::uint32_t>(b + size - 4))) == 0;
  }
  for (std::size_t at = 0; at < size; ++at) {
    if (a[at] != b[at]) {
      return false;
    }
  }
  return true;
}

// Lookups run as a pipeline, so that the memory latency of one overlaps
// that of the others: a value's slot is fetched this many values ahead of
// its count, and its stored copy half as many.
constexpr std::size_t kSlotsAhead = 16;
constexpr std::size_t kCopiesAhead = kSlotsAhead / 2;
// Values are hashed this many at a time, before their slots are fetched: a
// fetch that misses the address cache holds up the processor until the
// page-table walk ends, and only fetches that lie close together in the
// instruction stream overlap their walks. Hashing between them kept them
// apart: on a table of 512 MiB a value took about 45 ns instead of 27.
constexpr std::size_t kHashedAtOnce = 256;

}  // namespace occurrence_detail

// The slot that holds `value`, or the free slot where it belongs.
[[gnu::always_inline]] inline OccurrenceTable::Slot* OccurrenceTable::find(std::uint32_t hash,
                                                                           std::string_view value) {
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    Slot& slot = slots_[at];
    if (slot.lastFile == 0) {
      return &slot;
    }
    if (slot.hash == hash) {
      const std::string_view stored = values_->at(slot.value);
      if (stored.size() == value.size() &&
          occurrence_detail::sameBytes(stored.data(), value.data(), value.size())) {
        return &slot;
      }
    }
  }
}

// Most rows meet a value that the file already raised, and end here.
[[gnu::always_inline]] inline void OccurrenceTable::count(std::uint32_t hash,
                                                          std::string_view value) {
  Slot* slot = find(hash, value);
  if (slot->lastFile != file_) {
    raise(slot, hash, value);
  }
}

// Fetches the stored copy of the value that the slot at `hash` holds, if
// it holds `value`, as far as the hash can tell: its start, and its end,
// which lies on a later cache line when the value is long.
[[gnu::always_inline]] inline void OccurrenceTable::prefetchCopy(std::uint32_t hash,
                                                                 std::string_view value) const {
  const Slot& home = slots_[hash & mask_];
  if (home.hash == hash && home.lastFile != 0) {
    values_->prefetch(home.value);
    if (!value.empty()) {
      values_->prefetch(home.value, value.size(), value.size() - 1);
    }
  }
}

// Counts values whose hashes are known, each slot fetched ahead of its use.
[[gnu::always_inline]] inline void OccurrenceTable::addHashed(
    std::span<const std::string_view> values, const std::uint32_t* hashes) {
  using occurrence_detail::kCopiesAhead;
  using occurrence_detail::kSlotsAhead;
  auto fetchSlot = [&](std::size_t i) { __builtin_prefetch(&slots_[hashes[i] & mask_]); };
  const std::size_t count = values.size();
  for (std::size_t i = 0; i < std::min(count, kSlotsAhead); ++i) {
    fetchSlot(i);
  }
  for (std::size_t i = 0; i < std::min(count, kCopiesAhead); ++i) {
    prefetchCopy(hashes[i], values[i]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    this->count(hashes[i], values[i]);
    if (i + kSlotsAhead < count) {
      fetchSlot(i + kSlotsAhead);
    }
    if (i + kCopiesAhead < count) {
      prefetchCopy(hashes[i + kCopiesAhead], values[i + kCopiesAhead]);
    }
  }
}

template <class Hash>
void OccurrenceTable::addHashedBy(std::span<const std::string_view> values) {
  using occurrence_detail::kHashedAtOnce;
  for (std::size_t begin = 0; begin < values.size(); begin += kHashedAtOnce) {
    const std::span<const std::string_view> part =
        values.subspan(begin, std::min(kHashedAtOnce, values.size() - begin));
    std::uint32_t hashes[kHashedAtOnce];
    for (std::size_t i = 0; i < part.size(); ++i) {
      hashes[i] = static_cast<std::uint32_t>(Hash{}(part[i]));
    }
    addHashed(part, hashes);
  }
}

template <class Hash>
void OccurrenceTable::addHashedBy(ValueDraft& draft) {
  const std::string_view value = draft.view();
  const auto hash = static_cast<std::uint32_t>(Hash{}(value));
  Slot* slot = find(hash, value);
  if (slot->lastFile != file_) {
    raise(slot, hash, value, &draft);
  }
}

}  // namespace csvshare
