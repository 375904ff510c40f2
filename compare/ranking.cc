#include "compare/ranking.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compare/share_format.h"

namespace csvshare {

namespace {

using Ref = ValueStore::Ref;

// A value to sort: its reference and size, and its 24 bytes from some depth
// on as three numbers that order as the bytes do (zero past its end).
struct Keyed {
  std::uint64_t key[3];
  Ref ref;
  std::uint32_t size;  // kSizeInStore when the store must be asked
};
constexpr std::size_t kKeyBytes = sizeof(Keyed::key);
constexpr std::uint32_t kSizeInStore = 0xffffffff;

// A key as 25 digits that order as the values do: its 24 bytes, then the
// number of them that the value holds, which tells a value that ends within
// the key from one that goes on with zero bytes.
constexpr unsigned kHeldDigit = kKeyBytes;
constexpr unsigned kDigits = kHeldDigit + 1;

// Runs this short are sorted by comparison.
constexpr std::size_t kShortRun = 24;
// How far ahead values are fetched while their keys are loaded.
constexpr std::size_t kPrefetchDistance = 16;
// Runs this long are put in order of two digits at once where those take
// few pairs of values (digits, hex, dates: bytes of few kinds at a place),
// which halves the passes over them; with more pairs, one digit at a time.
constexpr std::size_t kPairedRun = 4096;
constexpr std::size_t kMostPairs = 1024;

struct Buckets;

// Memory for putting runs in order of two digits, kept from run to run.
struct PairBuckets {
  std::vector<std::size_t> tally;  // by pair: its keys, then its bucket; 0 between runs
  std::vector<unsigned> pairs;     // the pairs that occur, in order
  std::vector<std::size_t> next, ends;
};

// Sorts distinct values of the store by their bytes, 24 at a time: each run
// is put in order of the first byte where its keys differ (in place, a
// bucket for each byte value), numbers that lie together in memory, and
// only a run that shares a whole key goes on to the next 24 bytes. Values
// with long common prefixes (paths under a few directories) are then read
// once for each 24 bytes, and bytes that all share cost one look each.
class ByteOrder {
 public:
  explicit ByteOrder(const ValueStore& values) : values_(values) {}

  // A value to sort, its key at depth 0 loaded.
  Keyed keyed(Ref ref) const {
    const std::string_view value = values_.at(ref);
    Keyed keyed{
        {},
        ref,
        value.size() < kSizeInStore ? static_cast<std::uint32_t>(value.size()) : kSizeInStore};
    loadKey(keyed, value, 0);
    return keyed;
  }
  void prefetch(Ref ref) const { values_.prefetch(ref); }

  std::string_view value(const Keyed& keyed) const {
    if (keyed.size == kSizeInStore) {
      return values_.at(keyed.ref);
    }
    return {values_.bytesAt(keyed.ref, keyed.size), keyed.size};
  }

  // `pairBuckets` is memory kept from one sort to the next.
  void sort(std::span<Keyed> keyed, PairBuckets& pairBuckets) const;

 private:
  std::size_t sizeOf(const Keyed& keyed) const {
    return keyed.size != kSizeInStore ? keyed.size : values_.at(keyed.ref).size();
  }
  // The bytes of the key at `depth` that belong to the value, 0 to 24.
  std::size_t heldBytes(const Keyed& keyed, std::size_t depth) const {
    return std::min(sizeOf(keyed) - depth, kKeyBytes);
  }
  static void loadKey(Keyed& keyed, std::string_view value, std::size_t depth);
  unsigned digitOf(const Keyed& keyed, unsigned digit, std::size_t depth) const;
  unsigned firstDifference(std::span<const Keyed> run, std::size_t depth) const;
  Buckets distributeByDigit(std::span<Keyed> run, unsigned digit, std::size_t depth) const;
  std::span<const std::size_t> distributeByDigitPair(std::span<Keyed> run, unsigned digit,
                                                     std::size_t depth, PairBuckets& buckets) const;
  void sortShortRun(std::span<Keyed> run, std::size_t depth) const;

