// The CSV reader alone, in MB/s, as the comparison drives it: all fields of
// the header row, then one field (the "Path" column) of every data row,
// chosen to the end of the file, so that the rows come in batches from the
// record path; one parser, restarted for every file.

#include <benchmark/benchmark.h>

#include <optional>
#include <span>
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
      if (!column_ && value == "Path") {
        column_ = index;
      }
      return;
    }
    count(value);
  }
  void onRecordEnd() override {
    if (inHeader_) {
      inHeader_ = false;
      parser->captureFieldToTheEnd(column_.value_or(kNoColumn));
    }
  }
  void onCapturedRecords(std::size_t, std::span<const std::string_view> batch) override {
    for (const std::string_view value : batch) {
      count(value);
    }
  }
  void restart() {
    values = 0;
    valueBytes = 0;
    inHeader_ = true;
    column_.reset();
  }

  CsvParser* parser = nullptr;
  std::size_t values = 0;
  std::size_t valueBytes = 0;

 private:
  static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
  void count(std::string_view value) {
    ++values;
    valueBytes += value.size();
  }

  bool inHeader_ = true;
  std::optional<std::size_t> column_;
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
  struct Reader {
    Reader() { sink.parser = &parser; }
    PathColumnSink sink;
    CsvParser parser{sink};
  };
  static Reader reader;  // kept from file to file, as the comparison keeps it
  for (int i = 0; i < times; ++i) {
    reader.parser.restart();
    reader.sink.restart();
    const std::string_view text = csv.text;
    for (std::size_t at = 0; at < text.size(); at += kBlockSize) {
      reader.parser.feed(text.substr(at, kBlockSize));
    }
    if (!reader.parser.finish() || reader.sink.values != expected.values ||
        reader.sink.valueBytes != expected.valueBytes) {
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

// many: files of about 250 KB, each with its header.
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
