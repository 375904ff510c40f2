#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compare/column_values.h"
#include "compare/occurrence_table.h"
#include "compare/occurrence_table_impl.h"
#include "compare/ranking.h"
#include "compare/share_format.h"
#include "platform/memory.h"

namespace csvshare {
namespace {

TEST(ShareFormat, RoundsTheExactBinaryValueHalfToEven) {
  struct Case {
    std::int64_t files, processed;
    const char* want;
  };
  const Case cases[] = {
      {1, 1, "1.00"},      {1, 2, "0.50"},     {2, 3, "0.67"},   {1, 8, "0.12"},
      {3, 8, "0.38"},      {5, 8, "0.62"},     {7, 8, "0.88"},   {1, 200, "0.01"},
      {3, 200, "0.01"},    {199, 200, "0.99"}, {1, 201, "0.00"}, {1, 1000, "0.00"},
      {999, 1000, "1.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatShare(c.files, c.processed), c.want) << c.files << "/" << c.processed;
  }
}

using Counts = std::vector<std::pair<std::string, std::int64_t>>;

Counts countsOf(const OccurrenceTable& table) {
  Counts counts;
  for (const auto& o : table.occurrences()) {
    counts.emplace_back(std::string(o.value), o.files);
  }
  std::sort(counts.begin(), counts.end());
  return counts;
}

// Feeds one file's text through the column reader; returns its verdict.
Result<void> addFile(OccurrenceTable& table, std::string_view column, std::string_view text,
                     std::size_t blockSize = 5) {
  table.beginFile();
  ColumnValues values(column, table);
  for (std::size_t at = 0; at < text.size(); at += blockSize) {
    values.parser().feed(text.substr(at, blockSize));
  }
  Result<void> verdict = values.parser().finish();
  if (verdict) {
    verdict = values.checkHeader();
  }
  if (verdict) {
    table.keepFile();
  } else {
    table.discardFile();
  }
  return verdict;
}

TEST(ColumnValues, CountsEachValueOncePerFileFromTheLeftmostMatchingColumn) {
  OccurrenceTable table;
  ASSERT_TRUE(addFile(table, "Path", "Id,Path,Path\n1,a,x\n2,a,y\n3,\"b\",z\n4,,w\n"));
  ASSERT_TRUE(addFile(table, "Path", "Path\nb\n\"a\"\n"));
  EXPECT_EQ(countsOf(table), (Counts{{"", 1}, {"a", 2}, {"b", 2}}));
}

TEST(ColumnValues, EmptyColumnNameMatchesTheFirstEmptyHeaderField) {
  OccurrenceTable table;
  ASSERT_TRUE(addFile(table, "", "a,\n1,v\n"));
  EXPECT_EQ(countsOf(table), (Counts{{"v", 1}}));
}

TEST(ColumnValues, RejectedFilesLeaveNoTrace) {
  OccurrenceTable table;
  ASSERT_TRUE(addFile(table, "Path", "Path\nkept\n"));
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "CSV file is empty"},
      {"only empty lines", "\n\r\n", "CSV file is empty"},
      {"no such column", "path, Path\nkept,new\n", "The header Path was not found in the CSV file"},
      {"mark before the name", "\xEF\xBB\xBFPath\nkept\n",
       "The header Path was not found in the CSV file"},
      {"format error after values", "Path\nkept\nnew\n\"bad\n",
       "parse error on line 4, column 6: extraneous or missing \" in quoted-field"},
      {"field count after values", "Path,x\nkept,1\nnew,2\nnew\n",
       "record on line 4: wrong number of fields"},
      // Without the column, the file is still read to its end: its first
      // error decides the log line.
      {"no such column, then a format error", "path\nkept\n\"bad\n",
       "parse error on line 3, column 6: extraneous or missing \" in quoted-field"},
      {"no such column, then a field count error", "path,x\nkept,1\nnew\n",
       "record on line 3: wrong number of fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verdict = addFile(table, "Path", c.text);
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().message, c.error);
    EXPECT_EQ(countsOf(table), (Counts{{"kept", 1}}));
  }
}

// The comparison restarts one reader for every file: nothing of a file,
// however it ended, may reach the next one.
TEST(ColumnValues, RestartedReaderReadsTheNextFileAsNew) {
  const std::string quoted = "Path,n\n\"a\",1\n\"b,\"\"c\"\"\",2\n";
  const std::string plain = "x,Path\n1,b\n2,c\n";
  struct Case {
    const char* name;
    std::string first;  // read before `plain`, whatever its verdict
    Counts counted;     // by the end
  };
  const Counts plainOnly = {{"b", 1}, {"c", 1}};
  const Case cases[] = {
      {"a kept file with quotes", quoted, {{"a", 1}, {"b", 1}, {"b,\"c\"", 1}, {"c", 1}}},
      {"ends inside quotes", "Path\n\"open", plainOnly},
      {"bare quote", "Path\nx\"y\n", plainOnly},
      {"field count", "Path,n\na,1\nb\n", plainOnly},
      {"no such column", "Id\n1\n", plainOnly},
      {"header only, ended by CR", "Path\r", plainOnly},
      {"empty", "", plainOnly},
  };
  for (const std::size_t blockSize : {std::size_t{3}, std::size_t{1} << 16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(blockSize));
      OccurrenceTable table;
      ColumnValues values("Path", table);
      auto read = [&](std::string_view text) {
        table.beginFile();
        values.restart();
        for (std::size_t at = 0; at < text.size(); at += blockSize) {
          values.parser().feed(text.substr(at, blockSize));
        }
        Result<void> verdict = values.parser().finish();
        if (verdict) {
          verdict = values.checkHeader();
        }
        verdict ? table.keepFile() : table.discardFile();
        return verdict;
      };
      (void)read(c.first);
      ASSERT_TRUE(read(plain));
      const auto bad = read("Path\nok\n\"x\"y\n");
      ASSERT_FALSE(bad);
      EXPECT_EQ(bad.error().message,
                "parse error on line 3, column 3: extraneous or missing \" in quoted-field");
      EXPECT_EQ(countsOf(table), c.counted);
    }
  }
}

