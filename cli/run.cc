#include "cli/run.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <variant>

#include "cli/answer.h"
#include "cli/flags.h"
#include "cli/progress_line.h"
#include "compare/compare_files.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "report/console_report.h"
#include "report/csv_report.h"
#include "report/html_report.h"
#include "report/output_file.h"

namespace csvshare {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadArguments = 2;

struct Report {
  std::string_view format;
  void (*print)(const ResultTable& table, std::string_view outputPath);
};

constexpr std::array<Report, 3> kReports{{
    {"console", [](const ResultTable& table, std::string_view) { printResultsConsole(table); }},
    {"csv", printResultsCSV},
    {"html", printResultsHTML},
}};

// A plain message for bad input, or the question: no newline. A failed write
// changes nothing of the run, so it is not reported.
void tellUser(const std::string& text) {
  (void)writeStandardOutput(text);
}

// The first failing test's message, or nothing when the inputs are usable.
std::optional<std::string> findInputProblem(const Settings& settings) {
  if (isMissing(settings.directory)) {
    return "Directory " + settings.directory + " does not exist";
  }
  if (settings.baseline.empty()) {
    return "Baseline file is required";
  }
  if (isMissing(settings.baseline)) {
    return "Baseline file " + settings.baseline + " does not exist";
  }
  return std::nullopt;
}

// Where the cursor stands on the terminal after the question: after it,
// when the question is shown there and the answer came from a pipe or a
// file, with no line feed echoed; otherwise at the start of a line.
int columnAfterQuestion(const std::string& question) {
  if (!standardOutputIsTerminal() || standardInputIsTerminal()) {
    return 0;
  }
  return columnsTaken(question);
}

// Asks before an existing output path may be overwritten; true when the run
// may go on. `column` is set to where the cursor then stands (see above).
bool mayOverwrite(const std::string& outputPath, int& column) {
  if (!outputFileExists(outputPath)) {
    return true;
  }
  const std::string question = "Output file " + outputPath + " already exists. Overwrite? (y/n) ";
  tellUser(question);
  StandardInput input;
  Result<std::string> answer = readAnswer([&input] { return input.readByte(); });
  if (!answer) {
    logMessage("Failed to read user input: " + answer.error().message);
    return false;
  }
  column = columnAfterQuestion(question);
  return *answer == "y";
}

// On a terminal a long comparison shows its progress on standard error,
// from `column` on; the line is gone again before the report starts.
// Elsewhere nothing of it is written, so logs and pipes hold exactly the log
// entries.
ResultTable compare(const Settings& settings, int column) {
  if (!standardErrorIsTerminal()) {
    return compareFiles(settings.directory, settings.header);
  }
  TerminalProgress progress(column);
  return compareFiles(settings.directory, settings.header, &progress);
}

void report(const ResultTable& table, const Settings& settings) {
  auto chosen = std::ranges::find(kReports, settings.format, &Report::format);
  if (chosen == kReports.end()) {
    logFatal("Unknown output format: " + settings.format);
  }
  chosen->print(table, settings.outputPath);
}

int run(const Settings& settings) {
  if (auto problem = findInputProblem(settings)) {
    tellUser(*problem);
    return kExitOk;
  }
  int column = 0;
  if (!mayOverwrite(settings.outputPath, column)) {
    return kExitOk;
  }
  ResultTable table = compare(settings, column);
  report(table, settings);
  return kExitOk;
}

}  // namespace

int runCsvshare(std::span<const std::string_view> args) {
  std::string_view invocationName = args.empty() ? std::string_view() : args.front();
  FlagOutcome outcome = parseFlags(args.empty() ? args : args.subspan(1));
  if (auto* failure = std::get_if<FlagFailure>(&outcome)) {
    writeStandardError(failure->message + "\n" + usageText(invocationName));
    return kExitBadArguments;
  }
  if (std::holds_alternative<HelpRequest>(outcome)) {
    writeStandardError(usageText(invocationName));
    return kExitOk;
  }
  return run(std::get<Settings>(outcome));
}

}  // namespace csvshare
