#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace csvshare {

// Makes every allocation that finds no memory (operator new anywhere) end the
// run through the log's fatal operation with "Out of memory", exit status 1,
// instead of an uncaught exception. Called once, first thing in the process.
void endRunWhenMemoryRunsOut();

// Ends the run that way; for memory taken from the system directly.
[[noreturn]] void endForLackOfMemory();

// Zero-filled memory of `bytes` bytes for a large table that is read at
// random, or nullptr when the system has none left. Where the system offers
// large pages, they back it: random lookups then miss the processor's cache
// of page addresses far less often, and fewer pages are faulted in. Where it
// can, the system maps all of it at once, so ask only for what will be used.
// Returned with releaseTableMemory and the same size.
void* allocateTableMemory(std::size_t bytes);
void releaseTableMemory(void* memory, std::size_t bytes);
// Gives the pages of `bytes` bytes at `part`, whole pages within memory from
// allocateTableMemory, back to the system, while the rest stays in use. The
// part must not be touched again; the whole is still released as before.
void releaseTableMemoryPages(void* part, std::size_t bytes);

// Memory for a buffer of unknown final size (a value that runs over many
// read blocks): zero-filled, in large pages where offered, and, unlike table
// memory, each page mapped only when first written, so that room kept for
// growth costs nothing. Released with releaseTableMemory; nullptr when the
// system has none left.
void* allocateGrowingMemory(std::size_t bytes);
// Enlarges memory from allocateGrowingMemory to `newBytes`, keeping its
// bytes; it may move. Where the system can, the pages move without a copy;
// elsewhere it mostly grows in place, into addresses kept free when it moved.
// nullptr when the system has no memory left; `memory` is then unchanged.
void* growMemory(void* memory, std::size_t oldBytes, std::size_t newBytes);

// An allocator for arrays that may grow large (a value for every row of the
// result): those of kLargeArrayBytes or more come from allocateTableMemory,
// in large pages where offered, which spares most of their page faults. The
// bound is where the C library would take memory from the system anyway.
template <class T>
struct LargeArrayAllocator {
  using value_type = T;
  static constexpr std::size_t kLargeArrayBytes = std::size_t{1} << 17;

  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) {}

  T* allocate(std::size_t count) {
    if (count * sizeof(T) < kLargeArrayBytes) {
      return std::allocator<T>().allocate(count);
    }
    void* memory = allocateTableMemory(count * sizeof(T));
    if (memory == nullptr) {
      endForLackOfMemory();
    }
    return static_cast<T*>(memory);
  }
  void deallocate(T* array, std::size_t count) {
    if (count * sizeof(T) < kLargeArrayBytes) {
      std::allocator<T>().deallocate(array, count);
    } else {
      releaseTableMemory(array, count * sizeof(T));
    }
  }
  friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator&) { return true; }
};

}  // namespace csvshare