std::string quotedField(std::string_view value) {
  std::string field = "\"";
  for (const char byte : value) {
    field += byte == '"' ? std::string("\"\"") : std::string(1, byte);
  }
  return field + "\"";
}

// A value that runs over many read blocks is assembled, and a long new one
// is kept where it was assembled: in every form (bare, quoted, with doubled
// quotes and line ends) it is the same value as the bytes say, a file left
// out after adding one leaves no trace, and the reader goes on with values
// of any size after it.
TEST(ColumnValues, LongValuesOverManyBlocksCountAsAnyOther) {
  std::string plain;
  for (int i = 0; plain.size() < 5'000'000; ++i) {
    plain += "part" + std::to_string(i) + "/";
  }
  const std::string tricky = "a,\"b\"\n" + std::string(1'500'000, 'y') + "\"\nz";
  for (const std::size_t blockSize : {std::size_t{4096}, std::size_t{1} << 16}) {
    SCOPED_TRACE("block size " + std::to_string(blockSize));
    OccurrenceTable table;
    ASSERT_TRUE(addFile(table, "Path", "Path,n\n" + plain + ",1\nshort,2\n", blockSize));
    ASSERT_TRUE(addFile(table, "Path",
                        "n,Path\n1," + quotedField(plain) + "\n2," + quotedField(tricky) +
                            "\n3,short\n4," + quotedField(plain) + "\n",
                        blockSize));
    ASSERT_FALSE(addFile(table, "Path",
                         "Path\n" + std::string(2'000'000, 'z') + "\n" + plain + "x\n\"bad\n",
                         blockSize));
    ASSERT_TRUE(addFile(table, "Path", "Path\n" + quotedField(tricky) + "\nshort\n", blockSize));
    const Counts want = {{tricky, 2}, {plain, 2}, {"short", 3}};
    EXPECT_TRUE(countsOf(table) == want);  // a failure would print megabytes
  }
}

