// The CSV reader alone, in MB/s, as the comparison drives it: all fields of
// the header row, then one field (the "Path" column) of every data row.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bench/synthetic_csv.h"
#include "compare/csv_reader.h"

namespace csvshare::bench {
namespace {

constexpr std::size_t kBlockSize = 256 * 1024;  // as the comparison reads files

class PathColumnSink final : public CsvRecordSink {
 public:
  void onField(std::size_t index, std::string_view value) override {
    if (inHeader_) {
      if (value == "Path") {
        parser->captureField(index);
      }
      return;
    }
    ++values;
    valueBytes += value.size();
  }
  void onRecordEnd() override { inHeader_ = false; }

  CsvParser* parser = nullptr;
  std::size_t values = 0;
  std::size_t valueBytes = 0;

 private:
  bool inHeader_ = true;
};

struct Expected {
  std::size_t values;
  std::size_t valueBytes;
};

Expected expectedOf(const SyntheticCsv& csv) {
  Expected expected{csv.rows, 0};
  for (const std::uint32_t path : csv.pathOfRow) {
    expected.valueBytes += csv.paths[path].size();
  }
  return expected;
}

// Reads `csv` `times` times, each as one file; false when a count is off.
bool readFiles(const SyntheticCsv& csv, const Expected& expected, int times) {
  for (int i = 0; i < times; ++i) {
    PathColumnSink sink;
    CsvParser parser(sink);
    sink.parser = &parser;
    const std::string_view text = csv.text;
    for (std::size_t at = 0; at < text.size(); at += kBlockSize) {
      parser.feed(text.substr(at, kBlockSize));
    }
    if (!parser.finish() || sink.values != expected.values ||
        sink.valueBytes != expected.valueBytes) {
      return false;
    }
  }
  return true;
}

void runShape(benchmark::State& state, const SyntheticCsv& csv, int filesPerIteration) {
  const Expected expected = expectedOf(csv);
  for (auto _ : state) {
    if (!readFiles(csv, expected, filesPerIteration)) {
      state.SkipWithError("the reader delivered other values than were written");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * filesPerIteration *
                          static_cast<std::int64_t>(csv.text.size()));
}

// big: large unquoted files (here one of about 30 MB).
void BM_ReaderBig(benchmark::State& state) {
  static const SyntheticCsv csv = makeSyntheticCsv(300'000, false);
  runShape(state, csv, 1);
}

// many: files of about 250 KB, each with its own parser and header.
void BM_ReaderMany(benchmark::State& state) {
  static const SyntheticCsv csv = makeSyntheticCsv(2'600, false);
  runShape(state, csv, 100);
}

// quoted: 30 % of fields quoted, commas, doubled quotes and line feeds
// inside some, CR LF line ends.
void BM_ReaderQuoted(benchmark::State& state) {
  static const SyntheticCsv csv = makeSyntheticCsv(300'000, true);
  runShape(state, csv, 1);
}

BENCHMARK(BM_ReaderBig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderMany)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderQuoted)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace csvshare::bench
