#pragma once

// The inlined heart of OccurrenceTable::add, for the files that count with
// it: the table itself and tests that give it a hash of their own.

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

// Whether the first kBytes of two zero-padded values are equal, with
// no branch on their length: the loop over words of a length-sized compare
// missed its branch on about every other row.
template <std::size_t kBytes>
inline bool samePaddedBytes(const char* a, const char* b) {
  static_assert(kBytes % 8 == 0);
  std::uint64_t difference = 0;
  for (std::size_t at = 0; at < kBytes; at += 8) {
    difference |= load<std::uint64_t>(a + at) ^ load<std::uint64_t>(b + at);
  }
  return difference == 0;
}

// Copies up to 64 bytes without a library call.
[[gnu::always_inline]] inline void copyShort(char* to, const char* from, std::size_t size) {
  if (size >= 16) {
    const std::size_t last = size - 16;
    for (std::size_t at = 0; at < last; at += 16) {
      std::memcpy(to + at, from + at, 16);
    }
    std::memcpy(to + last, from + last, 16);
  } else if (size >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else {
    for (std::size_t at = 0; at < size; ++at) {
      to[at] = from[at];
    }
  }
}

}  // namespace occurrence_detail

// Inlined into add(): most rows meet a value that the file already raised,
// and end here without a call.
[[gnu::always_inline]] inline void OccurrenceTable::countLookup(const Lookup& lookup) {
  const std::string_view value(lookup.bytes.data(), lookup.size);
  Slot* slot =
      value.size() <= kInlineBytes ? findPadded(lookup.hash, value) : find(lookup.hash, value);
  if (slot->lastFile != file_) {
    raise(slot, lookup.hash, value);
  }
}

// As find, for a value of at most kInlineBytes that is zero-padded to
// kInlineBytes: a slot holding such a value is zero-padded too.
[[gnu::always_inline]] inline OccurrenceTable::Slot* OccurrenceTable::findPadded(
    std::uint64_t hash, std::string_view value) {
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    Slot& slot = slots_[at];
    if (slot.lastFile == 0 ||
        (slot.hash == hash && slot.size == value.size() &&
         occurrence_detail::samePaddedBytes<kInlineBytes>(slot.bytes.data(), value.data()))) {
      return &slot;
    }
  }
}

template <class Hash>
void OccurrenceTable::addHashedBy(std::span<const std::string_view> values) {
  // The ring's place is kept in locals: the copies into the ring go through
  // char pointers, after which members would have to be read again.
  std::size_t next = next_;
  std::size_t waiting = waiting_;
  for (const std::string_view value : values) {
    const std::uint64_t hash = Hash{}(value);
    if (value.size() > kRingBytes) {
      count(hash, value);
      continue;
    }
    __builtin_prefetch(&slots_[hash & mask_]);
    Lookup& lookup = ring_[next];
    if (waiting == kRingLength) {
      countLookup(lookup);  // the oldest
    } else {
      ++waiting;
    }
    lookup.hash = hash;
    lookup.size = value.size();
    lookup.bytes = {};
    occurrence_detail::copyShort(lookup.bytes.data(), value.data(), value.size());
    next = (next + 1) % kRingLength;
  }
  next_ = next;
  waiting_ = waiting;
}

}  // namespace csvshare