TEST(ColumnValues, HeaderOnlyFileCountsButAddsNoValue) {
  OccurrenceTable table;
  ASSERT_TRUE(addFile(table, "Path", "Path\n"));
  EXPECT_TRUE(countsOf(table).empty());
}

TEST(OccurrenceTable, KeepsValuesOfAnySize) {
  OccurrenceTable table;
  const std::string big(3 << 20, 'x');
  table.beginFile();
  for (int i = 0; i < 20000; ++i) {
    table.add("value " + std::to_string(i));
  }
  table.add(big);
  table.add("");
  table.keepFile();
  const auto counts = countsOf(table);
  ASSERT_EQ(counts.size(), 20002u);
  EXPECT_EQ(counts.front(), (std::pair<std::string, std::int64_t>{"", 1}));
  EXPECT_TRUE(
      std::any_of(counts.begin(), counts.end(), [&](const auto& c) { return c.first == big; }));
}

// A long drafted value is taken over, not copied, and the draft is left
// empty for the next value.
TEST(ValueStore, TakesALongDraftOverAndLeavesTheDraftEmpty) {
  ValueStore store;
  ValueDraft draft;
  const std::string longValue(1 << 20, 'l');
  draft.append(longValue.data(), longValue.data() + longValue.size());
  const ValueStore::Ref ref = store.store(draft);
  EXPECT_TRUE(draft.view().empty());
  const std::string next = "ab";
  draft.append(next.data(), next.data() + next.size());
  EXPECT_EQ(draft.view(), next);
  EXPECT_EQ(store.at(ref), longValue);
}

// A short value's size takes one byte and a long one's eight: records of
// both forms, side by side, around the bound and where a record fills its
// units exactly, read back whole through the record and through the size
// alone (as the ranking and the prefetch of a value's end find its bytes).
TEST(ValueStore, ReadsEveryRecordFormBackFromItsRefAndFromItsSize) {
  struct Case {
    std::size_t size;
    bool drafted;
  };
  const Case cases[] = {
      {0, false},      {1, false},   {7, false},   {15, false},      {254, false},
      {255, false},    {256, false}, {263, false}, {3, true},        {1000, true},
      {1 << 20, true}, {254, false}, {0, false},   {1 << 20, false},
  };
  ValueStore store;
  // In memory that held other bytes (as an outgrown table's does), so that
  // a byte of a header left unwritten shows.
  constexpr std::size_t kAdoptedBytes = std::size_t{4} << 20;
  char* adopted = static_cast<char*>(allocateTableMemory(kAdoptedBytes));
  ASSERT_NE(adopted, nullptr);
  std::memset(adopted, 0xff, kAdoptedBytes);
  store.adopt(adopted, kAdoptedBytes, 0);
  std::vector<std::pair<ValueStore::Ref, std::string>> stored;
  char fill = 'a';
  for (const Case& c : cases) {
    std::string value(c.size, fill++);
    if (!value.empty()) {
      value.back() = '$';
    }
    ValueDraft draft;
    draft.append(value.data(), value.data() + value.size());
    stored.emplace_back(c.drafted ? store.store(draft) : store.store(value), value);
  }
  for (const auto& [ref, value] : stored) {
    const std::string_view held = store.at(ref);
    EXPECT_TRUE(held == value) << value.size();
    EXPECT_EQ(store.bytesAt(ref, value.size()), held.data()) << value.size();
  }
}

// Values that run over read blocks are assembled in a draft; a short one is
// copied, so the draft's memory serves the next value instead of each value
// keeping memory of its own (more values than the store has blocks).
TEST(ValueStore, CopiesShortAssembledValues) {
  std::string text = "Path\n";
  constexpr int kValues = 20000;
  for (int i = 0; i < kValues; ++i) {
    text += "value-" + std::to_string(i) + "\n";
  }
  OccurrenceTable table;
  ASSERT_TRUE(addFile(table, "Path", text, 5));
  EXPECT_EQ(countsOf(table).size(), static_cast<std::size_t>(kValues));
}

