#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "compare/value_store.h"
#include "platform/memory.h"

namespace csvshare {

// For every value, the number of kept files that hold it. Files are added one
// at a time; a file's values count once each, and a file that fails part-way
// can be taken back out without a trace. Each row costs one hash lookup.
class OccurrenceTable {
 public:
  struct Occurrence {
    std::string_view value;  // valid while the table lives
    std::int64_t files;
  };
  // A counted value in the store that values() hands over.
  struct Count {
    ValueStore::Ref value;
    std::uint32_t files;
  };

  OccurrenceTable();

  // Every add() belongs to the file begun last; that file then ends with
  // keepFile() or discardFile().
  void beginFile();
  void add(std::string_view value);
  void add(std::span<const std::string_view> values);  // each in turn
  // The same for an assembled value, which the store takes over when it
  // is new and long (see ValueStore::store).
  void add(ValueDraft& value);
  void keepFile();
  void discardFile();

  // Every value held by at least one kept file, in no particular order.
  std::vector<Occurrence> occurrences() const;

  // The same as counts of values in the store, for the ranking: the table
  // is empty afterwards, its memory given back before the store is.
  using Counts = std::vector<Count, LargeArrayAllocator<Count>>;
  Counts takeCounts();
  std::shared_ptr<const ValueStore> takeValues();

 protected:
  // add() under the hash `Hash`, a stateless function object from a value to
  // 64 bits (add() uses XXH3). A table keeps to one hash all its life: tests
  // derive a table whose hash makes values collide. Defined in
  // occurrence_table_impl.h.
  template <class Hash>
  void addHashedBy(std::span<const std::string_view> values);
  template <class Hash>
  void addHashedBy(ValueDraft& value);

 private:
  // One slot of an open-addressing table with linear probing, four to a
  // cache line; the value itself lies in the store. The hash (its low 32
  // bits) is compared before the value is read, so a lookup reads the value
  // once, for the slot that holds it, and growing reads no value at all.
  struct Slot {
    std::uint32_t hash;
    ValueStore::Ref value;
    std::uint32_t files;     // files kept or being read that hold the value
    std::uint32_t lastFile;  // the file that last raised `files`; 0 while the slot is free
  };

  Counts counts() const;
  void count(std::uint32_t hash, std::string_view value);
  Slot* find(std::uint32_t hash, std::string_view value);
  void prefetchCopy(std::uint32_t hash, std::string_view value) const;
  void addHashed(std::span<const std::string_view> values, const std::uint32_t* hashes);
  void raise(Slot* slot, std::uint32_t hash, std::string_view value, ValueDraft* draft = nullptr);
  Slot* moveHome(Slot* slot);
  void grow();
  void forgetRaisedSlots();

  // Slots in memory of their own (see allocateTableMemory), zero-filled, or
  // carved out of the first tables' memory, which they do not release.
  struct SlotsRelease {
    std::size_t count = 0;  // 0 for slots in the first tables' memory
    void operator()(Slot* slots) const;
  };
  using Slots = std::unique_ptr<Slot[], SlotsRelease>;
  Slots allocateSlots(std::size_t count);

  // One large page that holds the table while it is small, each doubling
  // in fresh memory after the one before: memory in small pages cost far
  // more to touch first than one large page (a fault for every small page,
  // and on some virtual machines a much dearer one). Once the table has
  // outgrown it, it goes to the store, as does each table after it.
  struct MemoryRelease {
    std::size_t bytes = 0;
    void operator()(char* memory) const;
  };
  struct FirstTables {
    std::unique_ptr<char[], MemoryRelease> memory;
    std::size_t used = 0;
  };
  static FirstTables allocateFirstTables();

  FirstTables firstTables_;
  Slots slots_;
  std::size_t mask_ = 0;  // capacity - 1; the capacity is a power of two
  std::size_t used_ = 0;
  std::shared_ptr<ValueStore> values_ = std::make_shared<ValueStore>();
  // Slot numbers, while they are few enough (see raise): a file that
  // raises more is taken back by looking at every slot instead, so the list
  // never grows to the table's size.
  std::vector<std::size_t, LargeArrayAllocator<std::size_t>> raisedByThisFile_;
  bool raisedTooManyToList_ = false;
  std::uint32_t file_ = 0;
};

}  // namespace csvshare
