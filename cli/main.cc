#include <string_view>
#include <vector>

#include "cli/run.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv, argv + argc);
  return csvshare::runCsvshare(args);
}
