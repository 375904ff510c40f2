#include "compare/compare_files.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/column_values.h"
#include "compare/occurrence_table.h"
#include "compare/ranking.h"
#include "compare/read_csv.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/memory.h"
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
bool countFile(const std::string& path, ColumnValues& values, OccurrenceTable& table,
               std::span<char> buffer, ComparisonProgress* progress) {
  table.beginFile();
  values.restart();
  if (auto read = readCSV(path, values.parser(), buffer, progress); !read) {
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

}  // namespace

ResultTable compareFiles(std::string_view directory, std::string_view columnName,
                         ComparisonProgress* progress) {
  auto names = listDirectory(directory);
  if (!names) {
    logFatal(names.error().message);
  }
  if (progress != nullptr) {
    progress->filesFound(static_cast<std::size_t>(std::ranges::count_if(*names, isCsvName)));
  }
  OccurrenceTable table;
  std::int64_t processed = 0;
  std::vector<char, LargeArrayAllocator<char>> buffer(kReadBlockSize);  // mapped at once
  ColumnValues values(columnName, table);
  for (const std::string& name : *names) {
    if (!isCsvName(name)) {
      continue;
    }
    if (countFile(cleanPath(joinPath(directory, name)), values, table, buffer, progress)) {
      ++processed;
    }
    if (progress != nullptr) {
      progress->fileDone();
    }
  }
  return rankValues(table, processed);
}

}  // namespace csvshare
