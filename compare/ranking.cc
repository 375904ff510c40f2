#include "compare/ranking.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "compare/share_format.h"

namespace csvshare {

namespace {

using Ref = ValueStore::Ref;

// A value, and its sixteen bytes from some depth on as two numbers that
// order as the bytes do (zero past the value's end).
struct Keyed {
  std::uint64_t high, low;
  std::string_view value;
};

// Loads the key of `keyed.value` at `depth`, which is at most its size.
void loadKey(Keyed& keyed, std::size_t depth) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, keyed.value.data() + depth,
              std::min<std::size_t>(keyed.value.size() - depth, 16));
  std::memcpy(&keyed.high, bytes, 8);
  std::memcpy(&keyed.low, bytes + 8, 8);
  if constexpr (std::endian::native == std::endian::little) {
    keyed.high = std::byteswap(keyed.high);
    keyed.low = std::byteswap(keyed.low);
  }
}

// Runs this short are sorted by comparing the values themselves.
constexpr std::size_t kShortRun = 12;
// How far ahead values are fetched while their keys are loaded.
constexpr std::size_t kPrefetchDistance = 8;

// Sorts distinct values by their bytes, sixteen at a time: each pass sorts
// a run by the key at one depth, numbers that lie together in memory, and
// only the runs that share that key go on to the next sixteen bytes. Values
// with long common prefixes (paths under a few directories) are then read
// once per pass, never compared from their first byte again and again.
void sortByBytes(std::span<Keyed> keyed) {
  struct Run {
    std::size_t begin, end, depth;
  };
  std::vector<Run> runs = {
      {0, keyed.size(), 0}};  // a stack: no recursion, however long the prefixes
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    const auto begin = keyed.begin() + static_cast<std::ptrdiff_t>(run.begin);
    const auto end = keyed.begin() + static_cast<std::ptrdiff_t>(run.end);
    if (run.end - run.begin <= kShortRun) {
      std::sort(begin, end, [&](const Keyed& a, const Keyed& b) {
        return a.value.substr(run.depth) < b.value.substr(run.depth);
      });
      continue;
    }
    if (run.depth > 0) {  // the keys at depth 0 were loaded with the values
      for (std::size_t i = run.begin; i < run.end; ++i) {
        if (i + kPrefetchDistance < run.end) {
          __builtin_prefetch(keyed[i + kPrefetchDistance].value.data() + run.depth);
        }
        loadKey(keyed[i], run.depth);
      }
    }
    // The bytes past the key, 0 to 16, tell a value that ends within it
    // from one that goes on with zero bytes.
    auto left = [depth = run.depth](const Keyed& k) {
      return std::min<std::size_t>(k.value.size() - depth, 16);
    };
    auto sameKey = [&](const Keyed& a, const Keyed& b) {
      return a.high == b.high && a.low == b.low && left(a) == left(b);
    };
    // A run under a long common prefix (a directory that many paths share)
    // goes on to the next sixteen bytes without a sort.
    if (left(*begin) == 16 &&
        std::all_of(begin + 1, end, [&](const Keyed& k) { return sameKey(k, *begin); })) {
      runs.push_back({run.begin, run.end, run.depth + 16});
      continue;
    }
    std::sort(begin, end, [&](const Keyed& a, const Keyed& b) {
      if (a.high != b.high) {
        return a.high < b.high;
      }
      if (a.low != b.low) {
        return a.low < b.low;
      }
      return left(a) < left(b);
    });
    for (std::size_t from = run.begin; from < run.end;) {
      std::size_t to = from + 1;
      while (to < run.end && sameKey(keyed[to], keyed[from])) {
        ++to;
      }
      if (to - from > 1 && left(keyed[from]) == 16) {
        runs.push_back({from, to, run.depth + 16});
      }
      from = to;
    }
  }
}

// The texts that the ranked rows view: the values, and one share text for
// each count that occurs.
struct RankedTexts {
  std::shared_ptr<const ValueStore> values;
  std::deque<std::string> shares;
};

}  // namespace

ResultTable rankValues(OccurrenceTable& table, std::int64_t processed) {
  auto texts = std::make_shared<RankedTexts>();
  std::vector<Ref, LargeArrayAllocator<Ref>> grouped;
  // Counts are small numbers, at most the number of files: the values are
  // grouped by count first, highest first, and only sorted within a group.
  std::vector<std::size_t> groupEnds;  // in `grouped`, for the counts from the highest down
  std::vector<std::uint32_t> groupFiles;
  {
    const OccurrenceTable::Counts counts = table.takeCounts();
    texts->values = table.takeValues();
    std::uint32_t highest = 0;
    for (const auto& count : counts) {
      highest = std::max(highest, count.files);
    }
    std::vector<std::size_t> starts(std::size_t{highest} + 2, 0);
    for (const auto& count : counts) {
      ++starts[highest - count.files + 1];
    }
    for (std::size_t group = 1; group < starts.size(); ++group) {
      starts[group] += starts[group - 1];
    }
    for (std::uint32_t files = highest; files > 0; --files) {
      const std::size_t end = starts[highest - files + 1];
      if (end != starts[highest - files]) {
        groupEnds.push_back(end);
        groupFiles.push_back(files);
      }
    }
    grouped.resize(counts.size());
    for (const auto& count : counts) {
      grouped[starts[highest - count.files]++] = count.value;
    }
  }
  const ValueStore& values = *texts->values;
  ResultTable::Rows rows;
  rows.reserve(grouped.size());
  std::vector<Keyed, LargeArrayAllocator<Keyed>> keyed;
  // Its memory at once for the largest group: grown group by group, it
  // would be taken, and filled in, up to twice over.
  std::size_t largestGroup = 0;
  for (std::size_t group = 0, begin = 0; group < groupEnds.size(); begin = groupEnds[group++]) {
    largestGroup = std::max(largestGroup, groupEnds[group] - begin);
  }
  keyed.reserve(largestGroup);
  std::size_t begin = 0;
  for (std::size_t group = 0; group < groupEnds.size(); ++group) {
    const std::size_t end = groupEnds[group];
    keyed.resize(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      if (i + kPrefetchDistance < end) {
        values.prefetch(grouped[i + kPrefetchDistance]);
      }
      keyed[i - begin].value = values.at(grouped[i]);
      loadKey(keyed[i - begin], 0);
    }
    sortByBytes(keyed);
    const std::string_view share =
        texts->shares.emplace_back(formatShare(groupFiles[group], processed));
    for (const Keyed& k : keyed) {
      rows.push_back({share, k.value});
    }
    begin = end;
  }
  return ResultTable(std::move(rows), std::move(texts));
}

}  // namespace csvshare
