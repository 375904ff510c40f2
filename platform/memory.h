#pragma once

#include <cstddef>

namespace csvshare {

// Zero-filled memory of `bytes` bytes for a large table that is read at
// random, or nullptr when the system has none left. Where the system offers
// large pages, they back it: random lookups then miss the processor's cache
// of page addresses far less often, and fewer pages are faulted in.
// Returned with releaseTableMemory and the same size.
void* allocateTableMemory(std::size_t bytes);
void releaseTableMemory(void* memory, std::size_t bytes);

}  // namespace csvshare
