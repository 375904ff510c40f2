// When one field is captured, whole records are read by a second path (see
// compare/csv_reader.h). Its values and errors must be exactly those of the
// state machine, which the all-fields reads in csv_reader_test.cc pin down.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compare/csv_reader.h"

namespace csvshare {
namespace {

struct ColumnRead {
  std::vector<std::string> values;
  std::size_t records = 0;  // data records ended, also with no field captured
  std::string error;
  bool operator==(const ColumnRead&) const = default;
};

void PrintTo(const ColumnRead& read, std::ostream* out) {
  *out << testing::PrintToString(read.values) << " of " << read.records << " records, error "
       << testing::PrintToString(read.error);
}

// Reads as the comparison does: every header field, then only `column`,
// chosen for the rest of the input (records then come in batches) or not.
ColumnRead readColumn(std::string_view text, std::size_t column, std::size_t blockSize,
                      bool toTheEnd) {
  struct Sink final : CsvRecordSink {
    void onField(std::size_t, std::string_view value) override {
      if (!inHeader) {
        read.values.emplace_back(value);
      }
    }
    void onRecordEnd() override {
      read.records += inHeader ? 0 : 1;
      if (inHeader) {
        inHeader = false;
        if (toTheEnd) {
          parser->captureFieldToTheEnd(column);
        } else {
          parser->captureField(column);
        }
      }
    }
    CsvParser* parser = nullptr;
    std::size_t column = 0;
    bool toTheEnd = false;
    bool inHeader = true;
    ColumnRead read;
  } sink;
  CsvParser parser(sink);
  sink.parser = &parser;
  sink.column = column;
  sink.toTheEnd = toTheEnd;
  for (std::size_t at = 0; at < text.size(); at += blockSize) {
    parser.feed(text.substr(at, blockSize));
  }
  if (auto done = parser.finish(); !done) {
    return {{}, 0, done.error().message};
  }
  return sink.read;
}

// The same from the all-fields read.
ColumnRead expectedColumn(std::string_view text, std::size_t column) {
  const auto records = parseCsvText(text);
  if (!records) {
    return {{}, 0, records.error().message};
  }
  ColumnRead read;
  read.records = records->empty() ? 0 : records->size() - 1;
  for (std::size_t row = 1; row < records->size(); ++row) {
    if (column < (*records)[row].size()) {
      read.values.push_back((*records)[row][column]);
    }
  }
  return read;
}

constexpr std::size_t kBlockSizes[] = {1, 2, 3, 7, 16, 63, 64, 65, 1 << 16};

void expectSameAsStateMachine(const std::string& text, std::size_t columns) {
  for (std::size_t column = 0; column <= columns; ++column) {
    const ColumnRead want = expectedColumn(text, column);
    for (const std::size_t blockSize : kBlockSizes) {
      for (const bool toTheEnd : {false, true}) {
        ASSERT_EQ(readColumn(text, column, blockSize, toTheEnd), want)
            << "column " << column << ", block size " << blockSize << ", to the end " << toTheEnd;
      }
    }
  }
}

TEST(RecordPath, ReadsLikeTheStateMachine) {
  const std::string longField(150, 'x');  // spans several 64-byte words
  std::string manyRows = "a,b,c\n";       // more than the path reads ahead at once
  for (int row = 0; row < 150; ++row) {
    manyRows +=
        std::to_string(row) + ",x" + std::to_string(row) + ",y\n" + (row % 7 == 0 ? "\n" : "");
  }
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "a,b,c\n1,2,3\n4,5,6\n"},
      {"CR LF and no final line end", "a,b,c\r\n1,2,3\r\n4,5,6"},
      {"final CR dropped", "a,b,c\n1,2,3\r"},
      {"empty lines", "\n\na,b,c\n\n1,2,3\r\n\r\n\n4,5,6\n\n"},
      {"empty fields", "a,b,c\n,,\n1,,\n,,3\n"},
      {"CR inside fields is data", "a,b,c\n1\r,\r2,3\r\r\n4,5\r5,6\n"},
      {"quoted fields", "a,b,c\n\"1,x\",\"2\"\"y\",\"3\"\n\"\",\"\",\"\"\n"},
      {"quoted line ends", "a,b,c\r\n\"1\r\nx\",\"2\ny\",3\r\n4,\"5\n\n\",\"6\r\"\r\n"},
      {"quoted then CR LF", "a,b,c\n1,2,\"3\"\r\n4,\"5\"\r\n"},
      {"many rows", manyRows},
      {"many rows, then a bare quote", manyRows + "1,2\"x,3\n"},
      {"long fields", "a,b,c\n" + longField + "," + longField + "," + longField + "\n1,2,3\n"},
      {"long quoted field", "a,b,c\n1,\"" + longField + "\n" + longField + "\",3\n"},
      {"bare quote", "a,b,c\n1,2,3\n4,5\"x,6\n"},
      {"bare quote after CR", "a,b,c\n1,\r\",3\n"},
      {"letter after closing quote", "a,b,c\n1,\"2\"x,3\n"},
      {"CR then letter after closing quote", "a,b,c\n1,\"2\"\rx,3\n"},
      {"closing quote at the end", "a,b,c\n1,2,\"3\""},
      {"end inside quotes", "a,b,c\n1,2,\"3\n4\n"},
      {"one field fewer", "a,b,c\n1,2,3\n1,2\n5,6,7\n"},
      {"one field more", "a,b,c\n1,2,3,4\n"},
      {"one field fewer, quoted", "a,b,c\n\"1\",\"2\"\n"},
      {"line of spaces", "a,b,c\n1,2,3\n  \n"},
      {"CR data between quoted records", "a,b,c\n\"1\",2,3\n4\r,\"5\",6\n\"7\",\"8\",9\n"},
      {"quoted header", "\"a\",\"b,x\",c\n1,\"2\",3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSameAsStateMachine(c.text, 3);
  }
}

// The state carried from one 64-byte word of marks to the next, and from a
// block to the next: each structural byte of the dialect placed at every
// offset around the end of the first and second word (and, with the block
// sizes 63 to 65, of a block). The file's header and the `@` are padded with
// x until the byte after the `@` lies at the offset; quoted fields opened
// before the padding run across the word's end.
TEST(RecordPath, StructureAtEveryOffsetAroundAWordsEnd) {
  const char* const records[] = {
      "@,b,c\n1,2,3\n",                 // a comma
      "1,2,@\n4,5,6\n",                 // a line feed
      "1,2,@\r\n4,5,6\r\n",             // CR LF
      "1,2,@\rx\n4,5,6\n",              // CR data
      "1,2,@\"x\n",                     // a bare quote
      "1,2@,x\"y\"\n",                  // quotes from the second byte of a field
      "1,@,\"3\"\n4,5,6\n",             // a quote opening a field
      "1,\"@\",3\n4,5,6\n",             // a closing quote
      "1,2,\"@\"\n4,5,6\n",             // a closing quote, then LF
      "1,2,\"@\"\r\n4,5,6\n",           // a closing quote, then CR LF
      "1,\"@\"\"\",3\n4,\"\"\"\",6\n",  // a doubled quote
      "1,\"@,\",3\n4,5,6\n",            // a comma in quotes
      "1,\"@\n\",3\n4,5,6\n",           // a line feed in quotes
      "1,\"@\r\n\",3\n4,5,6\n",         // CR LF in quotes
      "1,\"@\"x,3\n4,5,6\n",            // a letter after a closing quote
      "1,2,\"@\n",                      // the end inside quotes
  };
  const std::size_t offsets[] = {56, 57, 58, 59, 60, 61, 62,  63,  64,  65,  66,
                                 67, 68, 69, 70, 71, 72, 126, 127, 128, 129, 130};
  for (const char* record : records) {
    const std::string_view pattern = record;
    const std::size_t at = pattern.find('@');
    for (const std::size_t offset : offsets) {
      const std::string header = "a,b,c\n";
      const std::size_t padding = offset - header.size() - at;
      const std::string text = header + std::string(pattern.substr(0, at)) +
                               std::string(padding, 'x') + std::string(pattern.substr(at + 1));
      SCOPED_TRACE(testing::PrintToString(text));
      expectSameAsStateMachine(text, 3);
    }
  }
}

// Records of forty short fields after a first one of 0 to 2 bytes, so that
// the fields start at every offset of the first three words, commas lie in
// the words after each, and the field sought is found among the commas of
// the record's first two words or, past more of them, far into it.
TEST(RecordPath, FieldsOfAWideRecordAtEveryOffset) {
  constexpr std::size_t kFields = 41;
  std::string header = "h";
  std::string rest;
  for (std::size_t field = 1; field < kFields; ++field) {
    header += ",h";
    rest += field % 2 == 0 ? ",ab" : ",c";
  }
  for (std::size_t width = 0; width <= 2; ++width) {
    const std::string text = header + "\n" + std::string(width, 'x') + rest + "\n" +
                             std::string(width, 'y') + rest + "\n";
    SCOPED_TRACE(width);
    expectSameAsStateMachine(text, kFields);
  }
}

// Seeded random files of three columns: quoted and unquoted fields holding
// commas, quotes, CRs and LFs, some longer than a 64-byte word, empty lines,
// CR LF, rows of other lengths, and now and then one byte changed.
std::string randomCsv(std::mt19937& random) {
  auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
  std::string text = "h1,h2,h3\n";
  for (int row = 1 + static_cast<int>(random() % 12); row > 0; --row) {
    const int fields = random() % 20 == 0 ? 2 + static_cast<int>(random() % 3) : 3;
    for (int field = 0; field < fields; ++field) {
      text += field > 0 ? "," : "";
      const int length = static_cast<int>(random() % 10 == 0 ? random() % 150 : random() % 9);
      if (random() % 2 == 0) {
        for (int i = 0; i < length; ++i) {
          text += pick("ab  x\r");
        }
      } else {
        text += '"';
        for (int i = 0; i < length; ++i) {
          const char c = pick("ab,\"\n\r x");
          text += c == '"' ? "\"\"" : std::string(1, c);
        }
        text += '"';
      }
    }
    text += random() % 3 == 0 ? "\r\n" : "\n";
    if (random() % 8 == 0) {
      text += "\n";
    }
  }
  if (random() % 4 == 0) {
    text.pop_back();
  }
  if (random() % 5 == 0) {
    text[random() % text.size()] = pick(",\"\n\rz");
  }
  return text;
}

TEST(RecordPath, RandomFilesReadLikeTheStateMachine) {
  std::mt19937 random(2024);
  for (int i = 0; i < 600; ++i) {
    const std::string text = randomCsv(random);
    SCOPED_TRACE(testing::PrintToString(text));
    expectSameAsStateMachine(text, 3);
  }
}

}  // namespace
}  // namespace csvshare
