/*
 * Tests the CSV record writer through a sink that keeps each call's bytes. It checks which single
 * values get quoted, and that csvFieldNeedsQuotes finds a trigger at any offset of any length
 * without reading past the value. It also checks that records leave in table order whatever the
 * row count, that the first failed sink write ends the run with its error unchanged, and that
 * hostile values read back through parseCsvText at several block sizes.
 */
#include "report/csv_record_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/csv_reader.h"
#include "tests/report/test_support.h"

namespace csvshare {
namespace {

using testing::RecordingSink;

// A writer error fails the calling test without stopping it, and the bytes the sink took are still
// returned, so the later comparison still shows the output.
std::string writeAll(const ResultTable& table) {
  RecordingSink sink;
  auto written = writeCsvRecords(table, sink);
  EXPECT_TRUE(written) << written.error().message;
  return sink.bytes();
}

TEST(CsvRecordWriter, QuotesExactlyTheFieldsThatNeedIt) {
  struct Case {
    std::string name;
    std::string value;
    std::string field;  // as written after "0.50,"
  };
  // As the cases show, a value is quoted for a comma, quote, CR or LF anywhere, for a first
  // character in the white-space set decoded as valid UTF-8, or for being exactly backslash full
  // stop. Lone, cut or overlong bytes and white space further in leave it bare, and inner quotes
  // are doubled.
  const std::vector<Case> cases = {
      {"plain path", "src/a.txt", "src/a.txt"},
      {"empty is never quoted", "", ""},
      {"comma", "a,b", "\"a,b\""},
      {"quote doubled", "a\"b", "\"a\"\"b\""},
      {"only quotes", "\"\"", "\"\"\"\"\"\""},
      {"leading blank", " x", "\" x\""},
      {"trailing blank is not", "x ", "x "},
      {"only a blank", " ", "\" \""},
      {"backslash full stop", "\\.", "\"\\.\""},
      {"backslash full stop and more", "\\.x", "\\.x"},
      {"backslash full stop after text", "x\\.", "x\\."},
      {"line feed kept", "one\ntwo", "\"one\ntwo\""},
      {"carriage return kept", "a\rb", "\"a\rb\""},
      {"CR LF kept", "a\r\nb", "\"a\r\nb\""},
      {"leading tab", "\tx", "\"\tx\""},
      {"leading vertical tab", "\vx", "\"\vx\""},
      {"leading form feed", "\fx", "\"\fx\""},
      {"inner tab is not", "a\tb", "a\tb"},
      {"unit separator is no white space", "\x1Fx", "\x1Fx"},
      {"U+0085 next line", "\xC2\x85x", "\"\xC2\x85x\""},
      {"U+00A0 as UTF-8", "\xC2\xA0x", "\"\xC2\xA0x\""},
      {"lone 0xA0 byte", "\xA0x", "\xA0x"},
      {"lone 0x85 byte", "\x85x", "\x85x"},
      {"truncated U+00A0", "\xC2", "\xC2"},
      {"overlong blank", "\xC0\xA0x", "\xC0\xA0x"},
      {"U+00A0 after the first character", "x\xC2\xA0", "x\xC2\xA0"},
      {"U+1680", "\xE1\x9A\x80x", "\"\xE1\x9A\x80x\""},
      {"U+2000", "\xE2\x80\x80x", "\"\xE2\x80\x80x\""},
      {"U+200A", "\xE2\x80\x8Ax", "\"\xE2\x80\x8Ax\""},
      {"U+200B zero width space is not", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"U+2028", "\xE2\x80\xA8x", "\"\xE2\x80\xA8x\""},
      {"U+2029", "\xE2\x80\xA9x", "\"\xE2\x80\xA9x\""},
      {"U+202F", "\xE2\x80\xAFx", "\"\xE2\x80\xAFx\""},
      {"U+205F", "\xE2\x81\x9Fx", "\"\xE2\x81\x9Fx\""},
      {"U+3000", "\xE3\x80\x80x", "\"\xE3\x80\x80x\""},
      {"U+FEFF byte-order mark is not", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"NUL byte unchanged", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each value goes out alone as a one-row table, so the whole output is the score, a comma, the
    // field and one LF.
    EXPECT_EQ(writeAll({{"0.50", c.value}}), "0.50," + c.field + "\n");
  }
}

// Values are scanned in blocks of sixteen bytes, the last overlapping, and a
// short one as two overlapping loads: a byte that needs quotes is found at
// every place of every length, and a byte just outside the value never counts.
TEST(CsvRecordWriter, FindsAQuoteTriggerAtAnyPlaceOfAValueOfAnyLength) {
  // The comma after the x's sits just past every view taken below, so a scan that read one byte
  // too far would see it and wrongly ask for quotes.
  const std::string padded = std::string(40, 'x') + ",";
  for (std::size_t size = 1; size <= 40; ++size) {
    // The view is the last size bytes before the comma: for size 3 it covers offsets 37 to 39, and
    // the comma is at 40.
    const std::string_view plain(padded.data() + padded.size() - 1 - size, size);
    EXPECT_FALSE(csvFieldNeedsQuotes(plain)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char trigger : {',', '"', '\r', '\n'}) {
        std::string value(size, 'x');
        value[at] = trigger;
        EXPECT_TRUE(csvFieldNeedsQuotes(value)) << size << " " << at << " " << int{trigger};
      }
    }
  }
}

TEST(CsvRecordWriter, WritesOneRecordPerRowInOrderAndNothingForAnEmptyTable) {
  EXPECT_EQ(writeAll({{"1.00", "b"}, {"0.50", "a"}, {"0.50", ""}}), "1.00,b\n0.50,a\n0.50,\n");

  RecordingSink sink;
  // An empty table makes no sink call at all, not even an empty final write.
  ASSERT_TRUE(writeCsvRecords({}, sink));
  EXPECT_TRUE(sink.calls.empty());

  // The rows go out in groups, the next group's values fetched meanwhile:
  // counts around a group's size and its multiples.
  for (std::size_t count : {1, 31, 32, 33, 63, 64, 65, 97}) {
    ResultTable table;
    std::string expected;
    for (std::size_t i = 0; i < count; ++i) {
      table.push_back({"0.50", std::to_string(i)});
      expected += "0.50," + std::to_string(i) + "\n";
    }
    EXPECT_EQ(writeAll(table), expected) << count << " rows";
  }
}

TEST(CsvRecordWriter, StopsAtTheFirstFailedWrite) {
  struct Case {
    std::string name;
    ResultTable table;
    std::size_t failFromCall;
    std::size_t calls;  // sink calls made in all
  };
  // Each record is 27 bytes: the score and comma, the value with its two quotes doubled inside
  // added quotes, and the LF.
  const ResultTable longTable(10000, ResultRow{"0.50", "\"a value, quoted\""});  // about 270 KB
  // failFromCall counts calls from 0. With 0 the very first write fails; with 2 the first two
  // succeed and the third fails, and the call count shows that no write is tried after it.
  const std::vector<Case> cases = {
      {"final flush of a short report", {{"1.00", "x"}}, 0, 1},
      {"buffer write-out within a record", longTable, 0, 1},
      {"a later write-out", longTable, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    sink.failFromCall = c.failFromCall;
    auto written = writeCsvRecords(c.table, sink);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "write out.csv: no space left on device");
    EXPECT_EQ(sink.calls.size(), c.calls);
  }
}

TEST(CsvRecordWriter, HostileValuesReadBackUnchanged) {
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte) {
    everyByte += static_cast<char>(byte);
  }
  ResultTable table = {
      {"1.00", ""},
      {"1.00", "\\."},
      {"0.90", "\"\"\""},
      {"0.90", ",\n,\r,"},
      {"0.80", "\r"},
      {"0.80", "ends in CR\r"},
      {"0.70", "\n\n"},
      {"0.70", " \xC2\xA0 "},
      {"0.60", "\xA0"},
      {"0.60", everyByte},
      {"0.50", std::string(5000, '"')},  // crosses the buffer twice
      {"0.50", "a\"," + std::string(4100, 'x') + "\"\n"},
  };
  // No value holds CR LF: the reader's dialect takes it for a line end, inside
  // quotes too, and gives back LF alone. Every other byte comes back.

  const std::string text = writeAll(table);
  // Feeding the parser one byte, seven bytes, 4096 bytes or the whole text at a time makes quoted
  // fields and doubled quotes straddle block edges.
  for (std::size_t blockSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, text.size()}) {
    SCOPED_TRACE("block size " + std::to_string(blockSize));
    auto records = parseCsvText(text, blockSize);
    ASSERT_TRUE(records) << records.error().message;
    // One record per row: the LF and CR bytes inside quoted values must not split a record.
    ASSERT_EQ(records->size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ((*records)[i],
                (std::vector<std::string>{std::string(table[i][0]), std::string(table[i][1])}))
          << "row " << i;
    }
  }
}

}  // namespace
}  // namespace csvshare