  const ValueStore& values_;
};

// Loads the key of `value` at `depth`, which is at most its size.
void ByteOrder::loadKey(Keyed& keyed, std::string_view value, std::size_t depth) {
  unsigned char bytes[kKeyBytes] = {};
  std::memcpy(bytes, value.data() + depth, std::min(value.size() - depth, kKeyBytes));
  for (std::size_t word = 0; word < 3; ++word) {
    std::memcpy(&keyed.key[word], bytes + 8 * word, 8);
    if constexpr (std::endian::native == std::endian::little) {
      keyed.key[word] = std::byteswap(keyed.key[word]);
    }
  }
}

unsigned ByteOrder::digitOf(const Keyed& keyed, unsigned digit, std::size_t depth) const {
  if (digit < kHeldDigit) {
    return static_cast<unsigned>(keyed.key[digit / 8] >> (56 - 8 * (digit % 8))) & 0xff;
  }
  return static_cast<unsigned>(heldBytes(keyed, depth));
}

// The first digit at which some key of the run differs from the first one,
// or kDigits when all are the same.
unsigned ByteOrder::firstDifference(std::span<const Keyed> run, std::size_t depth) const {
  const Keyed& first = run.front();
  const std::size_t firstHeld = heldBytes(first, depth);
  std::uint64_t differ[3] = {};
  std::size_t held = 0;
  for (const Keyed& keyed : run) {
    for (std::size_t word = 0; word < 3; ++word) {
      differ[word] |= keyed.key[word] ^ first.key[word];
    }
    held |= heldBytes(keyed, depth) ^ firstHeld;
  }
  for (unsigned word = 0; word < 3; ++word) {
    if (differ[word] != 0) {
      return 8 * word + static_cast<unsigned>(std::countl_zero(differ[word])) / 8;
    }
  }
  return held != 0 ? kHeldDigit : kDigits;
}

// The buckets of one digit's values: where each ends, for the values from
// `lowest` to `highest`, the only ones that occur.
struct Buckets {
  std::array<std::size_t, 256> ends;
  unsigned lowest, highest;
};

// Moves each key of the run to its bucket, in place, the buckets from
// `first` to `last` starting at `next` and ending at `ends`. Each sweep
// visits the keys not yet placed in every bucket and swaps each straight to
// the next free place of its own bucket, where a key not yet placed lies.
// Unlike following a chain of swaps, the moves of a sweep do not wait on
// one another, so their memory reads overlap; every visit places one key.
template <class BucketOf>
void placeInBuckets(std::span<Keyed> run, std::span<std::size_t> next,
                    std::span<const std::size_t> ends, std::size_t first, std::size_t last,
                    BucketOf bucketOf) {
  for (bool unplaced = true; unplaced;) {
    unplaced = false;
    for (std::size_t bucket = first; bucket <= last; ++bucket) {
      for (std::size_t at = next[bucket]; at < ends[bucket]; ++at) {
        std::swap(run[at], run[next[bucketOf(run[at])]++]);
      }
      unplaced = unplaced || next[bucket] < ends[bucket];
    }
  }
}

// Puts the run in order of one digit, in place (American flag sort: each
// key is moved straight to the bucket of its digit).
Buckets ByteOrder::distributeByDigit(std::span<Keyed> run, unsigned digit,
                                     std::size_t depth) const {
  Buckets buckets{{}, 255, 0};
  std::array<std::size_t, 256>& ends = buckets.ends;
  for (const Keyed& keyed : run) {
    const unsigned value = digitOf(keyed, digit, depth);
    ++ends[value];
    buckets.lowest = std::min(buckets.lowest, value);
    buckets.highest = std::max(buckets.highest, value);
  }
  std::array<std::size_t, 256> next;
  for (std::size_t bucket = buckets.lowest, at = 0; bucket <= buckets.highest; ++bucket) {
    next[bucket] = at;
    at += ends[bucket];
    ends[bucket] = at;
  }
  placeInBuckets(run, next, ends, buckets.lowest, buckets.highest,
                 [&](const Keyed& keyed) { return digitOf(keyed, digit, depth); });
  return buckets;
}

// Puts a long run in order of `digit` and the one after it together, when
// they take at most kMostPairs pairs of values: where each bucket ends, in
// order, or nothing when they take more.
std::span<const std::size_t> ByteOrder::distributeByDigitPair(std::span<Keyed> run, unsigned digit,
                                                              std::size_t depth,
                                                              PairBuckets& buckets) const {
  auto pairOf = [&](const Keyed& keyed) {
    return digitOf(keyed, digit, depth) << 8 | digitOf(keyed, digit + 1, depth);
  };
  std::vector<std::size_t>& tally = buckets.tally;
  std::vector<unsigned>& pairs = buckets.pairs;
  if (tally.empty()) {
    tally.resize(std::size_t{1} << 16);
  }
  auto clearTally = [&] {
    for (const unsigned pair : pairs) {
      tally[pair] = 0;
    }
  };
  pairs.clear();
  for (const Keyed& keyed : run) {
    const unsigned pair = pairOf(keyed);
    if (tally[pair]++ == 0) {
      pairs.push_back(pair);
      if (pairs.size() > kMostPairs) {
        clearTally();
        return {};
      }
    }
  }
  std::sort(pairs.begin(), pairs.end());
  buckets.next.resize(pairs.size());
  buckets.ends.resize(pairs.size());
  for (std::size_t bucket = 0, at = 0; bucket < pairs.size(); ++bucket) {
    buckets.next[bucket] = at;
    at += tally[pairs[bucket]];
    buckets.ends[bucket] = at;
    tally[pairs[bucket]] = bucket;
  }
  placeInBuckets(run, buckets.next, buckets.ends, 0, pairs.size() - 1,
                 [&](const Keyed& keyed) { return tally[pairOf(keyed)]; });
  clearTally();
  return buckets.ends;
}

// Sorts a short run by comparing keys, and values past them only where the
// keys are the same: the keys lie together, the values scattered. A run
// gets short only after its keys at `depth` were loaded: one that goes on
// to the next key is as long as before.
void ByteOrder::sortShortRun(std::span<Keyed> run, std::size_t depth) const {
  std::sort(run.begin(), run.end(), [&](const Keyed& a, const Keyed& b) {
    for (std::size_t word = 0; word < 3; ++word) {
      if (a.key[word] != b.key[word]) {
        return a.key[word] < b.key[word];
      }
    }
    const std::size_t heldA = heldBytes(a, depth), heldB = heldBytes(b, depth);
    if (heldA != heldB || heldA < kKeyBytes) {
      return heldA < heldB;
    }
    return value(a).substr(depth + kKeyBytes) < value(b).substr(depth + kKeyBytes);
  });
}

void ByteOrder::sort(std::span<Keyed> keyed, PairBuckets& pairBuckets) const {
  struct Run {
    std::size_t begin, end, depth;
    bool keysLoaded;
  };
  // A stack: no recursion, however long the prefixes.
  std::vector<Run> runs = {{0, keyed.size(), 0, true}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    const std::span<Keyed> part = keyed.subspan(run.begin, run.end - run.begin);
    if (part.size() <= kShortRun) {
      sortShortRun(part, run.depth);
      continue;
    }
    if (!run.keysLoaded) {
      for (std::size_t i = 0; i < part.size(); ++i) {
        if (i + kPrefetchDistance < part.size()) {
          // Both ends of the key, which may lie on two cache lines.
          const char* key = value(part[i + kPrefetchDistance]).data() + run.depth;
          __builtin_prefetch(key);
          __builtin_prefetch(key + kKeyBytes - 1);
        }
        loadKey(part[i], value(part[i]), run.depth);
      }
    }
    const unsigned digit = firstDifference(part, run.depth);
    if (digit == kDigits) {
      // One key for all: a long common prefix goes on to the next bytes;
      // values that all end within it are the same value.
      if (heldBytes(part.front(), run.depth) == kKeyBytes) {
        runs.push_back({run.begin, run.end, run.depth + kKeyBytes, false});
      }
      continue;
    }
    auto pushBucket = [&](std::size_t begin, std::size_t end) {
      if (end - begin > 1) {
        runs.push_back({run.begin + begin, run.begin + end, run.depth, true});
      }
    };
    if (part.size() >= kPairedRun && digit + 1 < kHeldDigit) {
      const std::span<const std::size_t> ends =
          distributeByDigitPair(part, digit, run.depth, pairBuckets);
      for (std::size_t bucket = 0, begin = 0; bucket < ends.size(); begin = ends[bucket++]) {
        pushBucket(begin, ends[bucket]);
      }
      if (!ends.empty()) {
        continue;
      }
    }
    const Buckets buckets = distributeByDigit(part, digit, run.depth);
    for (std::size_t bucket = buckets.lowest, begin = 0; bucket <= buckets.highest;
         begin = buckets.ends[bucket++]) {
      pushBucket(begin, buckets.ends[bucket]);
    }
  }
}

// Below this many, references are sorted by comparison.
constexpr std::size_t kShortRefList = 256;

// Puts references in ascending order, which is the order of the store's
// memory, so that the values are then read front to back; for a group too
// small for PlaceMarks to pay. In place, a byte at a time from the highest
// (each reference moved straight to the bucket of its byte), as the
// ranking's other arrays are most of the memory already.
void sortByPlace(std::span<Ref> refs, unsigned shift = 24) {
  if (refs.size() < kShortRefList) {
    std::sort(refs.begin(), refs.end());
    return;
  }
  auto byteOf = [shift](Ref ref) { return (ref >> shift) & 0xff; };
  std::array<std::size_t, 256> ends{};
  for (const Ref ref : refs) {
    ++ends[byteOf(ref)];
  }
  std::array<std::size_t, 256> next;
  for (std::size_t bucket = 0, at = 0; bucket < 256; ++bucket) {
    next[bucket] = at;
    at += ends[bucket];
    ends[bucket] = at;
  }
  for (std::size_t bucket = 0; bucket < 256; ++bucket) {
    while (next[bucket] < ends[bucket]) {
      Ref moving = refs[next[bucket]];
      for (std::size_t to = byteOf(moving); to != bucket; to = byteOf(moving)) {
        std::swap(moving, refs[next[to]++]);
      }
      refs[next[bucket]++] = moving;
    }
  }
  if (shift > 0) {
    for (std::size_t bucket = 0, begin = 0; bucket < 256; begin = ends[bucket++]) {
      sortByPlace(refs.subspan(begin, ends[bucket] - begin), shift - 8);
    }
  }
}

// Puts the references of a large group in ascending order by marking each
// in a bitmap of the store's places and reading the marks back front to
// back: one bit set for each, where sorting moves each several times. The
// marks are cleared as they are read, for the next group.
class PlaceMarks {
 public:
  explicit PlaceMarks(Ref highest) : words_(std::size_t{highest} / 64 + 1) {}

