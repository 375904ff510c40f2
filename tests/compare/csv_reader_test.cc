/*
 * Table-driven tests of parseCsvText: each Case pairs an input with either the records expected or
 * the exact error message. expectCase parses each input once per size in kBlockSizes, so a result
 * must not depend on where the input is split into blocks. The first test pins the dialect: LF or
 * CR LF ends a line, a lone CR is data, empty lines are skipped, a final CR is dropped, and a
 * quoted line end becomes LF. The second test pins error text: quote errors give a line and
 * column, and a field-count mismatch names the record's starting line.
 */
#include "compare/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace csvshare {
namespace {

using Records = std::vector<std::vector<std::string>>;

// One table row: records and error are alternatives, and an empty error selects the records.
struct Case {
  const char* name;
  std::string input;
  Records records;    // when error is empty
  // Compared as a whole string, so any change to the wording of an error breaks these tests.
  std::string error;  // the whole message, when reading must fail
};

// Every case runs at these block sizes: a block boundary must never change
// the records or the error.
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 7, 16, 1 << 16};

// An ASSERT failure returns from expectCase, so the remaining block sizes of that case are
// skipped, while later cases still run.
void expectCase(const Case& c) {
  SCOPED_TRACE(c.name);
  for (const std::size_t blockSize : kBlockSizes) {
    SCOPED_TRACE("block size " + std::to_string(blockSize));
    // 1 << 16 is 65536, longer than every input here, so that run reads each input as a single
    // block.
    const auto got = parseCsvText(c.input, blockSize);
    if (c.error.empty()) {
      // On an unexpected failure the parser's message is streamed into the test output.
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, c.records);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

// In "CR before CR LF is data", "\r\rx\r\r\n" loses only its final CR LF as the line end, leaving
// the single field "\r\rx\r".
TEST(CsvReader, ReadsTheDialect) {
  const Case cases[] = {
      {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, ""},
      {"no final line feed", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, ""},
      {"CR LF line ends", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, ""},
      {"final CR dropped", "a,b\r", {{"a", "b"}}, ""},
      {"CR alone is data", "a\rb,c\rd\n", {{"a\rb", "c\rd"}}, ""},
      {"CR before CR LF is data", "\r\rx\r\r\n", {{"\r\rx\r"}}, ""},
      {"empty lines skipped", "\n\na\n\n\nb\n\n", {{"a"}, {"b"}}, ""},
      {"empty CR LF lines skipped", "\r\n\r\na\r\n\r\n\r", {{"a"}}, ""},
      {"line of spaces is a record", "a\n  \n", {{"a"}, {"  "}}, ""},
      {"trailing comma adds a field", "a,\nb,\r\nc,", {{"a", ""}, {"b", ""}, {"c", ""}}, ""},
      {"only commas", ",,\n", {{"", "", ""}}, ""},
      {"quoted fields", "\"a,b\",\"c\"\"d\"\n", {{"a,b", "c\"d"}}, ""},
      {"empty quoted fields", "\"\",\"\"\n\"\"\"\",x\n", {{"", ""}, {"\"", "x"}}, ""},
      {"quoted line end becomes LF", "\"x\r\ny\"\r\nz\n", {{"x\ny"}, {"z"}}, ""},
      {"empty line inside quotes", "\"x\n\n\r\ny\"", {{"x\n\n\ny"}}, ""},
      {"quoted CR is data", "\"x\ry\r\"\n", {{"x\ry\r"}}, ""},
      {"quoted then end of file", "a,\"b\"", {{"a", "b"}}, ""},
      {"quoted then CR at end of file", "a,\"b\"\r", {{"a", "b"}}, ""},
      {"byte-order mark is data",
       "\xEF\xBB\xBF"
       "a\n",
       {{"\xEF\xBB\xBF"
         "a"}},
       ""},
      {"hash is data, spaces kept", "#x, y \n", {{"#x", " y "}}, ""},
      {"NUL and invalid UTF-8 are data",
       std::string("a\0b,\xFF\n", 6),
       {{std::string("a\0b", 3), "\xFF"}},
       ""},
      {"empty input", "", {}, ""},
      {"only empty lines", "\n\r\n\n", {}, ""},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

TEST(CsvReader, ReportsFormatErrorsWithPositions) {
  // For an input ending inside quotes after "\"abc\n", the column is 6, one past the line's five
  // bytes.
  const Case cases[] = {
      {"bare quote",
       "a,b\"c\n",
       {},
       "parse error on line 1, column 4: bare \" in non-quoted-field"},
      {"bare quote after CR data",
       "x\na\r\"\n",
       {},
       "parse error on line 2, column 3: bare \" in non-quoted-field"},
      {"mark before quoted header",
       "\xEF\xBB\xBF\"a\"\n",
       {},
       "parse error on line 1, column 4: bare \" in non-quoted-field"},
      {"letter after closing quote",
       "x\n\n\"ab\"c\n",
       {},
       "parse error on line 3, column 4: extraneous or missing \" in quoted-field"},
      {"letter after closing quote, after empty CR LF lines",
       "x\r\n\r\n\"ab\"c\n",
       {},
       "parse error on line 3, column 4: extraneous or missing \" in quoted-field"},
      {"CR then letter after closing quote",
       "\"a\"\rx",
       {},
       "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
      {"quote error on a later line",
       "a\n\"x\ny\"z\n",
       {},
       "record on line 2; parse error on line 3, column 2: extraneous or missing \" in "
       "quoted-field"},
      {"end inside quotes after LF",
       "\"abc\n",
       {},
       "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
      {"end inside quotes after CR LF",
       "\"abc\r\n",
       {},
       "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
      {"end inside quotes after a final CR",
       "\"abc\n\r",
       {},
       "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
      {"end inside quotes without LF",
       "\"abc",
       {},
       "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"end inside quotes, CR dropped",
       "\"abc\r",
       {},
       "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"lone opening quote",
       "\"",
       {},
       "parse error on line 1, column 2: extraneous or missing \" in quoted-field"},
      {"end inside quotes, two lines",
       "\"a\nbc",
       {},
       "record on line 1; parse error on line 2, column 3: extraneous or missing \" in "
       "quoted-field"},
      {"end inside quotes after empty line",
       "\"a\n\n",
       {},
       "record on line 1; parse error on line 2, column 2: extraneous or missing \" in "
       "quoted-field"},
      {"one field fewer", "a,b\n1\n", {}, "record on line 2: wrong number of fields"},
      {"one field more, start line counts",
       "a\n\n\"x\ny\",z\n",
       {},
       "record on line 3: wrong number of fields"},
      {"spaces line at the end", "a,b\n1,2\n  \n", {}, "record on line 3: wrong number of fields"},
      {"first error wins", "a,b\nc\nd\"\n", {}, "record on line 2: wrong number of fields"},
  };
  for (const Case& c : cases) {
    expectCase(c);
  }
}

}  // namespace
}  // namespace csvshare
