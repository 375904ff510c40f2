#include <string_view>
#include <vector>

#include "cli/run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  csvshare::makeClosedPipesFailWrites();
  csvshare::holdClosedStandardStreams();
  std::vector<std::string_view> args(argv, argv + argc);
  return csvshare::runCsvshare(args);
}