  // Whether reading all the marks costs less than sorting these references.
  bool worthFor(std::span<const Ref> refs) const { return words_ <= refs.size(); }

  void sort(std::span<Ref> refs) {
    if (marks_.empty()) {
      marks_.resize(words_);
    }
    for (const Ref ref : refs) {
      marks_[ref / 64] |= std::uint64_t{1} << (ref % 64);
    }
    std::size_t next = 0;
    for (std::size_t word = 0; word < words_; ++word) {
      for (std::uint64_t bits = std::exchange(marks_[word], 0); bits != 0; bits &= bits - 1) {
        refs[next++] = static_cast<Ref>(64 * word + static_cast<unsigned>(std::countr_zero(bits)));
      }
    }
  }

 private:
  std::size_t words_;
  std::vector<std::uint64_t, LargeArrayAllocator<std::uint64_t>> marks_;
};

// Puts each group's references in the store's order, before the ranking's
// larger arrays take their memory, so that the marks add nothing to the
// peak.
void sortGroupsByPlace(std::span<Ref> grouped, std::span<const std::size_t> groupEnds,
                       Ref highestRef) {
  PlaceMarks marks(highestRef);
  for (std::size_t group = 0, begin = 0; group < groupEnds.size(); begin = groupEnds[group++]) {
    const std::span<Ref> refs = grouped.subspan(begin, groupEnds[group] - begin);
    if (marks.worthFor(refs)) {
      marks.sort(refs);
    } else {
      sortByPlace(refs);
    }
  }
}

// The ranking's memory: one entry for every value, which is the value's
// sort entry while its group is sorted and its row afterwards, so that the
// sort entries take no memory of their own.
class RankEntries {
 public:
  explicit RankEntries(std::size_t count)
      : count_(count), memory_(Allocator().allocate(count * kEntryBytes)) {}
  ~RankEntries() { Allocator().deallocate(memory_, count_ * kEntryBytes); }
  RankEntries(const RankEntries&) = delete;
  RankEntries& operator=(const RankEntries&) = delete;

