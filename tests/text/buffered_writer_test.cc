/*
 * Tests BufferedWriter over a recording sink with a four-byte buffer. Bytes must reach the sink in
 * order, held until the buffer overflows or is flushed. The first failed sink write must be
 * returned again by every later call without touching the sink.
 */
#include "text/buffered_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/recording_sink.h"

namespace csvshare {
namespace {

using testing::RecordingSink;

// A one-byte step goes through put(), a longer one through write().
void feedSteps(BufferedWriter& out, const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    // Both calls return a Result, and an empty step goes through write.
    auto written = step.size() == 1 ? out.put(step[0]) : out.write(step);
    ASSERT_TRUE(written) << written.error().message;
  }
}

TEST(BufferedWriter, HandsBytesToTheSinkInOrderInBufferSizedChunks) {
  struct Case {
    std::string name;
    std::vector<std::string> steps;
    std::vector<std::string> beforeFlush;  // sink calls before the final flush
  };
  // A write that overflows first fills and sends the buffer. If the rest still exceeds the buffer
  // it goes straight out, as efghijk does after a; if it fits it waits, as efgh does after ab.
  const std::vector<Case> cases = {
      {"nothing written", {}, {}},
      {"small writes wait for the flush", {"ab", "c", "d"}, {}},
      {"exactly full still waits", {"abcd"}, {}},
      {"overflow tops the buffer up first", {"ab", "cdefgh"}, {"abcd"}},
      {"put into a full buffer", {"abcd", "e"}, {"abcd"}},
      {"large write into an empty buffer goes straight", {"abcdefghij"}, {"abcdefghij"}},
      {"large write after a few bytes", {"a", "bcdefghijk"}, {"abcd", "efghijk"}},
      {"empty write", {"", "ab", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    BufferedWriter out(sink, 4);
    feedSteps(out, c.steps);
    EXPECT_EQ(sink.calls, c.beforeFlush);

    ASSERT_TRUE(out.flush());
    std::string all;
    for (const std::string& step : c.steps) {
      all += step;
    }
    EXPECT_EQ(sink.bytes(), all);
    EXPECT_EQ(out.buffered(), 0u);
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(sink.bytes(), all) << "a second flush writes nothing";
  }
}

TEST(BufferedWriter, RemembersTheFirstFailedWriteAndNeverCallsTheSinkAgain) {
  RecordingSink sink;
  sink.failFromCall = 1;
  BufferedWriter out(sink, 4);
  ASSERT_TRUE(out.write("ab"));
  ASSERT_TRUE(out.write("cdef"));  // "abcd" out, "ef" waits

  auto failed = out.write("ghi");  // tops up "efgh", whose write fails
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "write out.csv: no space left on device");

  // With the sink now willing, only the writer's saved error can make these calls fail, and the
  // final check of calls shows none of them reached the sink.
  sink.failFromCall = static_cast<std::size_t>(-1);  // a later write would now succeed
  for (auto later :
       {out.write("x"), out.write("much longer than the buffer"), out.put('y'), out.flush()}) {
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message, "write out.csv: no space left on device");
  }
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"abcd", "efgh"}));
}

}  // namespace
}  // namespace csvshare
