// Windows: memory for the counting table.

#include <cstring>

#include "platform/memory.h"
#include "platform/windows_system.h"

namespace csvshare {

void* allocateTableMemory(std::size_t bytes) {
  // Committed pages come zero-filled. Large pages would need a privilege
  // that ordinary accounts lack, so small pages serve.
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* allocateGrowingMemory(std::size_t bytes) {
  return allocateTableMemory(bytes);  // committed pages take memory only once written
}

void* growMemory(void* memory, std::size_t oldBytes, std::size_t newBytes) {
  void* grown = allocateGrowingMemory(newBytes);
  if (grown != nullptr) {
    std::memcpy(grown, memory, oldBytes);
    releaseTableMemory(memory, oldBytes);
  }
  return grown;
}

void releaseTableMemoryPages(void* part, std::size_t bytes) {
  ::VirtualFree(part, bytes, MEM_DECOMMIT);  // the address range stays reserved
}

void releaseTableMemory(void* memory, std::size_t) {
  if (memory != nullptr) {
    ::VirtualFree(memory, 0, MEM_RELEASE);
  }
}

}  // namespace csvshare
