#pragma once

// Writing out rows whose texts lie scattered over a large memory (the
// comparison's store of values): each row's first read of its text waits on
// memory, and past a few hundred MiB on a walk of the page tables too. The
// next rows' texts are therefore asked for all at once while the rows before
// them are written: fetches that lie close together in the instruction
// stream overlap their walks, where one fetch between two rows' writing took
// half as long again at 20 million rows.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "text/error.h"

namespace csvshare {

// Both ends of `text`, which may lie on two cache lines; the lines between
// them are read in order, which the processor fetches ahead by itself.
// Always inline: g++ takes a function that only fetches for one without
// effects, and drops the calls to it.
[[gnu::always_inline]] inline void fetchEnds(std::string_view text) {
  __builtin_prefetch(text.data());
  __builtin_prefetch(text.data() + std::max<std::size_t>(text.size(), 1) - 1);
}

// Calls visit(i) for each i below `count`, in order, and stops at the first
// failure, which it returns. Before each group of rows is visited, the texts
// of every row of the group after it, textsOf(i) (a range of string views),
// have been fetched.
template <class TextsOf, class Visit>
Result<void> visitFetchingAhead(std::size_t count, TextsOf textsOf, Visit visit) {
  constexpr std::size_t kFetchedAtOnce = 32;
  for (std::size_t begin = 0; begin < count; begin += kFetchedAtOnce) {
    const std::size_t end = std::min(begin + kFetchedAtOnce, count);
    if (count - end >= kFetchedAtOnce) {
      // A fixed count: g++ drops a loop of fetches whose count it must work out.
      for (std::size_t i = 0; i < kFetchedAtOnce; ++i) {
        for (const std::string_view text : textsOf(end + i)) {
          fetchEnds(text);
        }
      }
    }
    for (std::size_t i = begin; i < end; ++i) {
      if (Result<void> done = visit(i); !done) {
        return done;
      }
    }
  }
  return {};
}

}  // namespace csvshare