// The store keeps values in the memory of the tables the table outgrew,
// as much as the values to come seem to need: every value stays whole
// through the growths and once the memory that no value took has been
// given back, as the ranking reads them, also when later values are longer
// than the store expected.
TEST(OccurrenceTable, ValuesInTheMemoryOfOutgrownTablesStayWhole) {
  std::size_t (*const lengthsOf[])(int) = {
      [](int i) { return static_cast<std::size_t>(i % 70); },
      [](int i) { return static_cast<std::size_t>(i / 1000); },
  };
  for (const auto lengthOf : lengthsOf) {
    SCOPED_TRACE(lengthOf(199999));
    auto valueOf = [&](int i) { return std::string(lengthOf(i), 'v') + std::to_string(i); };
    constexpr int kValues = 200000;  // past three tables in memory of their own
    // Larger than a block of the store, and stored once the store has
    // adopted memory: it needs memory of its own.
    const std::string large(3 << 20, 'w');
    OccurrenceTable table;
    for (int file = 0; file < 2; ++file) {
      table.beginFile();
      for (int i = file; i < kValues; i += 1 + file) {
        table.add(valueOf(i));
      }
      table.add(large);
      table.keepFile();
    }
    const ResultTable ranked = rankValues(table, 2);
    ASSERT_EQ(ranked.size(), static_cast<std::size_t>(kValues) + 1);
    std::set<std::string> seen;
    for (std::size_t row = 0; row < ranked.size(); ++row) {
      const std::string value(ranked[row][1]);
      if (value.front() == 'w') {
        EXPECT_EQ(value, large);
        continue;
      }
      const int i = std::stoi(value.substr(value.find_first_not_of('v')));
      ASSERT_EQ(value, valueOf(i));
      ASSERT_EQ(ranked[row][0], i % 2 == 1 ? "1.00" : "0.50") << value;
      seen.insert(value);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kValues));
  }
}

// A discarded file must leave no trace even when the table grew while it
// was read, out of its first memory too, with values of several sizes.
TEST(OccurrenceTable, DiscardedFileLeavesNoTraceAfterGrowth) {
  auto valueOf = [](int i) {
    return std::string(static_cast<std::size_t>(i % 3 == 0   ? 5
                                                : i % 3 == 1 ? 50
                                                             : 90),
                       'v') +
           std::to_string(i);
  };
  OccurrenceTable table;
  table.beginFile();
  for (int i = 0; i < 100; ++i) {
    table.add(valueOf(i));
  }
  table.keepFile();
  const Counts before = countsOf(table);
  table.beginFile();
  for (int i = 0; i < 120000; ++i) {
    table.add(valueOf(i % 2 == 0 ? i : i % 100));
  }
  table.discardFile();
  EXPECT_EQ(countsOf(table), before);

  table.beginFile();
  table.add(valueOf(7));
  table.add(valueOf(7));
  table.keepFile();
  const auto counts = countsOf(table);
  EXPECT_EQ(std::count_if(counts.begin(), counts.end(),
                          [&](const auto& c) { return c.first == valueOf(7) && c.second == 2; }),
            1);
}

// The values of the ranked rows, in their order.
std::vector<std::string> rankedValues(const ResultTable& ranked) {
  std::vector<std::string> values;
  for (const ResultRow& row : ranked) {
    values.emplace_back(row[1]);
  }
  return values;
}

// The ranking of one file that holds `values`, added last first: the store
// then holds them in the reverse of their order.
template <class Values>
std::vector<std::string> rankedFromOneFile(const Values& values) {
  OccurrenceTable table;
  table.beginFile();
  for (auto value = values.rbegin(); value != values.rend(); ++value) {
    table.add(*value);
  }
  table.keepFile();
  return rankedValues(rankValues(table, 1));
}

