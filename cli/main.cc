#include <string>
#include <string_view>
#include <vector>

#include "cli/run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  csvshare::makeClosedPipesFailWrites();
  csvshare::holdClosedStandardStreams();
  const std::vector<std::string> arguments = csvshare::commandLineArguments(argc, argv);
  std::vector<std::string_view> args(arguments.begin(), arguments.end());
  return csvshare::runCsvshare(args);
}
