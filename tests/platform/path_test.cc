/*
 * Table tests for the path helpers, which touch no file system. cleanPosixPath and
 * cleanWindowsPath reduce a path by its text alone: they drop empty and . elements and let ..
 * remove the element before it. joinPosixPath and joinWindowsPath put a separator between a
 * directory and an entry only where one is needed. The Windows cases also cover drive letters and
 * \\server\share roots, which .. never climbs above.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace csvshare {
namespace {

// One input and the exact string the function must return; name labels a failing case through
// SCOPED_TRACE.
struct CleanCase {
  const char* name;
  std::string input;
  std::string want;
};

TEST(CleanPosixPath, Table) {
  // Only / separates, so backslash and colon are ordinary bytes and a\b counts as one element that
  // .. removes. An empty result becomes ., a .. at the start of a relative path is kept, and a ..
  // right after the root is dropped, so /../a gives /a.
  const std::vector<CleanCase> cases = {
      {"empty", "", "."},
      {"dot", ".", "."},
      {"plain", "a/b", "a/b"},
      {"root", "/", "/"},
      {"run of separators", "a//b///c", "a/b/c"},
      {"leading run", "//a", "/a"},
      {"trailing separator", "a/b/", "a/b"},
      {"dot elements", "./a/./b/.", "a/b"},
      {"dot dot removes element", "a/b/../c", "a/c"},
      {"dot dot to nothing", "a/..", "."},
      {"dot dot at start kept", "../a", "../a"},
      {"dot dot after dot dot kept", "a/../../b", "../b"},
      {"dot dots stack", "../../a/b/../..", "../.."},
      {"dot dot after root dropped", "/../a", "/a"},
      {"root dot dots", "/a/../..", "/"},
      {"backslash is data", "a\\..\\b", "a\\..\\b"},
      {"backslash element", "a\\b/../c", "c"},
      {"dots in names", "...a/..b/.c", "...a/..b/.c"},
      {"colon is data", "C:/../x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanPosixPath(c.input), c.want);
  }
}

TEST(CleanWindowsPath, Table) {
  const std::vector<CleanCase> cases = {
      {"empty", "", "."},
      {"dot", ".", "."},
      {"slash becomes backslash", "a/b", "a\\b"},
      {"mixed separators", "a\\b/c", "a\\b\\c"},
      {"root", "\\", "\\"},
      {"slash root", "/", "\\"},
      {"run of mixed separators", "a/\\/b", "a\\b"},
      {"trailing separator", "a\\b\\", "a\\b"},
      {"dot elements", ".\\a\\.\\b\\.", "a\\b"},
      {"dot dot removes element", "a\\b\\..\\c", "a\\c"},
      {"dot dot to nothing", "a\\..", "."},
      {"dot dot at start kept", "..\\a", "..\\a"},
      {"dot dot after root dropped", "\\..\\a", "\\a"},
      {"drive root", "C:\\", "C:\\"},
      {"drive slash root", "c:/", "c:\\"},
      {"drive rooted", "C:\\a\\..\\b", "C:\\b"},
      {"drive dot dot after root", "C:\\..\\..\\a", "C:\\a"},
      {"drive alone is relative", "C:", "C:."},
      {"drive relative", "C:a\\b\\..", "C:a"},
      {"drive relative to nothing", "C:a\\..", "C:."},
      {"drive relative keeps dot dot", "C:..\\a", "C:..\\a"},
      {"drive relative dot dot stays in front", "C:a\\..\\..\\b", "C:..\\b"},
      {"colon later is data", "ab:\\c", "ab:\\c"},
      {"digit is no drive", "1:\\..\\a", "a"},
      {"share", "\\\\server\\share", "\\\\server\\share"},
      {"share root", "\\\\server\\share\\", "\\\\server\\share\\"},
      {"share path", "\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
      {"share dot dot after root", "\\\\server\\share\\..\\a", "\\\\server\\share\\a"},
      {"share with slashes", "//server/share/a//b/", "\\\\server\\share\\a\\b"},
      {"server alone", "\\\\server", "\\\\server"},
      {"server of one character alone", "\\\\s", "\\\\s"},
      {"three separators is a root", "\\\\\\a", "\\a"},
      {"two separators alone", "\\\\", "\\"},
      {"relative element kept from becoming a drive", "x\\..\\C:\\a", ".\\C:\\a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanWindowsPath(c.input), c.want);
  }
}

// Every printable byte before a colon: a drive when it is an ASCII letter,
// else an element that ".." removes.
TEST(CleanWindowsPath, DriveLetterIsEveryAsciiLetterAndNothingElse) {
  // Separators, the dot and the colon itself are skipped, since they would change the path's shape
  // rather than test the byte before the colon.
  for (char c = '!'; c <= '~'; ++c) {
    if (c == '/' || c == '\\' || c == '.' || c == ':') {
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // For a letter, c:\..\a is a rooted drive path and .. stops at the root, giving c:\a; for any
    // other byte, c: is one element that .. removes, leaving a.
    EXPECT_EQ(cleanWindowsPath(std::string(1, c) + ":\\..\\a"),
              letter ? std::string(1, c) + ":\\a" : "a")
        << c;
  }
}

// The share names the root whatever it is, down to a single character; a
// "." or ".." there is a name, not a step.
TEST(CleanWindowsPath, ShareOfEveryShortName) {
  // A share named . or .. is kept as written, and a .. after it stops at the share.
  for (const char* name : {"x", ".", "..", "~"}) {
    const std::string share = std::string("\\\\s\\") + name;
    SCOPED_TRACE(share);
    EXPECT_EQ(cleanWindowsPath(share), share);
    EXPECT_EQ(cleanWindowsPath(share + "\\..\\a"), share + "\\a");
  }
}

// A directory, an entry to put inside it and the exact joined result.
struct JoinCase {
  const char* name;
  std::string dir;
  std::string entry;
  std::string want;
};

TEST(JoinPosixPath, Table) {
  // A / is added only when dir is non-empty and does not already end in one; nothing is cleaned,
  // so a//b/.. stays and a trailing backslash is data.
  const std::vector<JoinCase> cases = {
      {"plain", "dir", "a.csv", "dir/a.csv"},
      {"empty dir", "", "a.csv", "a.csv"},
      {"dir ends in separator", "dir/", "a.csv", "dir/a.csv"},
      {"root", "/", "a.csv", "/a.csv"},
      {"dot", ".", "a.csv", "./a.csv"},
      {"backslash is data", "dir\\", "a.csv", "dir\\/a.csv"},
      {"left uncleaned", "a//b/..", "c", "a//b/../c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joinPosixPath(c.dir, c.entry), c.want);
  }
}

TEST(JoinWindowsPath, Table) {
  // Either separator at the end of dir is enough and is kept as given. After a bare drive such as
  // C: nothing is added, because C:a.csv is relative to that drive's current folder while C:\a.csv
  // would be rooted.
  const std::vector<JoinCase> cases = {
      {"plain", "dir", "a.csv", "dir\\a.csv"},
      {"empty dir", "", "a.csv", "a.csv"},
      {"dir ends in backslash", "dir\\", "a.csv", "dir\\a.csv"},
      {"dir ends in slash", "dir/", "a.csv", "dir/a.csv"},
      {"drive alone", "C:", "a.csv", "C:a.csv"},
      {"drive root", "C:\\", "a.csv", "C:\\a.csv"},
      {"share", "\\\\server\\share", "a.csv", "\\\\server\\share\\a.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joinWindowsPath(c.dir, c.entry), c.want);
  }
}

}  // namespace
}  // namespace csvshare
