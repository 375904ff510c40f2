#include "platform/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/console.h"

namespace csvshare {
namespace {

std::tm makeTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return when;
}

TEST(FormatLogEntry, Table) {
  struct Case {
    const char* name;
    std::tm when;
    std::string message;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"padded fields", makeTime(2024, 3, 5, 7, 8, 9), "hello", "2024/03/05 07:08:09 hello\n"},
      {"two-digit fields", makeTime(2023, 12, 31, 23, 59, 58), "x", "2023/12/31 23:59:58 x\n"},
      {"padded year", makeTime(999, 1, 1, 0, 0, 0), "x", "0999/01/01 00:00:00 x\n"},
      {"line feed kept, not doubled", makeTime(2024, 3, 5, 7, 8, 9), "done\n",
       "2024/03/05 07:08:09 done\n"},
      {"empty message", makeTime(2024, 3, 5, 7, 8, 9), "", "2024/03/05 07:08:09 \n"},
      {"inner line feed", makeTime(2024, 3, 5, 7, 8, 9), "a\nb", "2024/03/05 07:08:09 a\nb\n"},
      {"two line feeds kept", makeTime(2024, 3, 5, 7, 8, 9), "a\n\n", "2024/03/05 07:08:09 a\n\n"},
      {"carriage return is not a line feed", makeTime(2024, 3, 5, 7, 8, 9), "a\r",
       "2024/03/05 07:08:09 a\r\n"},
      {"bytes unchanged", makeTime(2024, 3, 5, 7, 8, 9), std::string("\xff%s\0z", 5),
       std::string("2024/03/05 07:08:09 \xff%s\0z\n", 26)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatLogEntry(c.when, c.message), c.want);
  }
}

// The text is exactly one entry per message, each with a date and time
// prefix. (A matcher, not a regular expression: GoogleTest's Windows build
// knows no character classes.)
MATCHER_P(AreLogEntries, messages, "") {
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  std::string_view text = arg;
  for (const std::string& message : messages) {
    if (text.size() < shape.size() + message.size() + 1) {
      return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
      bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
      if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
        return false;
      }
    }
    text.remove_prefix(shape.size());
    if (!text.starts_with(message + "\n")) {
      return false;
    }
    text.remove_prefix(message.size() + 1);
  }
  return text.empty();
}

using Messages = std::vector<std::string>;

TEST(LogFatal, WritesEntryAndExitsWithStatusOne) {
  EXPECT_EXIT(logFatal("Failed to do it: open x: no such file or directory"),
              testing::ExitedWithCode(1),
              AreLogEntries(Messages{"Failed to do it: open x: no such file or directory"}));
}

TEST(LogMessage, WritesOneEntryAndGoesOn) {
  EXPECT_EXIT(
      {
        logMessage("first");
        logMessage("second\n");
        endProcess(7);
      },
      testing::ExitedWithCode(7), AreLogEntries(Messages{"first", "second"}));
}

// `text` with the date and time of each entry turned into "@ ".
std::string withoutTimes(const std::string& text) {
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    bool stamp = at + shape.size() <= text.size();
    for (std::size_t i = 0; stamp && i < shape.size(); ++i) {
      bool digit = std::isdigit(static_cast<unsigned char>(text[at + i])) != 0;
      stamp = shape[i] == 'd' ? digit : text[at + i] == shape[i];
    }
    out += stamp ? "@ " : text.substr(at, 1);
    at += stamp ? shape.size() : 1;
  }
  return out;
}

// A status line that shows "[status]" and is erased by "<erase>", so the
// order of the bytes is plain to see.
class FakeStatusLine final : public StatusLine {
 public:
  std::string erasure() const override { return "<erase>"; }
  std::string drawingAfterEntry() override { return "[status]"; }
};

// The erasure, the entry and the drawing again come in one write, so the
// line never stands inside an entry; after a fatal entry it is not drawn.
TEST(StatusLine, EntriesMakeWayForIt) {
  EXPECT_EXIT(
      {
        FakeStatusLine line;
        setStatusLine(&line);
        logMessage("first");
        setStatusLine(nullptr);
        logMessage("unregistered");
        setStatusLine(&line);
        logFatal("last");
      },
      testing::ExitedWithCode(1),
      testing::ResultOf(withoutTimes, "<erase>@ first\n[status]@ unregistered\n<erase>@ last\n"));
}

}  // namespace
}  // namespace csvshare
