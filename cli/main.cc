/*
 * Calls the platform setup for pipes, standard streams, ending signals and memory, then hands the
 * arguments, as views into `arguments`, to runCsvshare, whose result is the exit status.
 */
#include <string>
#include <string_view>
#include <vector>

#include "cli/run.h"
#include "platform/console.h"
#include "platform/early_end.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  csvshare::makeClosedPipesFailWrites();
  csvshare::holdClosedStandardStreams();
  csvshare::handleEndingSignals();
  csvshare::endRunWhenMemoryRunsOut();
  const std::vector<std::string> arguments = csvshare::commandLineArguments(argc, argv);
  std::vector<std::string_view> args(arguments.begin(), arguments.end());
  return csvshare::runCsvshare(args);
}
