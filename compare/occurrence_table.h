#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace csvshare {

// Keeps copies of values for the lifetime of the table, in large blocks, so
// a value costs no allocation of its own.
class ValueArena {
 public:
  std::string_view store(std::string_view value);

 private:
  static constexpr std::size_t kBlockSize = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

// For every value, the number of kept files that hold it. Files are added one
// at a time; a file's values count once each, and a file that fails part-way
// can be taken back out without a trace. Each row costs one hash lookup.
class OccurrenceTable {
 public:
  struct Occurrence {
    std::string_view value;  // valid while the table lives and takes no add()
    std::int64_t files;
  };

  OccurrenceTable();

  // Every add() belongs to the file begun last; that file then ends with
  // keepFile() or discardFile().
  void beginFile();
  void add(std::string_view value);
  void add(std::span<const std::string_view> values);  // each in turn
  void keepFile();
  void discardFile();

  // Every value held by at least one kept file, in no particular order.
  std::vector<Occurrence> occurrences() const;

 protected:
  // add() under the hash `Hash`, a stateless function object from a value to
  // 64 bits (add() uses XXH3). A table keeps to one hash all its life: tests
  // derive a table whose hash makes values collide. Defined in
  // occurrence_table_impl.h.
  template <class Hash>
  void addHashedBy(std::span<const std::string_view> values);

 private:
  static constexpr std::size_t kInlineBytes = 40;

  // One cache line of an open-addressing table with linear probing. A value
  // of up to kInlineBytes is kept in the slot itself, so finding it touches
  // one line; a longer one lives in the arena. The full hash and the size
  // are compared before any byte. (An index of small slots over entries
  // kept apart was slower: two dependent cache misses instead of one.)
  struct alignas(64) Slot {
    std::uint64_t hash;
    std::uint64_t size;
    std::uint32_t files;     // files kept or being read that hold the value
    std::uint32_t lastFile;  // the file that last raised `files`; 0 while the slot is free
    // The value, zero-padded (a free slot is all zero), or a pointer to it
    // in the arena.
    std::array<char, kInlineBytes> bytes;

    const char* data() const;
  };

  // Lookups wait in a short ring after their slot was prefetched, so the
  // memory latency of one overlaps the parsing of the next rows (a tenth of
  // the whole run on large files). Values in a file count as a set, so their
  // order does not matter.
  static constexpr std::size_t kRingLength = 16;
  static constexpr std::size_t kRingBytes = 64;
  struct Lookup {
    std::uint64_t hash;
    std::size_t size;
    std::array<char, kRingBytes> bytes;  // zero after the value
  };

  void count(std::uint64_t hash, std::string_view value);
  void countLookup(const Lookup& lookup);
  void countWaiting();
  void raise(Slot* slot, std::uint64_t hash, std::string_view value);
  Slot* find(std::uint64_t hash, std::string_view value);
  Slot* findPadded(std::uint64_t hash, std::string_view value);
  void fill(Slot& slot, std::uint64_t hash, std::string_view value);
  void grow();

  // Slots in memory of their own (see allocateTableMemory), zero-filled.
  struct SlotsRelease {
    std::size_t count = 0;
    void operator()(Slot* slots) const;
  };
  using Slots = std::unique_ptr<Slot[], SlotsRelease>;
  static Slots allocateSlots(std::size_t count);

  Slots slots_;
  std::size_t mask_ = 0;  // capacity - 1; the capacity is a power of two
  std::size_t used_ = 0;
  ValueArena arena_;
  std::vector<std::size_t> raisedByThisFile_;  // slot numbers
  std::uint32_t file_ = 0;
  std::array<Lookup, kRingLength> ring_;
  std::size_t waiting_ = 0;  // lookups in the ring
  std::size_t next_ = 0;     // the ring position to fill next
};

}  // namespace csvshare
