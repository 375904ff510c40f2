// The oracle must itself be right: the dialect's own examples, read plainly.

#include "fuzz/plain_csv_reader.h"

#include <gtest/gtest.h>

namespace csvshare::fuzz {
namespace {

// One reading checked by the test: the input, and what the oracle must return for it.
struct Case {
  const char* name;
  std::string input;
  std::vector<Record> records;  // all of them, or those before the error
  std::string error;            // empty when reading succeeds
};

// Records and message are checked together, because on error the oracle still returns the records
// completed before it.
TEST(PlainCsvReader, ReadsTheDialect) {
  // Columns count bytes from 1, and a byte-order mark is plain data. Its three bytes start an
  // unquoted field, so the quote after them is bare at column 4. A quoted field whose input ends
  // after its LF is reported on its own line, without the record prefix.
  const Case cases[] = {
      {"CR LF, final CR dropped", "a,b\r\n1,\"2\"\r", {{"a", "b"}, {"1", "2"}}, ""},
      {"CR alone is data, one line", "a\rb\rc\n", {{"a\rb\rc"}}, ""},
      {"empty lines skipped, spaces kept", "\n\r\n a,\n\n,\n", {{" a", ""}, {"", ""}}, ""},
      {"quoted line ends become LF", "\"x\r\n\ny\",\"a\"\"\"\n", {{"x\n\ny", "a\""}}, ""},
      {"quote then end of file", "\"a\"", {{"a"}}, ""},
      {"only a CR", "\r", {}, ""},
      {"bare quote column",
       "a,b\"c\n",
       {},
       "parse error on line 1, column 4: bare \" in non-quoted-field"},
      {"mark before quoted header",
       "\xEF\xBB\xBF\"a\"\n",
       {},
       "parse error on line 1, column 4: bare \" in non-quoted-field"},
      {"letter after closing quote, lines counted",
       "h\n\n\"ab\"c\n",
       {{"h"}},
       "parse error on line 3, column 4: extraneous or missing \" in quoted-field"},
      {"quote error on a later line of the record",
       "h\n\"x\r\ny\"z\n",
       {{"h"}},
       "record on line 2; parse error on line 3, column 2: extraneous or missing \" in "
       "quoted-field"},
      {"end inside quotes after LF",
       "Path\n\"abc\n",
       {{"Path"}},
       "parse error on line 2, column 6: extraneous or missing \" in quoted-field"},
      {"end inside quotes without LF",
       "\"abc",
       {},
       "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"end inside quotes, final CR after LF",
       "h\n\"a\nbc\n\r",
       {{"h"}},
       "record on line 2; parse error on line 3, column 4: extraneous or missing \" in "
       "quoted-field"},
      {"field count against the start line",
       "a,b\n1,2\n\"x\ny\"\n",
       {{"a", "b"}, {"1", "2"}},
       "record on line 3: wrong number of fields"},
  };
  // SCOPED_TRACE labels every failing expectation with the case name. EXPECT keeps the loop going,
  // so every case reports.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlainCsvResult got = readCsvPlainly(c.input);
    EXPECT_EQ(got.records, c.records);
    // An absent error compares as the empty string, as in the cases that read cleanly.
    EXPECT_EQ(got.error.value_or(""), c.error);
  }
}

}  // namespace
}  // namespace csvshare::fuzz