  // The sort entries from `begin` on, an array of their own, to be filled.
  std::span<Keyed> sortEntries(std::size_t begin, std::size_t count) {
    return {::new (at(begin)) Keyed[count], count};
  }
  // The sort entry at `i`, copied out whole before its row is made in its
  // place. Read as bytes: the first row made ends the group's array.
  Keyed sortEntry(std::size_t i) const {
    Keyed keyed;
    std::memcpy(&keyed, at(i), sizeof keyed);
    return keyed;
  }
  void makeRow(std::size_t i, const ResultRow& row) {
    std::construct_at(reinterpret_cast<ResultRow*>(at(i)), row);
  }
  // All the rows, once every entry has been made one.
  std::span<const ResultRow> rows() {
    if (count_ == 0) {
      return {};
    }
    // The rows were made one by one; copying the memory onto itself makes
    // them one array, as the table reads them. The compiler drops the copy.
    void* rows = std::memmove(memory_, memory_, count_ * kEntryBytes);
    return {std::launder(static_cast<const ResultRow*>(rows)), count_};
  }

 private:
  using Allocator = LargeArrayAllocator<std::byte>;
  static constexpr std::size_t kEntryBytes = sizeof(ResultRow);
  static_assert(sizeof(Keyed) == kEntryBytes);
  // The memory comes from operator new or in whole pages.
  static_assert(alignof(Keyed) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                alignof(ResultRow) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  std::byte* at(std::size_t i) const { return memory_ + i * kEntryBytes; }

  std::size_t count_;
  std::byte* memory_;
};

// What the ranked rows need kept alive: the rows themselves, the values,
// and one share text for each count that occurs.
struct Ranked {
  explicit Ranked(std::size_t count) : entries(count) {}