// Groups long enough to be sorted in passes, of values that share long
// prefixes, are prefixes of one another, or differ in zero bytes or bytes
// above 0x7F: highest share first, then the bytes, unsigned, shorter first.
TEST(RankValues, HighestShareFirstThenValueBytes) {
  const std::string prefix = "/var/lib/containers/storage/overlay/";
  std::set<std::string> distinct = {"",     std::string(1, '\0'), "\x7f",         "\x80", "\xff",
                                    prefix, prefix + '\0',        prefix + "\xff"};
  for (int i = 0; i < 300; ++i) {
    distinct.insert(prefix + std::to_string(i * 7919 % 1000));
    distinct.insert(prefix + std::to_string(i) +
                    std::string(static_cast<std::size_t>(i % 3), '\0'));
    distinct.insert(prefix + prefix + std::string(static_cast<std::size_t>(i % 40), 'x'));
  }
  const std::vector<std::string> values(distinct.begin(), distinct.end());
  // Value k is in the first file, in the second when k is even, in the
  // third when k is a multiple of three.
  OccurrenceTable table;
  std::vector<std::pair<std::int64_t, std::string>> want;
  for (std::size_t k = 0; k < values.size(); ++k) {
    want.emplace_back(-(1 + (k % 2 == 0) + (k % 3 == 0)), values[k]);
  }
  for (std::size_t file = 1; file <= 3; ++file) {
    table.beginFile();
    for (std::size_t k = values.size(); k-- > 0;) {
      if (k % file == 0 || file == 1) {
        table.add(values[k]);
      }
    }
    table.keepFile();
  }
  std::sort(want.begin(), want.end());
  const ResultTable ranked = rankValues(table, 3);
  ASSERT_EQ(ranked.size(), want.size());
  for (std::size_t row = 0; row < want.size(); ++row) {
    EXPECT_EQ(ranked[row][0], formatShare(-want[row].first, 3)) << "row " << row;
    EXPECT_EQ(ranked[row][1], want[row].second) << "row " << row;
  }
}

// Groups above the short-run sort, their values the same but at one byte:
// for each position in the first three 16-byte keys (the high and the low
// half of each), values apart there by bytes around 0x00, 0x7F, 0x80 and
// 0xFF, or ending just before, at or after it; and a pair apart only in the
// next key.
TEST(RankValues, GroupsApartAtEveryByteOfTheirFirstKeys) {
  const std::string base(70, 'm');
  const char bytes[] = {'\0', '\x01', 'l', 'm', 'n', '\x7f', '\x80', '\xfe', '\xff'};
  for (std::size_t at = 0; at < 48; ++at) {
    std::set<std::string> distinct;
    for (const char byte : bytes) {
      for (const std::size_t size : {at + 1, at + 2, base.size()}) {
        std::string value = base.substr(0, size);
        value[at] = byte;
        distinct.insert(value);
      }
    }
    distinct.insert(base.substr(0, at));
    for (const char later : {'z', 'a'}) {
      std::string value = base;
      value[at] = '\x02';
      value[at + 16] = later;
      distinct.insert(value);
    }
    ASSERT_EQ(rankedFromOneFile(distinct),
              std::vector<std::string>(distinct.begin(), distinct.end()))
        << "apart at " << at;
  }
}

// Groups whose values share their first sixteen bytes, but for one that
// sorts before them there and after them past it: wherever the table's
// order puts that one, it must not be passed on unsorted with the rest. One
// group per count, so that its place differs from group to group.
TEST(RankValues, OneValueApartFromAGroupUnderACommonPrefix) {
  constexpr int kGroups = 64, kShared = 13;
  std::vector<std::vector<std::string>> groups(kGroups);
  for (int g = 0; g < kGroups; ++g) {
    const std::string prefix = "group " + std::to_string(100 + g) + " common/";
    for (int i = 0; i < kShared; ++i) {
      groups[g].push_back(prefix + "member " + std::to_string(10 + i));
    }
    groups[g].push_back(prefix.substr(0, 15) + "." + "zz the odd one");
  }
  OccurrenceTable table;
  for (int file = 0; file < kGroups; ++file) {
    table.beginFile();
    for (int g = file; g < kGroups; ++g) {  // group g is in g + 1 files
      for (const std::string& value : groups[g]) {
        table.add(value);
      }
    }
    table.keepFile();
  }
  const ResultTable ranked = rankValues(table, kGroups);
  std::size_t row = 0;
  for (int g = kGroups; g-- > 0;) {
    std::sort(groups[g].begin(), groups[g].end());
    for (const std::string& value : groups[g]) {
      ASSERT_LT(row, ranked.size());
      ASSERT_EQ(ranked[row++][1], value) << "group " << g;
    }
  }
}

