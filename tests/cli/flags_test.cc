/*
 * Checks the command-line parser, the usage text and the quoting of text. Parse outcomes are
 * compared as one string built by describe, with a table of arguments for each rule. quoteText is
 * checked both on sample strings and on every single byte.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace csvshare {
namespace {

// What a parse gave, in one comparable text: the five settings, "help", or
// the failure message.
std::string describe(const FlagOutcome& outcome) {
  // Help is checked before failure and settings, so a help request wins over values already
  // parsed.
  if (std::holds_alternative<HelpRequest>(outcome)) {
    return "help";
  }
  if (const auto* failure = std::get_if<FlagFailure>(&outcome)) {
    return "failure: " + failure->message;
  }
  const auto& s = std::get<Settings>(outcome);
  // Each value sits in brackets in a fixed order, so an empty value shows as [] and stray blanks
  // stay visible.
  return "d=[" + s.directory + "] b=[" + s.baseline + "] header=[" + s.header + "] o=[" + s.format +
         "] f=[" + s.outputPath + "]";
}

// Defaults: directory ".", an empty baseline, header "Path", format "console" and output
// "output.csv".
const std::string kDefaults = "d=[.] b=[] header=[Path] o=[console] f=[output.csv]";

TEST(ParseFlags, Table) {
  struct Case {
    std::string name;
    std::vector<std::string_view> arguments;
    std::string want;
  };
  // A flag takes one or two dashes, and its value comes either after the first = or as the next
  // argument. The next argument is taken as the value even when it looks like a flag or is "--".
  // Parsing stops quietly at the first plain word, lone dash, empty argument or "--" in flag
  // position. Failure messages name the flag with one dash and without its value.
  const std::vector<Case> cases = {
      {"no arguments", {}, kDefaults},
      {"every flag, value as next argument",
       {"-d", "dir", "-b", "base.csv", "-header", "Name", "-o", "csv", "-f", "out.csv"},
       "d=[dir] b=[base.csv] header=[Name] o=[csv] f=[out.csv]"},
      {"every flag, two dashes and =",
       {"--d=dir", "--b=base.csv", "--header=Name", "--o=html", "--f=out.html"},
       "d=[dir] b=[base.csv] header=[Name] o=[html] f=[out.html]"},
      {"one dash and =",
       {"-b=x", "-header=a b"},
       "d=[.] b=[x] header=[a b] o=[console] "
       "f=[output.csv]"},
      {"two dashes, next argument",
       {"--b", "x"},
       "d=[.] b=[x] header=[Path] o=[console] "
       "f=[output.csv]"},
      {"empty value after =", {"-d=", "-f="}, "d=[] b=[] header=[Path] o=[console] f=[]"},
      {"empty next argument as value", {"-b", ""}, kDefaults},
      {"later = signs belong to the value",
       {"-b=a=b=", "-header==x"},
       "d=[.] b=[a=b=] header=[=x] o=[console] f=[output.csv]"},
      {"value kept byte for byte",
       {"-header", " Pa th\t\xff\r\n"},
       "d=[.] b=[] header=[ Pa th\t\xff\r\n] o=[console] f=[output.csv]"},
      {"last one wins",
       {"-b", "first", "--b=second", "-o", "a", "-o", "b"},
       "d=[.] b=[second] header=[Path] o=[b] f=[output.csv]"},
      {"value that looks like a flag",
       {"-d", "-b", "x"},
       "d=[-b] b=[] header=[Path] o=[console] f=[output.csv]"},
      {"-- taken as a value",
       {"-b", "--", "-o", "csv"},
       "d=[.] b=[--] header=[Path] o=[csv] f=[output.csv]"},
      {"-- ends parsing",
       {"-b", "x", "--", "-o", "csv"},
       "d=[.] b=[x] header=[Path] o=[console] f=[output.csv]"},
      {"plain word ends parsing", {"word", "-b", "x"}, kDefaults},
      {"plain word after a flag",
       {"-b", "x", "word", "-o", "csv", "-nope"},
       "d=[.] b=[x] header=[Path] o=[console] f=[output.csv]"},
      {"lone dash ends parsing", {"-", "-b", "x"}, kDefaults},
      {"empty argument ends parsing", {"", "-b", "x"}, kDefaults},
      {"ignored arguments may be malformed", {"stop", "---x", "-undefined", "-d"}, kDefaults},
      {"-h", {"-h"}, "help"},
      {"--help", {"--help"}, "help"},
      {"-help with a value", {"-help=x"}, "help"},
      {"--h with an empty value", {"--h="}, "help"},
      {"help does not consume the next argument", {"-h", "-nope"}, "help"},
      {"help after settings", {"-b", "x", "-help"}, "help"},
      {"names are case-sensitive", {"-B", "x"}, "failure: flag provided but not defined: -B"},
      {"no abbreviations", {"-head", "x"}, "failure: flag provided but not defined: -head"},
      {"undefined, one dash", {"-x"}, "failure: flag provided but not defined: -x"},
      {"undefined, two dashes and value",
       {"--nope=1=2"},
       "failure: flag provided but not defined: -nope"},
      {"undefined before a missing value", {"-H"}, "failure: flag provided but not defined: -H"},
      {"help-like name is undefined", {"-Help"}, "failure: flag provided but not defined: -Help"},
      {"missing value at the end", {"-d"}, "failure: flag needs an argument: -d"},
      {"missing value, two dashes",
       {"-b", "x", "--header"},
       "failure: flag needs an argument: -header"},
      {"three dashes", {"---b", "x"}, "failure: bad flag syntax: ---b"},
      {"one dash then =", {"-=x"}, "failure: bad flag syntax: -=x"},
      {"two dashes then =", {"--=b"}, "failure: bad flag syntax: --=b"},
      {"failure stops at the first fault",
       {"-x", "---y"},
       "failure: flag provided but not defined: -x"},
  };
  // Each case parses its own argument list, so no state carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(parseFlags(c.arguments)), c.want);
  }
}

TEST(UsageText, IsExact) {
  // Flags appear sorted by name. A default is shown quoted only when it is not empty, so -b has
  // none.
  EXPECT_EQ(usageText("./build/csvshare"),
            "Usage of ./build/csvshare:\n"
            "  -b string\n"
            "    \tBaseline CSV file (optional)\n"
            "  -d string\n"
            "    \tDirectory containing CSV files (default \".\")\n"
            "  -f string\n"
            "    \tOutput file path for CSV format (default \"output.csv\")\n"
            "  -header string\n"
            "    \tCSV header to filter on (default \"Path\")\n"
            "  -o string\n"
            "    \tOutput format: console, html, csv (default \"console\")\n");
}

TEST(QuoteText, EscapesQuotesBackslashesAndControlBytes) {
  struct Case {
    std::string name;
    std::string_view text;
    std::string want;
  };
  // The text is wrapped in double quotes. A quote or backslash gets a backslash, control bytes get
  // named or \xHH escapes, and bytes above 0x7F pass through as they are.
  const std::vector<Case> cases = {
      {"plain", "output.csv", "\"output.csv\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named controls", "\t\n\r\a\b\f\v", "\"\\t\\n\\r\\a\\b\\f\\v\""},
      {"other controls", std::string_view("\x00\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\""},
      {"bytes above ASCII unchanged", "\xc3\xa9", "\"\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoteText(c.text), c.want);
  }
}

// Every byte alone: its named escape, \xHH for the other control bytes
// (below 0x20, and 0x7F), itself for the rest.
TEST(QuoteText, EveryByte) {
  // The two strings run in parallel: the byte at position i of named escapes as a backslash
  // followed by the letter at position i of names.
  const std::string_view named = "\a\b\t\n\v\f\r\"\\";
  const std::string_view names = "abtnvfr\"\\";
  // The counter is unsigned and wider than a byte, so the test at 0xFF ends the loop at 256
  // instead of wrapping.
  for (unsigned byte = 0; byte <= 0xFF; ++byte) {
    const char c = static_cast<char>(byte);
    std::string want;
    if (const std::size_t at = named.find(c); at != std::string_view::npos) {
      want = std::string("\\") + names[at];
    } else if (byte < 0x20 || byte == 0x7F) {
      // Room for a backslash, an x, two hex digits and the terminating NUL.
      char hex[5];
      // Lower-case hex with two digits, so byte 27 becomes \x1b and byte 0 becomes \x00.
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      want = hex;
    } else {
      want = std::string(1, c);
    }
    EXPECT_EQ(quoteText(std::string(1, c)), "\"" + want + "\"") << "byte " << byte;
  }
}

}  // namespace
}  // namespace csvshare
