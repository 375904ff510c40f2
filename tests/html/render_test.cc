#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/template.h"

namespace csvshare::html {
namespace {

const std::string kPage =
    "<meta charset=\"utf-8\"><table>{{#rows}}<tr><td>{{0}}</td><td>{{1}}</td></tr>{{/rows}}"
    "{{^rows}}<tr><td>Nothing to show</td></tr>{{/rows}}</table>";

Template analysed(const std::string& text) {
  auto tmpl = parseTemplate("t.html", text);
  EXPECT_TRUE(tmpl);
  EXPECT_TRUE(analyseTemplate(*tmpl));
  return std::move(*tmpl);
}

// Records every write; from write number `failAt` on (0-based) it fails.
struct RecordingSink : Sink {
  std::size_t failAt = SIZE_MAX;
  std::vector<std::string> writes;
  std::size_t calls = 0;
  Result<void> write(std::string_view bytes) override {
    if (calls++ >= failAt) {
      return fail(ErrorKind::Io, "write out.html: no space left on device");
    }
    writes.emplace_back(bytes);
    return {};
  }
  std::string page() const {
    std::string all;
    for (const std::string& w : writes) {
      all += w;
    }
    return all;
  }
};

ResultTable manyRows(std::size_t count) {
  ResultTable table;
  for (std::size_t i = 0; i < count; ++i) {
    table.push_back({"0.50", "value <" + std::to_string(i) + ">"});
  }
  return table;
}

TEST(RenderTemplate, EmptyTableRendersTheEmptyTest) {
  RecordingSink sink;
  ASSERT_TRUE(renderTemplate(analysed(kPage), {}, sink));
  EXPECT_EQ(sink.page(),
            "<meta charset=\"utf-8\"><table><tr><td>Nothing to show</td></tr></table>");
}

TEST(RenderTemplate, StreamsInBufferSizedWritesInPageOrder) {
  const ResultTable table = manyRows(20000);
  RecordingSink sink;
  ASSERT_TRUE(renderTemplate(analysed(kPage), table, sink));
  ASSERT_GT(sink.writes.size(), 3u);
  for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) {
    EXPECT_GE(sink.writes[i].size(), kRenderBufferSize);
    EXPECT_LT(sink.writes[i].size(), kRenderBufferSize + 100);
  }
  std::string want = "<meta charset=\"utf-8\"><table>";
  for (const ResultRow& row : table) {
    const std::string value(row[1]);
    want += "<tr><td>0.50</td><td>" + value.substr(0, 6) + "&lt;" +
            value.substr(7, value.size() - 8) + "&gt;</td></tr>";
  }
  EXPECT_EQ(sink.page(), want + "</table>");
}

TEST(RenderTemplate, ValueLargerThanTheBuffer) {
  const std::string value(3 * kRenderBufferSize, '<');
  std::string escaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    escaped += "&lt;";
  }
  RecordingSink sink;
  ASSERT_TRUE(renderTemplate(analysed(kPage), {{"1.00", value}}, sink));
  EXPECT_EQ(sink.page(), "<meta charset=\"utf-8\"><table><tr><td>1.00</td><td>" + escaped +
                             "</td></tr></table>");
}

TEST(RenderTemplate, FirstFailedWriteStopsRendering) {
  for (std::size_t failAt : {0u, 1u, 3u}) {
    SCOPED_TRACE("fail at write " + std::to_string(failAt));
    RecordingSink sink;
    sink.failAt = failAt;
    auto rendered = renderTemplate(analysed(kPage), manyRows(20000), sink);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().message, "write out.html: no space left on device");
    EXPECT_EQ(sink.calls, failAt + 1);  // nothing after the failure
    EXPECT_EQ(sink.writes.size(), failAt);
  }
}

TEST(RenderTemplate, FailedFinalFlushIsReported) {
  RecordingSink sink;
  sink.failAt = 0;
  auto rendered = renderTemplate(analysed(kPage), manyRows(1), sink);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(sink.calls, 1u);
}

TEST(RenderTemplate, RefusesATemplateNotAnalysed) {
  auto tmpl = parseTemplate("t.html", kPage);
  ASSERT_TRUE(tmpl);
  RecordingSink sink;
  auto rendered = renderTemplate(*tmpl, {}, sink);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().message, "t.html: the template was not analysed");
  EXPECT_EQ(sink.calls, 0u);
}

}  // namespace
}  // namespace csvshare::html