// Values of few byte kinds (zero, 0x7F, 0x80, 0xFF, a letter) under shared
// prefixes of every length up to three keys, so that runs split at every
// byte, pass whole keys on, end within a key and get short at every depth.
TEST(RankValues, ManyValuesOfFewBytesInByteOrder) {
  const std::string bytes = {'\0', '\x7f', '\x80', '\xff', 'a'};
  std::mt19937 random(2026);
  std::set<std::string> distinct;
  while (distinct.size() < 20000) {
    std::string value(random() % 50, 'p');  // a shared prefix
    for (std::size_t extra = random() % 8; extra > 0; --extra) {
      value += bytes[random() % bytes.size()];
    }
    distinct.insert(value);
  }
  OccurrenceTable table;
  table.beginFile();
  for (const std::string& value : distinct) {
    table.add(value);
  }
  table.keepFile();
  const ResultTable ranked = rankValues(table, 1);
  ASSERT_EQ(ranked.size(), distinct.size());
  std::size_t row = 0;
  for (const std::string& value : distinct) {
    ASSERT_EQ(ranked[row++][1], value) << "row " << row;
  }
}

// Two groups of thousands of values apart first at one place, by two bytes
// of any kind (put in order one byte at a time), then by two of few kinds
// (two at a time, after the first group's pairs were tallied and given up),
// at places that end a key's first and second eight bytes and its last
// byte, some values ending there: each group in the bytes' order.
TEST(RankValues, LongRunsApartByManyThenFewKindsOfBytes) {
  const std::string fewKinds = {'\0', '\x01', '7', '\x7f', '\x80', '\xff'};
  std::string anyKind;
  for (int byte = 0; byte < 256; ++byte) {
    anyKind += static_cast<char>(byte);
  }
  std::mt19937 random(16);
  for (const std::size_t at : {0, 7, 15, 22, 23, 30}) {
    auto valuesOf = [&](const std::string& kinds, const std::set<std::string>& besides) {
      std::set<std::string> values;
      while (values.size() < 6000) {
        std::string value(at, 'p');
        for (std::size_t extra = 1 + random() % 6; extra > 0; --extra) {
          value += kinds[random() % kinds.size()];
        }
        if (!besides.contains(value)) {
          values.insert(value);
        }
      }
      return values;
    };
    const std::set<std::string> few = valuesOf(fewKinds, {});
    const std::set<std::string> many = valuesOf(anyKind, few);
    OccurrenceTable table;
    for (const bool withFew : {true, false}) {  // many in two files, few in one
      table.beginFile();
      for (const std::string& value : many) {
        table.add(value);
      }
      for (const std::string& value : few) {
        if (withFew) {
          table.add(value);
        }
      }
      table.keepFile();
    }
    std::vector<std::string> want(many.begin(), many.end());
    want.insert(want.end(), few.begin(), few.end());
    ASSERT_EQ(rankedValues(rankValues(table, 2)), want) << "apart at " << at;
  }
}

// Twenty-five values that share their key and differ only in how many zero
// bytes they end with, in the first key and in the second: too many for
// the short-run sort, stored longest first, told apart by their sizes.
TEST(RankValues, ValuesApartOnlyByHowManyZeroBytesTheyEndWith) {
  for (const std::size_t depth : {0, 24}) {
    std::vector<std::string> values;
    for (std::size_t zeros = 0; zeros <= 24; ++zeros) {
      values.push_back(std::string(depth, 'p') + std::string(zeros, '\0'));
    }
    ASSERT_EQ(rankedFromOneFile(values), values) << "at depth " << depth;
  }
}

