/*
 * Checks that printResultsConsole writes one bracketed entry per row to standard output, the row's
 * two values split by one space and ended by LF, with every byte of a value passed through as it
 * is, and that an empty table writes nothing.
 */
#include "report/console_report.h"

#include <gtest/gtest.h>

#include <string>

namespace csvshare {
namespace {

TEST(ConsoleReport, PrintsOneBracketedLinePerRowWithBytesUnchanged) {
  const ResultTable table = {
      {"1.00", "src/main/app.conf"},
      {"0.67", "two words"},
      {"0.50", ""},
      {"0.50", " leading blank"},
      {"0.33", "line\nbreak, \"quote\" [x]\r"},
      {"0.25", std::string("nul\0byte \xA0", 10)},
  };
  ::testing::internal::CaptureStdout();
  printResultsConsole(table);
  // Explicit lengths of 10 and 18 keep the NUL byte in both strings.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[1.00 src/main/app.conf]\n"
            "[0.67 two words]\n"
            "[0.50 ]\n"
            "[0.50  leading blank]\n"
            "[0.33 line\nbreak, \"quote\" [x]\r]\n" +
                std::string("[0.25 nul\0byte \xA0]\n", 18));
}

TEST(ConsoleReport, EmptyTablePrintsNothing) {
  ::testing::internal::CaptureStdout();
  printResultsConsole({});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace csvshare
