#include "compare/ranking.h"

#include <algorithm>
#include <array>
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
constexpr std::size_t kShortRun = 24;
// How far ahead values are fetched while their keys are loaded.
constexpr std::size_t kPrefetchDistance = 16;

// The bytes of the key that belong to the value, 0 to 16: they tell a value
// that ends within the key from one that goes on with zero bytes.
std::size_t heldBytes(const Keyed& keyed, std::size_t depth) {
  return std::min<std::size_t>(keyed.value.size() - depth, 16);
}

// A key as seventeen digits that order as the values do: its sixteen bytes,
// then the number of them the value holds.
constexpr unsigned kDigits = 17;
constexpr unsigned kHeldDigit = 16;

unsigned digitOf(const Keyed& keyed, unsigned digit, std::size_t depth) {
  if (digit < 8) {
    return static_cast<unsigned>(keyed.high >> (56 - 8 * digit)) & 0xff;
  }
  if (digit < kHeldDigit) {
    return static_cast<unsigned>(keyed.low >> (56 - 8 * (digit - 8))) & 0xff;
  }
  return static_cast<unsigned>(heldBytes(keyed, depth));
}

// The first digit at which some key of the run differs from the first one,
// or kDigits when all are the same.
unsigned firstDifference(std::span<const Keyed> run, std::size_t depth) {
  const Keyed& first = run.front();
  const std::size_t firstHeld = heldBytes(first, depth);
  std::uint64_t high = 0, low = 0;
  std::size_t held = 0;
  for (const Keyed& keyed : run) {
    high |= keyed.high ^ first.high;
    low |= keyed.low ^ first.low;
    held |= heldBytes(keyed, depth) ^ firstHeld;
  }
  if (high != 0) {
    return static_cast<unsigned>(std::countl_zero(high)) / 8;
  }
  if (low != 0) {
    return 8 + static_cast<unsigned>(std::countl_zero(low)) / 8;
  }
  return held != 0 ? kHeldDigit : kDigits;
}

// Puts the run in order of one digit, in place (American flag sort: each
// key is moved straight to the bucket of its digit), and returns where each
// digit's bucket ends.
std::array<std::size_t, 256> distributeByDigit(std::span<Keyed> run, unsigned digit,
                                               std::size_t depth) {
  std::array<std::size_t, 256> ends{};
  for (const Keyed& keyed : run) {
    ++ends[digitOf(keyed, digit, depth)];
  }
  std::array<std::size_t, 256> next{};
  for (std::size_t bucket = 0, at = 0; bucket < 256; ++bucket) {
    next[bucket] = at;
    at += ends[bucket];
    ends[bucket] = at;
  }
  for (std::size_t bucket = 0; bucket < 256; ++bucket) {
    while (next[bucket] < ends[bucket]) {
      Keyed moving = run[next[bucket]];
      for (unsigned to = digitOf(moving, digit, depth); to != bucket;
           to = digitOf(moving, digit, depth)) {
        std::swap(moving, run[next[to]++]);
      }
      run[next[bucket]++] = moving;
    }
  }
  return ends;
}

// Sorts a short run by comparing values, by their keys first where those
// are loaded: the keys lie together, the values scattered.
void sortShortRun(std::span<Keyed> run, std::size_t depth, bool keysLoaded) {
  if (!keysLoaded) {
    std::sort(run.begin(), run.end(), [depth](const Keyed& a, const Keyed& b) {
      return a.value.substr(depth) < b.value.substr(depth);
    });
    return;
  }
  std::sort(run.begin(), run.end(), [depth](const Keyed& a, const Keyed& b) {
    if (a.high != b.high) {
      return a.high < b.high;
    }
    if (a.low != b.low) {
      return a.low < b.low;
    }
    const std::size_t heldA = heldBytes(a, depth), heldB = heldBytes(b, depth);
    if (heldA != heldB || heldA < 16) {
      return heldA < heldB;
    }
    return a.value.substr(depth + 16) < b.value.substr(depth + 16);
  });
}

// Sorts distinct values by their bytes, sixteen at a time: each run is put
// in order of the first byte where its keys differ, numbers that lie
// together in memory, and only the runs that share a whole key go on to the
// next sixteen bytes. Values with long common prefixes (paths under a few
// directories) are then read once per sixteen bytes, and bytes that all
// share cost one look each, never a comparison.
void sortByBytes(std::span<Keyed> keyed) {
  struct Run {
    std::size_t begin, end, depth;
    bool keysLoaded;
  };
  std::vector<Run> runs = {
      {0, keyed.size(), 0, true}};  // a stack: no recursion, however long the prefixes
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    const std::span<Keyed> part = keyed.subspan(run.begin, run.end - run.begin);
    if (part.size() <= kShortRun) {
      sortShortRun(part, run.depth, run.keysLoaded);
      continue;
    }
    if (!run.keysLoaded) {
      for (std::size_t i = 0; i < part.size(); ++i) {
        if (i + kPrefetchDistance < part.size()) {
          // Both ends of the key, which may lie on two cache lines.
          const char* key = part[i + kPrefetchDistance].value.data() + run.depth;
          __builtin_prefetch(key);
          __builtin_prefetch(key + 15);
        }
        loadKey(part[i], run.depth);
      }
    }
    const unsigned digit = firstDifference(part, run.depth);
    if (digit == kDigits) {
      // One key for all: a long common prefix goes on to the next sixteen
      // bytes; values that all end within it are the same value.
      if (heldBytes(part.front(), run.depth) == 16) {
        runs.push_back({run.begin, run.end, run.depth + 16, false});
      }
      continue;
    }
    const std::array<std::size_t, 256> ends = distributeByDigit(part, digit, run.depth);
    for (std::size_t bucket = 0, begin = 0; bucket < 256; begin = ends[bucket++]) {
      if (ends[bucket] - begin > 1) {
        runs.push_back({run.begin + begin, run.begin + ends[bucket], run.depth, true});
      }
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
