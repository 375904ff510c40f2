// Running out of memory, on both systems.

#include "platform/memory.h"

#include <cstdlib>
#include <new>

#include "platform/log.h"

namespace csvshare {
namespace {

// Set aside at the start and given back when memory runs out, so that the
// log entry (its text, the local time) can still be made. A few kilobytes
// would do; this leaves room for the C library's own needs.
constexpr std::size_t kReserveBytes = 256 * 1024;
void* reserve = nullptr;

void onFailedAllocation() {
  endForLackOfMemory();
}

}  // namespace

void endRunWhenMemoryRunsOut() {
  reserve = std::malloc(kReserveBytes);
  std::set_new_handler(onFailedAllocation);
}

void endForLackOfMemory() {
  // Should even the log entry find no memory, the allocation throws and the
  // process aborts rather than coming back here for ever.
  std::set_new_handler(nullptr);
  std::free(reserve);
  reserve = nullptr;
  logFatal("Out of memory");
}

}  // namespace csvshare
