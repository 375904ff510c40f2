/*
 * Tests printResultsCSV against real files in scratch directories. The file must get exactly the
 * CSV records and lose any earlier content, and the path must be cleaned before the file is
 * created. A failure to create or to write must end the process with code 1 after one log entry
 * that names the path.
 */
#include "report/csv_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/path.h"
#include "report/output_file.h"
#include "tests/report/test_support.h"

namespace csvshare {
namespace {

using testing::IsLogEntry;
using testing::IsLogEntryWithReason;
using testing::readFile;
using testing::ScratchDirectory;
using testing::WorkingDirectory;

// Collects the entry names in the iterator's order, which is unspecified; the one use expects a
// single entry.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(CsvReport, WritesTheRecordsAndReplacesEarlierContent) {
  ScratchDirectory dir;
  // The old content is longer than the new report, so any bytes left from it would show in the
  // comparison below.
  std::ofstream(dir / "report.csv") << "an earlier, much longer report that must be gone\n";

  ::testing::internal::CaptureStdout();
  printResultsCSV({{"1.00", "a b"}, {"0.50", "x,y"}, {"0.50", ""}}, dir / "report.csv");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(readFile(dir / "report.csv"), "1.00,a b\n0.50,\"x,y\"\n0.50,\n");
}

TEST(CsvReport, EmptyTableLeavesAnEmptyFile) {
  ScratchDirectory dir;
  std::ofstream(dir / "report.csv") << "old\n";
  printResultsCSV({}, dir / "report.csv");
  ASSERT_TRUE(std::filesystem::exists(dir / "report.csv"));
  EXPECT_EQ(std::filesystem::file_size(dir / "report.csv"), 0u);
}

TEST(CsvReport, CleansThePathBeforeCreating) {
  // Each spelling, appended to the scratch path, names report.csv in it once cleaned.
  for (std::string_view spelling : {"//report.csv", "/./report.csv", "/sub/../report.csv"}) {
    SCOPED_TRACE(spelling);
    ScratchDirectory dir;
    std::filesystem::create_directory(dir / "sub");
    printResultsCSV({{"1.00", "x"}}, dir.path() + std::string(spelling));
    EXPECT_EQ(readFile(dir / "report.csv"), "1.00,x\n");
  }
}

TEST(CsvReportDeathTest, CreationFailureNamesThePathAsTypedAndTheCleanedPath) {
  // Relative paths: where death tests run in a new process (Windows), that
  // process makes a scratch directory of its own.
  ScratchDirectory dir;
  std::filesystem::create_directory(dir / "sub");
  // The cases use relative paths, so they resolve inside the scratch directory.
  WorkingDirectory inside(dir.path());
  struct Case {
    std::string name;
    std::string path;
    std::string start;  // the message up to the system's reason
  };
  // Each message gives the path as passed and then, after open, its cleaned form: sub/. becomes
  // sub, and the empty path becomes the working directory's dot.
  const std::vector<Case> cases = {
      {"missing directory", "missing//out.csv",
       "Failed to create output file missing//out.csv: open " + cleanPath("missing/out.csv") +
           ": "},
      {"a directory", "sub/.", "Failed to create output file sub/.: open sub: "},
      {"empty path is the working directory", "", "Failed to create output file : open .: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(printResultsCSV({{"1.00", "x"}}, c.path), ::testing::ExitedWithCode(1),
                IsLogEntryWithReason(c.start));
    EXPECT_EXIT(createOutputFile(c.path), ::testing::ExitedWithCode(1),
                IsLogEntryWithReason(c.start));
  }
  // Neither failing call left a file behind.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"sub"});
}

TEST(CsvReportDeathTest, FirstFailedWriteEndsTheRunWithOneLogEntry) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  const std::string message =
      "Failed to write record to CSV: write /dev/full: no space left on device";
  const ResultTable shortTable = {{"1.00", "x"}};  // fails at the final flush
  const ResultTable longTable(1000, ResultRow{"0.50", "a value, quoted"});  // within a record
  EXPECT_EXIT(printResultsCSV(shortTable, "/dev/full"), ::testing::ExitedWithCode(1),
              IsLogEntry(message));
  // The doubled slash is cleaned away, so the message still names /dev/full.
  EXPECT_EXIT(printResultsCSV(longTable, "/dev//full"), ::testing::ExitedWithCode(1),
              IsLogEntry(message));
}

}  // namespace
}  // namespace csvshare
