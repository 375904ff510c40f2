/*
 * Prints the result table to standard output as one bracketed line per row, built from the row's
 * first two fields and reusing one string for every line.
 */
#include "report/console_report.h"

#include <string>

#include "platform/console.h"
#include "platform/log.h"

namespace csvshare {

namespace {

void formatConsoleLine(const ResultRow& row, std::string& line) {
  line.clear();
  line += '[';
  line += row[0];
  line += ' ';
  line += row[1];
  line += "]\n";
}

}  // namespace

void printResultsConsole(const ResultTable& table) {
  std::string line;
  for (const ResultRow& row : table) {
    formatConsoleLine(row, line);
    if (auto written = writeStandardOutput(line); !written) {
      // A closed pipe ends the process as SIGPIPE would, and every other failed write goes to the
      // log's fatal operation.
      if (written.error().kind == ErrorKind::ReaderGone) {
        endForGoneReader();  // the reader has all it wanted
      }
      logFatal("Failed to write results: " + written.error().message);
    }
  }
}

}  // namespace csvshare
