// The occurrence table alone, in rows per second: eight files of values
// drawn with the corpora's skew, each value counted once per file.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "bench/synthetic_csv.h"
#include "compare/occurrence_table.h"

namespace csvshare::bench {
namespace {

constexpr std::size_t kFiles = 8;

struct Files {
  std::vector<std::string> text;                      // per file, its values back to back
  std::vector<std::vector<std::string_view>> values;  // per file, one per row, into `text`
  std::size_t distinct = 0;                           // values in the result
  std::int64_t fileCounts = 0;                        // sum of every value's count
};

Files makeFiles(const std::vector<std::string>& paths, std::size_t rowsPerFile) {
  Files files;
  std::unordered_set<std::string_view> all;
  for (std::size_t file = 0; file < kFiles; ++file) {
    // The values lie in row order, as in the block that the reader hands
    // them from, not scattered over the heap.
    const std::vector<std::uint32_t> drawn = drawPaths(rowsPerFile, file + 1);
    std::string& text = files.text.emplace_back();
    for (const std::uint32_t path : drawn) {
      text += paths[path];
    }
    std::unordered_set<std::string_view> inFile;
    auto& rows = files.values.emplace_back();
    std::size_t at = 0;
    for (const std::uint32_t path : drawn) {
      rows.emplace_back(text.data() + at, paths[path].size());
      at += paths[path].size();
      inFile.insert(paths[path]);
      all.insert(paths[path]);
    }
    files.fileCounts += static_cast<std::int64_t>(inFile.size());
  }
  files.distinct = all.size();
  return files;
}

void runCounting(benchmark::State& state, const Files& files) {
  for (auto _ : state) {
    OccurrenceTable table;
    for (const auto& rows : files.values) {
      table.beginFile();
      for (const std::string_view value : rows) {
        table.add(value);
      }
      table.keepFile();
    }
    const auto occurrences = table.occurrences();
    std::int64_t fileCounts = 0;
    for (const auto& occurrence : occurrences) {
      fileCounts += occurrence.files;
    }
    if (occurrences.size() != files.distinct || fileCounts != files.fileCounts) {
      state.SkipWithError("the table counted other values than were drawn");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kFiles * files.values.front().size()));
}

// As the big corpus: 8 files of 1.2 million rows, about 140,000 values.
void BM_CountingBig(benchmark::State& state) {
  static const std::vector<std::string> paths = makePaths(false);
  static const Files files = makeFiles(paths, 1'200'000);
  runCounting(state, files);
}

// Small files: 8 of 2,600 rows, about 1,000 values each.
void BM_CountingSmallFiles(benchmark::State& state) {
  static const std::vector<std::string> paths = makePaths(false);
  static const Files files = makeFiles(paths, 2'600);
  runCounting(state, files);
}

BENCHMARK(BM_CountingBig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountingSmallFiles)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace csvshare::bench
