#include "text/fetch_ahead.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace csvshare {
namespace {

std::array<std::string_view, 1> noTexts(std::size_t) {
  return {};
}

// Every index once and in order, around the size of the groups fetched
// ahead and its multiples; and not one more after the first failure,
// which comes back as it was.
TEST(VisitFetchingAhead, VisitsInOrderAndStopsAtTheFirstFailure) {
  for (std::size_t count : {0, 1, 31, 32, 33, 64, 65, 97}) {
    std::vector<std::size_t> visited;
    const Result<void> done = visitFetchingAhead(count, noTexts, [&](std::size_t i) {
      visited.push_back(i);
      return Result<void>{};
    });
    EXPECT_TRUE(done.has_value());
    ASSERT_EQ(visited.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(visited[i], i);
    }
  }
  for (std::size_t failing : {0, 31, 32, 40}) {
    std::size_t visits = 0;
    const Result<void> done = visitFetchingAhead(100, noTexts, [&](std::size_t i) -> Result<void> {
      ++visits;
      if (i == failing) {
        return std::unexpected(Error{ErrorKind::Io, "row " + std::to_string(i)});
      }
      return {};
    });
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message, "row " + std::to_string(failing));
    EXPECT_EQ(visits, failing + 1);
  }
}

}  // namespace
}  // namespace csvshare
