/*
 * Checks that renderTemplate writes a page to a RecordingSink from a template that parseTemplate
 * and then analyseTemplate have both accepted. Each value must be escaped for where it lands, come
 * out in page order and go out in writes of kRenderBufferSize bytes. The cases cover row loops
 * with first, after and every blocks, the table figures, empty tables, invalid UTF-8 and values
 * larger than the buffer, each checked byte for byte. Failure cases set the sink's failFromCall
 * and check that the first failed write ends rendering and its error is returned, and that an
 * unanalysed template is refused before any write.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "html/template.h"
#include "tests/text/recording_sink.h"

namespace csvshare::html {
namespace {

using namespace std::string_literals;

// Page shared by several tests: a row loop whose cells {{0}} and {{1}} take a row's first and
// second fields, and an inverted {{^rows}} block written only when there are no rows.
const std::string kPage =
    "<meta charset=\"utf-8\"><table>{{#rows}}<tr><td>{{0}}</td><td>{{1}}</td></tr>{{/rows}}"
    "{{^rows}}<tr><td>Nothing to show</td></tr>{{/rows}}</table>";

using testing::RecordingSink;

// A failed step is a failure of the test, and the template comes back
// unanalysed, which rendering refuses.
Template analysed(const std::string& text) {
  auto tmpl = parseTemplate("t.html", text);
  if (!tmpl) {
    ADD_FAILURE() << tmpl.error().message;
    return {};
  }
  // analyseTemplate works on *tmpl itself, so the same object is the one returned; a parsed
  // template that skipped this call is refused, as the last test shows.
  if (auto checked = analyseTemplate(*tmpl); !checked) {
    ADD_FAILURE() << checked.error().message;
  }
  return std::move(*tmpl);
}

// Rows with the texts they view.
struct OwnedRows {
  // A deque, because emplace_back on a deque leaves earlier elements in place, so the views held
  // by rows stay valid as more texts are added.
  std::deque<std::string> texts;
  std::vector<Row> rows;
};

OwnedRows manyRows(std::size_t count) {
  OwnedRows owned;
  for (std::size_t i = 0; i < count; ++i) {
    // Every share is 0.50 and every value holds angle brackets, so each row checks escaping: i = 3
    // gives "value <3>", rendered as value &lt;3&gt;.
    owned.rows.push_back({"0.50", owned.texts.emplace_back("value <" + std::to_string(i) + ">")});
  }
  return owned;
}

// With no rows, only the {{^rows}} block is written.
TEST(RenderTemplate, EmptyTableRendersTheEmptyTest) {
  RecordingSink sink;
  ASSERT_TRUE(renderTemplate(analysed(kPage), {}, sink));
  EXPECT_EQ(sink.bytes(),
            "<meta charset=\"utf-8\"><table><tr><td>Nothing to show</td></tr></table>");
}

// The figures of a table: rows, rows at 1.00, the lowest share and the rows
// at it, in any order of the rows.
struct Figures {
  std::string name;
  std::vector<Row> rows;
  std::string page;
};

// Each page is rowCount, fullCount, lowestShare and lowestCount, separated by spaces; with no rows
// lowestShare is empty, hence the two spaces. In the unordered case 0.10 is first met at b, then
// again at e after higher shares, so it counts 2, and only c is at 1.00.
const std::vector<Figures> kFigures = {
    {"no rows"s, {}, "0 0  0"s},
    {"one row in every file"s, {{"1.00", "a"}}, "1 1 1.00 1"s},
    {"ranked"s,
     {{"1.00", "a"}, {"1.00", "b"}, {"0.50", "c"}, {"0.25", "d"}, {"0.25", "e"}},
     "5 2 0.25 2"s},
    {"in no order, the lowest last seen after a higher one"s,
     {{"0.25", "a"}, {"0.10", "b"}, {"1.00", "c"}, {"0.25", "d"}, {"0.10", "e"}, {"0.99", "f"}},
     "6 1 0.10 2"s},
    {"all at one share below 1.00"s, {{"0.50", "a"}, {"0.50", "b"}, {"0.50", "c"}}, "3 0 0.50 3"s},
};

TEST(RenderTemplate, FiguresOfTheTable) {
  const Template tmpl = analysed(
      "<meta charset=\"utf-8\"><p>{{rowCount}} {{fullCount}} {{lowestShare}} {{lowestCount}}");
  for (const Figures& c : kFigures) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    ASSERT_TRUE(renderTemplate(tmpl, c.rows, sink));
    EXPECT_EQ(sink.bytes(), "<meta charset=\"utf-8\"><p>" + c.page);
  }
}

// A page may write its first rows one way and the rest another: the two
// parts together are the rows, each escaped for where it lands.
TEST(RenderTemplate, PartsOfTheRows) {
  struct Case {
    std::string name;
    std::string loops;
    std::string want;
  };
  const std::vector<Row> rows = {{"1.00", "a<"}, {"0.50", "b/\""}, {"0.25", "c"}};
  // first N takes rows up to N and after N the rest, each clamped to the row count, so on three
  // rows first 9 is all and after 3 is none. every N writes its block after each Nth row of its
  // own loop: under after 1, b and c are that loop's first and second rows, so the block follows c
  // only.
  const std::vector<Case> cases = {
      {"first and after split the rows"s,
       "<p>{{#rows first 2}}{{1}};{{/rows}}<script type=\"application/json\">["
       "{{#rows after 2}}\"{{0}} {{1}}\",{{/rows}}0]</script>"s,
       "<p>a&lt;;b/&#34;;<script type=\"application/json\">[\"0.25 c\",0]</script>"s},
      {"a split at the second row"s,
       "<p>{{#rows first 1}}{{1}};{{/rows}}<script type=\"application/json\">["
       "{{#rows after 1}}\"{{0}} {{1}}\",{{/rows}}0]</script>"s,
       "<p>a&lt;;<script type=\"application/json\">[\"0.50 b/\\u0022\",\"0.25 c\",0]</script>"s},
      {"past the end: all, then nothing"s,
       "<p>{{#rows first 9}}{{1}};{{/rows}}|{{#rows after 3}}{{1}};{{/rows}}"s,
       "<p>a&lt;;b/&#34;;c;|"s},
      {"after 0 is all, first 0 nothing"s,
       "<p>{{#rows after 0}}{{0}};{{/rows}}|{{#rows first 0}}{{0}};{{/rows}}"s,
       "<p>1.00;0.50;0.25;|"s},
      {"a block after every second row"s,
       "<script type=\"application/json\">[{{#rows}}\"{{1}}\",{{#every 2}}0]</script>"
       "<script type=\"application/json\">[{{/every}}{{/rows}}0]</script>"s,
       "<script type=\"application/json\">[\"a\\u003c\",\"b/\\u0022\",0]</script>"
       "<script type=\"application/json\">[\"c\",0]</script>"s},
      {"every counts the rows of its own loop"s,
       "<p>{{#rows after 1}}{{1}}{{#every 2}}|{{/every}}{{/rows}}"s, "<p>b/&#34;c|"s},
      {"every row, with its cells"s, "<p>{{#rows}}{{#every 1}}{{0}};{{/every}}{{/rows}}"s,
       "<p>1.00;0.50;0.25;"s},
      {"the figures count every row"s,
       "<p>{{#rows first 1}}{{1}}{{/rows}} {{rowCount}} {{lowestShare}}"s, "<p>a&lt; 3 0.25"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    ASSERT_TRUE(renderTemplate(analysed("<meta charset=\"utf-8\">" + c.loops), rows, sink));
    EXPECT_EQ(sink.bytes(), "<meta charset=\"utf-8\">" + c.want);
  }
}

// Rows are rendered in groups, the next group's cells fetched meanwhile:
// counts around a group's size and its multiples, whole and split.
TEST(RenderTemplate, EveryRowOnceAndInOrderAtAnyCount) {
  // For 1 row, the after 30 loop writes nothing; for 31 rows it writes one row; for 97 it writes
  // rows 30 to 96.
  for (std::size_t count : {1, 31, 32, 33, 63, 64, 65, 97}) {
    SCOPED_TRACE(std::to_string(count) + " rows");
    const OwnedRows owned = manyRows(count);
    std::string all, afterSome;
    for (std::size_t i = 0; i < count; ++i) {
      // The escaped form of manyRows' value, e.g. i = 5 gives value &lt;5&gt;;
      const std::string cell = "value &lt;" + std::to_string(i) + "&gt;;";
      all += cell;
      afterSome += i >= 30 ? cell : "";
    }
    RecordingSink sink;
    ASSERT_TRUE(
        renderTemplate(analysed("<meta charset=\"utf-8\"><p>{{#rows}}{{1}};{{/rows}}|{{#rows after "
                                "30}}{{1}};{{/rows}}"),
                       owned.rows, sink));
    EXPECT_EQ(sink.bytes(), "<meta charset=\"utf-8\"><p>" + all + "|" + afterSome);
  }
}

TEST(RenderTemplate, EachInvalidValueIsMendedOnItsOwn) {
  // Each invalid byte becomes U+FFFD on its own, and the valid a before it is kept; the bad values
  // do not spill into the next cell or row.
  const std::vector<Row> rows = {{"0.50", "a\xFF"}, {"0.25", "\xFE"}, {"0.10", "c"}};
  RecordingSink sink;
  ASSERT_TRUE(renderTemplate(analysed(kPage), rows, sink));
  EXPECT_EQ(sink.bytes(),
            "<meta charset=\"utf-8\"><table><tr><td>0.50</td><td>a\uFFFD</td></tr>"
            "<tr><td>0.25</td><td>\uFFFD</td></tr><tr><td>0.10</td><td>c</td></tr></table>");
}

TEST(RenderTemplate, StreamsInBufferSizedWritesInPageOrder) {
  // Enough rows that the page needs more than three writes; every write but the last must be
  // exactly kRenderBufferSize.
  const OwnedRows table = manyRows(20000);
  RecordingSink sink;
  ASSERT_TRUE(renderTemplate(analysed(kPage), table.rows, sink));
  ASSERT_GT(sink.calls.size(), 3u);
  for (std::size_t i = 0; i + 1 < sink.calls.size(); ++i) {
    EXPECT_EQ(sink.calls[i].size(), kRenderBufferSize);
  }
  std::string want = "<meta charset=\"utf-8\"><table>";
  for (const Row& row : table.rows) {
    // row[1] is "value <i>": substr(0, 6) is "value ", character 6 is <, and substr(7, size - 8)
    // is the digits before the closing >. For i = 12, "value <12>" has size 10, so substr(7, 2) is
    // 12 and the cell is value &lt;12&gt;.
    const std::string value(row[1]);
    want += "<tr><td>0.50</td><td>" + value.substr(0, 6) + "&lt;" +
            value.substr(7, value.size() - 8) + "&gt;</td></tr>";
  }
  EXPECT_EQ(sink.bytes(), want + "</table>");
}

TEST(RenderTemplate, ValueLargerThanTheBuffer) {
  // Three buffers' worth of <, each growing fourfold into &lt;, so one value must be split across
  // several writes without losing or reordering bytes.
  const std::string value(3 * kRenderBufferSize, '<');
  std::string escaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    escaped += "&lt;";
  }
  RecordingSink sink;
  const std::vector<Row> rows = {{"1.00", value}};
  ASSERT_TRUE(renderTemplate(analysed(kPage), rows, sink));
  EXPECT_EQ(sink.bytes(), "<meta charset=\"utf-8\"><table><tr><td>1.00</td><td>" + escaped +
                              "</td></tr></table>");
}

TEST(RenderTemplate, FirstFailedWriteStopsRendering) {
  // failAt 0 fails the very first write, 1 and 3 later ones; each time exactly failAt + 1 writes
  // reach the sink, the last of them the failed one.
  for (std::size_t failAt : {0u, 1u, 3u}) {
    SCOPED_TRACE("fail at write " + std::to_string(failAt));
    RecordingSink sink;
    sink.failFromCall = failAt;
    // The OwnedRows temporary lives to the end of this statement, so its views stay valid for the
    // whole render.
    auto rendered = renderTemplate(analysed(kPage), manyRows(20000).rows, sink);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().message, sink.failure.message);
    EXPECT_EQ(sink.calls.size(), failAt + 1);  // nothing after the failure
  }
}

TEST(RenderTemplate, FailedFinalFlushIsReported) {
  RecordingSink sink;
  sink.failFromCall = 0;
  // With a single row the first write is the final flush, so its failure is the one renderTemplate
  // must report.
  auto rendered = renderTemplate(analysed(kPage), manyRows(1).rows, sink);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(sink.calls.size(), 1u);
}

TEST(RenderTemplate, RefusesATemplateNotAnalysed) {
  auto tmpl = parseTemplate("t.html", kPage);
  ASSERT_TRUE(tmpl);
  RecordingSink sink;
  // Parsed but never analysed: refused with the template's name in the message, and the sink gets
  // no call.
  auto rendered = renderTemplate(*tmpl, {}, sink);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().message, "t.html: the template was not analysed");
  EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
}  // namespace csvshare::html