// Ranks `count` values of `size` bytes from two files, every `inBothEvery`th
// in both, against what the ranking must give: those in both first, each
// group in byte order. The values lie in the store in the order they came.
void expectTwoGroupsRanked(std::size_t count, std::size_t size, std::size_t inBothEvery) {
  std::set<std::string> inBoth, inOne;
  OccurrenceTable table;
  table.beginFile();
  for (std::size_t i = 0; i < count; ++i) {
    std::string value = std::to_string(i) + '.';
    value.resize(size, 'x');
    (i % inBothEvery == 0 ? inBoth : inOne).insert(value);
    table.add(value);
  }
  table.keepFile();
  table.beginFile();
  for (const std::string& value : inBoth) {
    table.add(value);
  }
  table.keepFile();
  std::vector<std::string> want(inBoth.begin(), inBoth.end());
  want.insert(want.end(), inOne.begin(), inOne.end());
  ASSERT_EQ(rankedValues(rankValues(table, 2)), want)
      << count << " values of " << size << " bytes, every " << inBothEvery << "th in both";
}

// Two groups of every size up to 100, their values spaced in the store so
// that reading the places back from a bitmap pays for some and not for
// others, with the highest place at every bit of the bitmap's last word:
// no value lost, none left marked for the next group.
TEST(RankValues, GroupsOfEverySizeAndSpacingInTheStore) {
  for (const std::size_t spacing : {1, 2, 29, 30, 31, 32, 33}) {
    for (std::size_t size = 1; size <= 100; ++size) {
      expectTwoGroupsRanked(size, 8 * spacing, 3);
    }
  }
}

// A large group spread thinly over a store of several blocks: too sparse for
// the bitmap, so its places are sorted a byte at a time, down through the
// buckets of several bytes.
TEST(RankValues, LargeGroupSpreadThinOverTheStore) {
  expectTwoGroupsRanked(40000, 100, 40);
}

// The ranked rows lie in memory of the ranking; rows added afterwards join
// them, whether there were none or some.
TEST(RankValues, RankedTableTakesFurtherRows) {
  for (const std::vector<std::string>& values : {std::vector<std::string>{}, {"b", "a", "c"}}) {
    OccurrenceTable table;
    table.beginFile();
    for (const std::string& value : values) {
      table.add(value);
    }
    table.keepFile();
    ResultTable ranked = rankValues(table, 1);
    std::vector<std::string> want(values);
    std::sort(want.begin(), want.end());
    ASSERT_EQ(rankedValues(ranked), want);
    ranked.push_back({"0.50", "added"});
    want.push_back("added");
    EXPECT_EQ(rankedValues(ranked), want);
    EXPECT_EQ(ranked[0][0], values.empty() ? "0.50" : "1.00");
  }
}

// Every value gets the same hash, so every lookup runs past the other values
// and only their sizes and bytes tell them apart.
class CollidingTable : public OccurrenceTable {
 public:
  void add(std::string_view value) { addHashedBy<CollidingHash>(std::span(&value, 1)); }

 private:
  struct CollidingHash {
    std::uint64_t operator()(std::string_view) const { return 0x5eed; }
  };
};