  RankEntries entries;
  std::shared_ptr<const ValueStore> values;
  std::deque<std::string> shares;
};

}  // namespace

ResultTable rankValues(OccurrenceTable& table, std::int64_t processed) {
  std::shared_ptr<const ValueStore> values;
  std::vector<Ref, LargeArrayAllocator<Ref>> grouped;
  // Counts are small numbers, at most the number of files: the values are
  // grouped by count first, highest first, and only sorted within a group.
  std::vector<std::size_t> groupEnds;  // in `grouped`, for the counts from the highest down
  std::vector<std::uint32_t> groupFiles;
  Ref highestRef = 0;
  {
    const OccurrenceTable::Counts counts = table.takeCounts();
    values = table.takeValues();
    std::uint32_t highest = 0;
    for (const auto& count : counts) {
      highest = std::max(highest, count.files);
      highestRef = std::max(highestRef, count.value);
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
  sortGroupsByPlace(grouped, groupEnds, highestRef);
  auto ranked = std::make_shared<Ranked>(grouped.size());
  ranked->values = std::move(values);
  const ByteOrder order(*ranked->values);
  PairBuckets pairBuckets;
  RankEntries& entries = ranked->entries;
  std::size_t begin = 0;
  for (std::size_t group = 0; group < groupEnds.size(); ++group) {
    const std::size_t end = groupEnds[group];
    const std::span<const Ref> refs = std::span(grouped).subspan(begin, end - begin);
    const std::span<Keyed> keyed = entries.sortEntries(begin, refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (i + kPrefetchDistance < refs.size()) {
        order.prefetch(refs[i + kPrefetchDistance]);
      }
      keyed[i] = order.keyed(refs[i]);
    }
    order.sort(keyed, pairBuckets);
    const std::string_view share =
        ranked->shares.emplace_back(formatShare(groupFiles[group], processed));
    for (std::size_t i = begin; i < end; ++i) {
      entries.makeRow(i, {share, order.value(entries.sortEntry(i))});
    }
    begin = end;
  }
  const std::span<const ResultRow> rows = entries.rows();
  return ResultTable(rows, std::move(ranked));
}

}  // namespace csvshare
