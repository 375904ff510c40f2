// POSIX: memory for the counting table.

#include <sys/mman.h>

#include <cstring>

#include "platform/memory.h"

namespace csvshare {

void* allocateGrowingMemory(std::size_t bytes) {
  // Fresh anonymous pages come zero-filled; asking for zero-filled heap
  // memory would zero them a second time.
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    return nullptr;
  }
#ifdef MADV_HUGEPAGE
  ::madvise(memory, bytes, MADV_HUGEPAGE);  // only a hint: without it, small pages serve
#endif
  return memory;
}

void* growMemory(void* memory, std::size_t oldBytes, std::size_t newBytes) {
#ifdef MREMAP_MAYMOVE
  // The kernel moves the page mappings, not the bytes.
  void* moved = ::mremap(memory, oldBytes, newBytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
#else
  void* grown = allocateGrowingMemory(newBytes);
  if (grown != nullptr) {
    std::memcpy(grown, memory, oldBytes);
    releaseTableMemory(memory, oldBytes);
  }
  return grown;
#endif
}

void* allocateTableMemory(std::size_t bytes) {
  void* memory = allocateGrowingMemory(bytes);
  if (memory == nullptr) {
    return nullptr;
  }
#ifdef MADV_POPULATE_WRITE
  // Every page is written soon (a hash table's slots fall everywhere), and
  // one call that maps them all cost far less than a page fault for each:
  // on many small files, a sixth of the run went on such faults. Only a
  // hint too: older kernels refuse it, and the pages then fault in.
  ::madvise(memory, bytes, MADV_POPULATE_WRITE);
#endif
  return memory;
}

void releaseTableMemoryPages(void* part, std::size_t bytes) {
  // Unmapping the part instead would let a later mapping take its place,
  // which releasing the whole would then unmap too.
  ::madvise(part, bytes, MADV_DONTNEED);
}

void releaseTableMemory(void* memory, std::size_t bytes) {
  if (memory != nullptr) {
    ::munmap(memory, bytes);
  }
}

}  // namespace csvshare
