// Windows: memory for the counting table.

#include <cstdint>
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

namespace {

// Memory that has to move is given this many times its new size in
// addresses, committed only as it grows, so that a value of n bytes moves
// about log8 n times rather than log2 n. Each move copies the bytes into
// fresh pages, which fault in one at a time: under Wine, a file with 210 MB
// of long values took 1.8 to 2.2 s to read with a move at every doubling,
// and 1.2 to 1.6 s so.
constexpr std::size_t kRoomToGrowInPlace = 8;

// Commits `memory` up to `newBytes` where its reserved addresses reach
// that far.
bool commitInPlace(void* memory, std::size_t oldBytes, std::size_t newBytes) {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  const std::size_t committed = (oldBytes + page - 1) / page * page;
  if (newBytes <= committed) {
    return true;
  }
  char* const committedEnd = static_cast<char*>(memory) + committed;
  const std::size_t more = newBytes - committed;
  MEMORY_BASIC_INFORMATION beyond{};
  if (::VirtualQuery(committedEnd, &beyond, sizeof beyond) == 0 ||
      beyond.AllocationBase != memory || beyond.State != MEM_RESERVE || beyond.RegionSize < more) {
    return false;
  }
  return ::VirtualAlloc(committedEnd, more, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void* reserveRoomToGrow(std::size_t bytes) {
  void* reserved = nullptr;
  if (bytes <= SIZE_MAX / kRoomToGrowInPlace) {
    reserved = ::VirtualAlloc(nullptr, bytes * kRoomToGrowInPlace, MEM_RESERVE, PAGE_NOACCESS);
  }
  if (reserved == nullptr) {
    return allocateTableMemory(bytes);  // few addresses left: no room to grow
  }
  if (::VirtualAlloc(reserved, bytes, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    ::VirtualFree(reserved, 0, MEM_RELEASE);
    return nullptr;
  }
  return reserved;
}

}  // namespace

void* growMemory(void* memory, std::size_t oldBytes, std::size_t newBytes) {
  if (commitInPlace(memory, oldBytes, newBytes)) {
    return memory;
  }
  void* grown = reserveRoomToGrow(newBytes);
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
