/*
 * Builds seeded CSV text for the benchmarks. makePaths makes a fixed list of 200,000 distinct
 * paths, drawPaths picks path numbers with weights falling as a power of rank, and
 * makeSyntheticCsv writes the eight-column header and one row per drawn path. Every generator is
 * an mt19937_64 with a fixed or given seed, so equal arguments always give equal text.
 */
#include "bench/synthetic_csv.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace csvshare::bench {

namespace {

constexpr std::size_t kPaths = 200'000;
constexpr double kZipfExponent = 1.26;
constexpr const char* kWords[] = {"alpha", "beta", "gamma", "delta", "build", "cache", "docs",
                                  "src",   "lib",  "test",  "tools", "data",  "core",  "net"};

// Each quote is doubled; with `crlf` an embedded line feed becomes CR LF, like the file's own line
// ends. Example: a "v2" becomes "a ""v2""", quotes included.
std::string quoteField(const std::string& field, bool crlf) {
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\n' && crlf) {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A field holding a comma, a quote or a line feed is quoted in every case, so that it reads back
// as one field.
bool needsQuotes(const std::string& field) {
  return field.find_first_of(",\"\n") != std::string::npos;
}

}  // namespace

std::vector<std::string> makePaths(bool withSpecialBytes) {
  std::mt19937_64 random(7);
  std::vector<std::string> paths;
  paths.reserve(kPaths);
  for (std::size_t i = 0; i < kPaths; ++i) {
    std::string path;
    // One to four directory words, then "file<i>.cc": the number after the last slash makes every
    // path distinct.
    for (std::size_t depth = 1 + random() % 4; depth > 0; --depth) {
      path += kWords[random() % std::size(kWords)];
      path += '/';
    }
    path += "file" + std::to_string(i) + ".cc";
    // About one path in 33 gets a suffix with a comma, quotes or a line feed, chosen by i % 3.
    if (withSpecialBytes && random() % 33 == 0) {
      path += (i % 3 == 0 ? ", copy" : i % 3 == 1 ? " \"v2\"" : "\nnotes");
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<std::uint32_t> drawPaths(std::size_t rows, std::uint64_t seed) {
  // Running sums of the weights 1/(rank+1)^kZipfExponent, built once per process: rank 0 weighs 1,
  // rank 1 about 0.42.
  static const std::vector<double> cumulative = [] {
    std::vector<double> sums(kPaths);
    double sum = 0;
    for (std::size_t rank = 0; rank < kPaths; ++rank) {
      sum += 1.0 / std::pow(static_cast<double>(rank + 1), kZipfExponent);
      sums[rank] = sum;
    }
    return sums;
  }();
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, cumulative.back());
  std::vector<std::uint32_t> drawn(rows);
  for (auto& path : drawn) {
    // The first rank whose running sum reaches the draw; the min keeps the number in range should
    // lower_bound return the end.
    const auto at = std::lower_bound(cumulative.begin(), cumulative.end(), uniform(random));
    path = static_cast<std::uint32_t>(std::min<std::size_t>(at - cumulative.begin(), kPaths - 1));
  }
  return drawn;
}

SyntheticCsv makeSyntheticCsv(std::size_t rows, bool quoted, std::uint64_t seed) {
  SyntheticCsv csv;
  csv.paths = makePaths(quoted);
  csv.rows = rows;
  csv.pathOfRow = drawPaths(rows, seed);
  // Seeded apart from the path draws; the row-field randomness comes from this stream alone.
  std::mt19937_64 random(seed + 1);
  const char* end = quoted ? "\r\n" : "\n";
  auto field = [&](const std::string& text) {
    // Quoted mode also quotes about 3 in 10 of the other fields; random() is drawn only for fields
    // that do not need quotes.
    return quoted && (needsQuotes(text) || random() % 10 < 3) ? quoteField(text, true) : text;
  };
  csv.text = std::string("Id,Time,Path,Size,Owner,Status,Duration,Checksum") + end;
  for (std::size_t row = 0; row < rows; ++row) {
    // One draw per row feeds time, size, owner, status, duration and checksum.
    const std::uint64_t r = random();
    csv.text += field(std::to_string(row + 1)) + ',';
    csv.text +=
        field("2024-0" + std::to_string(1 + r % 9) + "-1" + std::to_string(r % 10) + "T12:34:56Z") +
        ',';
    csv.text += field(csv.paths[csv.pathOfRow[row]]) + ',';
    csv.text += field(std::to_string(r % 10'000'000)) + ',';
    // This owner holds a comma, so it is always quoted in quoted mode.
    csv.text += field(quoted && r % 7 == 0 ? "grace, team" : "ada") + ',';
    csv.text += field(r % 5 == 0 ? "changed" : "ok") + ',';
    csv.text += field(std::to_string(r % 1000) + ".5") + ',';
    csv.text += field(std::to_string(r)) + end;
  }
  return csv;
}

}  // namespace csvshare::bench
