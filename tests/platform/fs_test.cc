// What the files of both systems share.

#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>

namespace csvshare {
namespace {

// ".csvshare-XXXXXX.tmp", X a letter or digit.
bool isPlainlyOurs(const std::string& name) {
  if (name.size() != 20 || !name.starts_with(".csvshare-") || !name.ends_with(".tmp")) {
    return false;
  }
  return std::all_of(name.begin() + 10, name.end() - 4,
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Windows draws the noise of a retry from the clock, the process number and
// the attempt: close noises must still give other names, or a retry would
// meet the same taken name again.
TEST(TemporaryFileName, PlainlyOursAndDifferentForCloseNoises) {
  std::set<std::string> names;
  for (std::uint64_t base :
       {std::uint64_t{0}, std::uint64_t{0x5DEECE66D} << 32, ~std::uint64_t{0}}) {
    for (std::uint64_t step = 0; step < 1000; ++step) {
      const std::string name = temporaryFileName(base ^ step);
      ASSERT_TRUE(isPlainlyOurs(name)) << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(names.size(), 3000u);
}

}  // namespace
}  // namespace csvshare
