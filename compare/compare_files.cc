#include "compare/compare_files.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compare/column_values.h"
#include "compare/occurrence_table.h"
#include "compare/read_csv.h"
#include "compare/share_format.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/path.h"

namespace csvshare {

namespace {

// Large enough that a read call costs little per byte, small enough to stay
// in the CPU's cache while it is parsed.
constexpr std::size_t kReadBlockSize = 256 * 1024;

bool isCsvName(std::string_view name) {
  return name.ends_with(".csv");
}

// Adds one file's values to `table`; false (after a log line) when the file
// is left out, in which case the table is as it was before.
bool countFile(const std::string& path, std::string_view columnName, OccurrenceTable& table,
               std::span<char> buffer) {
  table.beginFile();
  ColumnValues values(columnName, table);
  if (auto read = readCSV(path, values.parser(), buffer); !read) {
    table.discardFile();
    logMessage("Error reading file " + path + ": " + read.error().message + "\n");
    return false;
  }
  if (auto header = values.checkHeader(); !header) {
    table.discardFile();
    logMessage("Error processing file " + path + ": " + header.error().message + "\n");
    return false;
  }
  table.keepFile();
  return true;
}

// A value's first sixteen bytes as two numbers that order as the bytes do
// (zero after its end), so most comparisons need not reach the value, which
// lies far away in the table: that halved the time of the sort.
struct RankKey {
  std::int64_t files;
  std::uint64_t head[2];
  std::string_view value;
};

RankKey rankKeyOf(const OccurrenceTable::Occurrence& occurrence) {
  RankKey key{occurrence.files, {0, 0}, occurrence.value};
  char bytes[16] = {};
  std::memcpy(bytes, occurrence.value.data(), std::min<std::size_t>(16, occurrence.value.size()));
  for (int part = 0; part < 2; ++part) {
    std::memcpy(&key.head[part], bytes + 8 * part, 8);
    if constexpr (std::endian::native == std::endian::little) {
      key.head[part] = std::byteswap(key.head[part]);
    }
  }
  return key;
}

bool ranksBefore(const RankKey& a, const RankKey& b) {
  if (a.files != b.files) {
    return a.files > b.files;
  }
  if (a.head[0] != b.head[0]) {
    return a.head[0] < b.head[0];
  }
  if (a.head[1] != b.head[1]) {
    return a.head[1] < b.head[1];
  }
  return a.value < b.value;  // unsigned bytes, shorter first on a common prefix
}

// The table's values in ranked order. The list of occurrences is gone
// before the result is built, so the two are never held at once.
std::vector<RankKey> rankedKeys(const OccurrenceTable& table) {
  const std::vector<OccurrenceTable::Occurrence> occurrences = table.occurrences();
  std::vector<RankKey> ranked;
  ranked.reserve(occurrences.size());
  for (const auto& occurrence : occurrences) {
    ranked.push_back(rankKeyOf(occurrence));
  }
  std::sort(ranked.begin(), ranked.end(), ranksBefore);
  return ranked;
}

// Highest share first; equal shares by value bytes, so reports can be diffed.
ResultTable rankValues(const OccurrenceTable& table, std::int64_t processed) {
  const std::vector<RankKey> ranked = rankedKeys(table);
  ResultTable result;
  result.reserve(ranked.size());
  std::int64_t sharedFiles = 0;
  std::string share;  // the text for sharedFiles, made once per count
  for (const RankKey& key : ranked) {
    if (key.files != sharedFiles) {
      sharedFiles = key.files;
      share = formatShare(sharedFiles, processed);
    }
    result.push_back({share, std::string(key.value)});
  }
  return result;
}

}  // namespace

ResultTable compareFiles(std::string_view directory, std::string_view columnName) {
  auto names = listDirectory(directory);
  if (!names) {
    logFatal(names.error().message);
  }
  OccurrenceTable table;
  std::int64_t processed = 0;
  std::vector<char> buffer(kReadBlockSize);
  for (const std::string& name : *names) {
    if (isCsvName(name) &&
        countFile(cleanPath(joinPath(directory, name)), columnName, table, buffer)) {
      ++processed;
    }
  }
  return rankValues(table, processed);
}

}  // namespace csvshare
