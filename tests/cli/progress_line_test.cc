#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace csvshare {
namespace {

TEST(ProgressText, Table) {
  struct Case {
    const char* name;
    std::size_t done, total;
    std::uint64_t bytes;
    double seconds;
    int columns;
    std::string want;
  };
  const std::uint64_t MiB = 1 << 20;
  const std::vector<Case> cases = {
      {"bytes", 0, 3, 512, 2, 80, "0 of 3 files, 512 B read, 256 B/s"},
      {"binary units", 12, 400, 1536 * MiB, 4, 80, "12 of 400 files, 1.5 GiB read, 384.0 MiB/s"},
      {"just below a unit", 1, 1, 1023, 1, 80, "1 of 1 files, 1023 B read, 1023 B/s"},
      {"largest unit", 1, 1, std::uint64_t{3} << 50, 1, 80,
       "1 of 1 files, 3.0 PiB read, 3.0 PiB/s"},
      {"beyond the largest unit", 1, 1, std::uint64_t{1} << 62, 1024, 80,
       "1 of 1 files, 4096.0 PiB read, 4.0 PiB/s"},
      // 42 characters need 43 columns: the last column stays free.
      {"full form fills all but one column", 12, 400, 1536 * MiB, 4, 43,
       "12 of 400 files, 1.5 GiB read, 384.0 MiB/s"},
      {"short form one column narrower", 12, 400, 1536 * MiB, 4, 42, "12/400 1.5G 384.0M/s"},
      {"short form cut on a very narrow terminal", 12, 400, 1536 * MiB, 4, 8, "12/400 "},
      {"one column: nothing", 12, 400, 1536 * MiB, 4, 1, ""},
      {"width not told: short form", 12, 400, 1536 * MiB, 4, 0, "12/400 1.5G 384.0M/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(progressText(c.done, c.total, c.bytes, c.seconds, c.columns), c.want);
  }
}

using std::chrono::milliseconds;

// "\r", `width` spaces, "\r".
std::string erasureOf(std::size_t width) {
  std::string bytes(width + 2, ' ');
  bytes.front() = '\r';
  bytes.back() = '\r';
  return bytes;
}

// A character beyond ASCII is counted as two columns at its first byte, so
// the line never runs past the edge; its continuation bytes add nothing.
TEST(ColumnsTaken, EachByteClassAtItsEdges) {
  struct Case {
    std::string text;
    int columns;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"\x7F", 1},
      {"\xC3\x80", 2},          // the lowest continuation byte
      {"\xDF\xBF", 2},          // the highest
      {"\xE2\x82\xAC", 2},      // three bytes
      {"\xF0\x9F\x98\x80", 2},  // four bytes
      {"a\xC3\xA9"
       "b",
       4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(columnsTaken(c.text), c.columns) << c.text;
  }
}

TEST(ProgressLine, QuietForASecondThenAtMostTenTimesASecond) {
  const auto start = ProgressLine::Clock::time_point{} + std::chrono::hours(5);
  ProgressLine line(start);
  line.filesFound(2);
  line.bytesRead(4096);
  EXPECT_FALSE(line.isDue(start + milliseconds(999)));
  ASSERT_TRUE(line.isDue(start + milliseconds(1000)));
  EXPECT_EQ(line.redraw(start + milliseconds(1000), 80), "0 of 2 files, 4.0 KiB read, 4.0 KiB/s");
  EXPECT_FALSE(line.isDue(start + milliseconds(1099)));
  ASSERT_TRUE(line.isDue(start + milliseconds(1100)));
  line.fileDone();
  // The line shown is erased before the new one is drawn.
  EXPECT_EQ(line.redraw(start + milliseconds(2000), 80),
            erasureOf(37) + "1 of 2 files, 4.0 KiB read, 2.0 KiB/s");
}

TEST(ProgressLine, ErasureCoversTheLineShownAndClearLeavesNothing) {
  const auto start = ProgressLine::Clock::time_point{};
  ProgressLine line(start);
  EXPECT_EQ(line.erasure(), "");
  EXPECT_EQ(line.clear(), "");
  line.redraw(start + milliseconds(1000), 80);
  const std::string shown = line.shown();
  EXPECT_EQ(line.erasure(), erasureOf(shown.size()));
  EXPECT_EQ(line.clear(), erasureOf(shown.size()));
  EXPECT_EQ(line.shown(), "");
  EXPECT_EQ(line.erasure(), "");
}

// After other text (from column 40) the line takes the room left and
// backspaces take it off; a terminal grown too narrow for it gets the line
// taken off and nothing drawn until there is room again.
TEST(ProgressLine, AfterOtherTextInTheRoomLeft) {
  const auto start = ProgressLine::Clock::time_point{};
  const std::string full = "0 of 2 files, 0 B read, 0 B/s";
  auto backspaced = [](const std::string& shown) {
    const std::string back(shown.size(), '\b');
    return back + std::string(shown.size(), ' ') + back;
  };
  struct Step {
    int columns;
    std::string bytes;
  };
  const Step steps[] = {
      {80, full},
      {51, backspaced(full)},  // 11 columns left: too few
      {51, ""},
      {52, "0/2 0B 0B/s"},  // 12 left: the narrowest room, one kept free
      {80, backspaced("0/2 0B 0B/s") + full},
  };
  ProgressLine line(start, 40);
  line.filesFound(2);
  auto now = start + milliseconds(1000);
  for (const Step& step : steps) {
    ASSERT_TRUE(line.isDue(now));
    EXPECT_EQ(line.redraw(now, step.columns), step.bytes) << step.columns << " columns";
    now += milliseconds(100);
  }
}

}  // namespace
}  // namespace csvshare