TEST(OccurrenceTable, CollidingValuesStayApart) {
  const std::string inlined(40, 'p');  // the most a slot holds in itself
  // A run of x and every value one byte apart from it.
  auto apartAt = [](std::size_t size) {
    std::vector<std::string> values{std::string(size, 'x')};
    for (std::size_t at = 0; at < size; ++at) {
      values.emplace_back(size, 'x');
      values.back()[at] = 'y';
    }
    return values;
  };
  auto many = [] {
    std::vector<std::string> values;
    for (int i = 0; i < 1000; ++i) {
      values.push_back(std::to_string(i));
    }
    return values;
  };
  struct Case {
    const char* name;
    std::vector<std::string> values;
  };
  auto everySizeApart = [&] {
    std::vector<std::string> values;
    for (std::size_t size = 0; size <= 40; ++size) {
      const std::vector<std::string> apart = apartAt(size);
      values.insert(values.end(), apart.begin(), apart.end());
    }
    return values;
  };
  const Case cases[] = {
      {"short, apart in the first byte", {"ab", "bb", "b", ""}},
      {"every size to 40, one byte apart anywhere", everySizeApart()},
      {"short, the same bytes but for a zero byte", {"ab", std::string("ab\0", 3)}},
      {"inline, one byte apart anywhere", apartAt(inlined.size())},
      {"long, one byte apart anywhere", apartAt(60)},
      {"longer than a waiting lookup, one byte apart anywhere", apartAt(100)},
      {"apart only past the inline part", {inlined + "a", inlined + "b", inlined + "ab"}},
      {"inline and one byte longer", {inlined, inlined + "p"}},
      {"many, through growth", many()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollidingTable table;
    table.beginFile();
    for (int round = 0; round < 2; ++round) {
      for (const std::string& value : c.values) {
        table.add(value);
      }
    }
    table.keepFile();
    table.beginFile();
    for (const std::string& value : c.values) {
      table.add(value);
    }
    table.keepFile();
    Counts want;
    for (const std::string& value : c.values) {
      want.emplace_back(value, 2);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(countsOf(table), want);
  }
}

// Keeps a file of `kept`, then reads a file of `discarded` and takes it
// back: the counts must be those of the first file alone.
template <class Table>
void expectDiscardedFileLeavesNoTrace(const std::vector<std::string>& kept,
                                      const std::vector<std::string>& discarded) {
  Table table;
  table.beginFile();
  for (const std::string& value : kept) {
    table.add(value);
  }
  table.keepFile();
  const Counts before = countsOf(table);
  table.beginFile();
  for (const std::string& value : discarded) {
    table.add(value);
  }
  table.discardFile();
  EXPECT_EQ(countsOf(table), before);
}

std::vector<std::string> numbered(std::string_view prefix, int count) {
  std::vector<std::string> values;
  for (int i = 0; i < count; ++i) {
    values.push_back(std::string(prefix) + std::to_string(i));
  }
  return values;
}

// A file that raised few values is taken back by its list of them, which
// must survive the table's growth; one that raised many, by a look at every
// slot, the first included (where colliding values wrap around to).
TEST(OccurrenceTable, DiscardedFileLeavesNoTraceListedOrNot) {
  {
    SCOPED_TRACE("few values, the last of them making the table grow");
    std::vector<std::string> discarded = numbered("k", 10);
    const std::vector<std::string> fresh = numbered("n", 10);
    discarded.insert(discarded.end(), fresh.begin(), fresh.end());
    expectDiscardedFileLeavesNoTrace<OccurrenceTable>(numbered("k", 767), discarded);
  }
  {
    SCOPED_TRACE("many colliding values, around the end of the table");
    std::vector<std::string> discarded = numbered("", 1000);
    discarded.push_back("kept");
    expectDiscardedFileLeavesNoTrace<CollidingTable>({"kept"}, discarded);
  }
}

// A value that a file meets first past its own slot trades places with the
// value there, unless the file met that one already: a file taken back
// after such trades leaves the counts of the files kept, however the values
// lie. All values here share one slot of their own.
TEST(OccurrenceTable, ValuesTradingSlotsKeepTheirCountsThroughKeptAndDiscardedFiles) {
  CollidingTable table;
  auto file = [&](std::initializer_list<const char*> values, bool keep) {
    table.beginFile();
    for (const char* value : values) {
      table.add(value);
    }
    keep ? table.keepFile() : table.discardFile();
  };
  file({"a", "b", "c"}, true);
  file({"c", "b", "new"}, true);  // c trades with a; b stays behind c
  const Counts kept = countsOf(table);
  EXPECT_EQ(kept, (Counts{{"a", 1}, {"b", 2}, {"c", 2}, {"new", 1}}));
  file({"a", "new", "d", "b"}, false);  // a trades with c, and the rest stay
  EXPECT_EQ(countsOf(table), kept);
  file({"b", "a", "d", "c"}, true);
  EXPECT_EQ(countsOf(table), (Counts{{"a", 2}, {"b", 3}, {"c", 3}, {"d", 1}, {"new", 1}}));
}

}  // namespace
}  // namespace csvshare
