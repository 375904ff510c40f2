// What the files of both systems share.

#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <string>

namespace csvshare {
namespace {

// Windows draws the noise of a retry from the clock, the process number and
// the attempt: close noises must still give other names, or a retry would
// meet the same taken name again.
TEST(TemporaryFileName, PlainlyOursAndDifferentForCloseNoises) {
  const std::regex shape(R"(\.csvshare-[A-Za-z0-9]{6}\.tmp)");
  std::set<std::string> names;
  for (std::uint64_t base :
       {std::uint64_t{0}, std::uint64_t{0x5DEECE66D} << 32, ~std::uint64_t{0}}) {
    for (std::uint64_t step = 0; step < 1000; ++step) {
      const std::string name = temporaryFileName(base ^ step);
      ASSERT_TRUE(std::regex_match(name, shape)) << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(names.size(), 3000u);
}

}  // namespace
}  // namespace csvshare
