// Fuzz target for the HTML template engine: templates put together from
// fragments, rendered with hostile values.
//
// Input layout: byte 0 gives the number of rows (0 to 3, low two bits) and
// how many of the fragments come before the page's <meta charset="utf-8">
// (0 to 3, the next two bits); the following bytes up to a 0xFF each pick a
// template fragment; after it, one byte per cell picks a hostile value (below
// 0x80) or takes that many following bytes as the value (0x80 and up, length
// in the low bits).
//
// Invariants, for every template the engine accepts:
//  - rendering into a sink that takes everything succeeds, and the page is
//    well-formed UTF-8;
//  - the page's structure (tags, attribute names, script and style token
//    shapes, URL schemes), as the browser reads it with scripting on and
//    off, is the one it has when every value is "x": no tag, attribute, URL
//    or script came from a value;
//  - the browser's prescan finds UTF-8 declared, and no relative URL
//    resolves against a base with a scheme other than http or https;
//  - a sink that fails stops the rendering: that error is returned and
//    nothing more is written.
// A template that parsing or analysis refuses is simply not rendered.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/page_structure.h"
#include "html/template.h"

namespace csvshare::fuzz {
namespace {

constexpr std::string_view kDoctype = "<!doctype html>";
constexpr std::string_view kCharset = "<meta charset=\"utf-8\">";

// Whole constructs with insertions, and loose pieces that may combine into
// anything, accepted or not.
constexpr std::string_view kFragments[] = {
    "{{#rows}}<p>{{1}}</p>{{/rows}}",
    "{{#rows}}<tr><td title=\"{{1}}\">{{0}}</td></tr>{{/rows}}",
    "{{#rows}}<a href=\"{{1}}\">{{0}}</a>{{/rows}}",
    "{{#rows}}<a href=\"/q?v={{1}}#{{0}}\">x</a>{{/rows}}",
    "{{#rows}}<img alt='{{1}}' src='https://h/{{1}}'>{{/rows}}",
    "<script>var a = [{{#rows}}\"{{1}}\", '{{0}}', {{/rows}}];</script>",
    "<script>{{#rows}}f({{1}});{{/rows}}</script>",
    "{{#rows}}<button onclick=\"g('{{1}}', {{0}})\">b</button>{{/rows}}",
    "<style>{{#rows}}p { content: \"{{1}}\"; background: url('{{0}}') }{{/rows}}</style>",
    "{{#rows}}<div style=\"font-family: '{{1}}'\">{{/rows}}",
    "<title>{{#rows}}{{1}} {{/rows}}</title>",
    "<textarea>{{#rows}}{{1}}{{/rows}}</textarea>",
    "<pre>{{#rows}}{{1}}{{/rows}}</pre>",
    "{{^rows}}<p>none</p>{{/rows}}",
    "{{! a comment }}",
    "<!-- note -->",
    "<p>",
    "</p>",
    "<div class=\"c\">",
    "</div>",
    "<br>",
    "text &amp; more",
    "{{#rows}}",
    "{{/rows}}",
    "{{^rows}}",
    "{{0}}",
    "{{1}}",
    "{{",
    "}}",
    "<a href=\"",
    "<a href='http://h/?",
    "\">",
    "'>",
    "\"",
    "'",
    "=",
    " ",
    "<",
    ">",
    "/",
    "&",
    "<script>",
    "</script>",
    "<script type=\"text/plain\">",
    "<style>",
    "</style>",
    "<div onmouseover=\"",
    "<div style=\"",
    "var s = \"",
    "var t = '",
    "`",
    "url(",
    "javascript:",
    "#",
    "?",
    "<title>",
    "</title>",
    "<textarea>",
    // Where the tree builder ignores start tags, encoding declarations,
    // duplicate attributes, base URLs, escapes, statement starts.
    "<frameset>",
    "</frameset>",
    "<frame title=",
    "<noframes>",
    "<noscript>",
    "</noscript>",
    "<select>",
    "</select>",
    "<template>",
    "<col>",
    "</template>",
    "{{#rows}}<title><img title={{1}}></title>{{/rows}}",
    "<meta charset=\"iso-2022-jp\">",
    "<meta charset=\"utf-8\">",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\">",
    "<script type=\"importmap\" type=\"module\">",
    "<script type=\"module\" type=\"text/plain\">",
    "{\"imports\": {\"a\": {{1}}}}",
    "<a href=\"/x\" href=\"",
    "<a title=\"t\" onclick=\"f()\" onclick=\"",
    "<base href=\"javascript://x/\">",
    "<base href=\"https://h/\">",
    "<base href=\"",
    "\"\\x",
    "'\\u00",
    "\"\\0000",
    "{{1}};",
    "function f() { ",
    "<img name=\"",
    "<p id=\"",
    // Where a "/" divides in one reading and starts a regex in the other:
    // line ends that end a statement, contextual keywords, hashbangs; strings
    // that may be directives.
    "\n",
    "var q",
    "break",
    "debugger",
    "import 'm'",
    "export default",
    "class A extends",
    " /\"/ + ",
    "/\"/",
    "`//\"",
    "var of = 1; of",
    "yield",
    "await",
    "let",
    "#!",
    "#!`\n",
    "'{{1}}';",
    "\"use strict\";",
    "(function () { '",
    "<button onclick=\"var q&#10;/&quot;/+",
    "<script type=\"application/json\">",
    "<p style=\"width: calc({{0}} * 1%)\">",
    // Where the tree, not the tokenizer, decides: shadow roots, inputs and
    // text in table modes, text in head and colgroup, open formatting elements.
    "<template shadowrootmode=\"",
    "<table>",
    "</table>",
    "<tr>",
    "<td>",
    "<input type=\"",
    "<colgroup>",
    "<head>",
    "</head>",
    "<body>",
    "<b class=\"",
    "<b>",
    "</b>",
    "<a href=\"/x\">",
    "</a>",
    "{{#rows}}<b class=\"{{1}}\">{{/rows}}",
    "<p><b>x</p>{{#rows}}{{1}}{{/rows}}",
};

constexpr std::string_view kHostileValues[] = {
    "<script>alert(1)</script>",
    "\"><img src=x onerror=alert(1)>",
    "'><svg onload=alert(1)>",
    "\"",
    "'",
    "`${alert(1)}`",
    "</script><script>alert(1)</script>",
    "</SCRIPT\t>x",
    "</style><script>alert(1)</script>",
    "</title><script>alert(1)</script>",
    "</textarea><script>alert(1)</script>",
    "javascript:alert(1)",
    " \tJaVaScRiPt:alert(1)",
    "java\nscript:alert(1)",
    "data:text/html,<script>alert(1)</script>",
    "vbscript:x",
    "https://example.com/?a=1&b=2#f",
    "mailto:a@b",
    "\\",
    "\\\"",
    "\\'; alert(1); //",
    "\"; alert(1); //",
    "*/ alert(1) /*",
    "<!--",
    "-->",
    "<![CDATA[",
    "]]>",
    "\n",
    "\r\n",
    "\xE2\x80\xA8\xE2\x80\xA9",
    "&amp;&lt;&#x3C;",
    "x } p { color: red",
    "url(javascript:alert(1))",
    "expression(alert(1))",
    "\xFF\xFE",
    "\xC0\xAF",
    "\xED\xA0\x80",
    "\xF4\x90\x80\x80",
    "",
    "?#&=",
};

struct FuzzInput {
  std::string templateText;
  std::size_t rows = 0;
  std::vector<std::string> cells;  // 2 per row
};

FuzzInput decode(std::string_view data) {
  FuzzInput in;
  in.templateText = kDoctype;
  if (data.empty()) {
    in.templateText += kCharset;
    return in;
  }
  in.rows = static_cast<unsigned char>(data[0]) % 4;
  std::size_t before = (static_cast<unsigned char>(data[0]) >> 2) % 4;
  std::size_t i = 1;
  for (; i < data.size() && static_cast<unsigned char>(data[i]) != 0xFF; ++i) {
    if (before-- == 0) {
      in.templateText += kCharset;
    }
    in.templateText += kFragments[static_cast<unsigned char>(data[i]) % std::size(kFragments)];
  }
  if (in.templateText.find(kCharset) == std::string::npos) {
    in.templateText += kCharset;
  }
  ++i;
  for (std::size_t cell = 0; cell < 2 * in.rows; ++cell) {
    const unsigned char pick = i < data.size() ? static_cast<unsigned char>(data[i++]) : 0;
    if (pick < 0x80) {
      in.cells.emplace_back(kHostileValues[pick % std::size(kHostileValues)]);
    } else {
      const std::size_t length =
          std::min<std::size_t>(pick & 0x7F, data.size() - std::min(i, data.size()));
      in.cells.emplace_back(data.substr(std::min(i, data.size()), length));
      i += length;
    }
  }
  return in;
}

// Rows that view the input's cells, or of plain "x" only.
std::vector<html::Row> rowsOf(const FuzzInput& in, bool plain) {
  std::vector<html::Row> rows;
  for (std::size_t r = 0; r < in.rows; ++r) {
    rows.push_back(plain ? html::Row{"x", "x"} : html::Row{in.cells[2 * r], in.cells[2 * r + 1]});
  }
  return rows;
}

class PageSink final : public ByteSink {
 public:
  explicit PageSink(std::size_t failAt = SIZE_MAX) : failAt_(failAt) {}
  Result<void> write(std::string_view bytes) override {
    if (failed_) {
      std::fprintf(stderr, "the renderer wrote again after a failed write\n");
      std::abort();
    }
    if (calls_++ == failAt_) {
      failed_ = true;
      return fail(ErrorKind::Io, "write sink: no space left on device");
    }
    page_ += bytes;
    return {};
  }
  const std::string& page() const { return page_; }
  std::size_t calls() const { return calls_; }

 private:
  std::size_t failAt_;
  std::size_t calls_ = 0;
  bool failed_ = false;
  std::string page_;
};

[[noreturn]] void report(const FuzzInput& in, const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "HTML engine invariant broken: %s\n  template: %s\n  %s\n", what.c_str(),
               in.templateText.c_str(), detail.c_str());
  std::abort();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line + "\n    ";
  }
  return out;
}

std::string render(const FuzzInput& in, const html::Template& tmpl, html::Rows rows) {
  PageSink sink;
  if (auto done = html::renderTemplate(tmpl, rows, sink); !done) {
    report(in, "rendering an accepted template failed", done.error().message);
  }
  return sink.page();
}

}  // namespace

void checkHtmlTemplate(std::string_view data) {
  const FuzzInput in = decode(data);
  auto tmpl = html::parseTemplate("baseline.html", in.templateText);
  if (!tmpl || !html::analyseTemplate(*tmpl)) {
    return;
  }
  const std::vector<html::Row> hostile = rowsOf(in, false);
  const std::string page = render(in, *tmpl, hostile);
  if (!isWellFormedUtf8(page)) {
    report(in, "the page is not well-formed UTF-8", page);
  }
  const std::string plainPage = render(in, *tmpl, rowsOf(in, true));
  for (const bool scripting : {true, false}) {
    const auto want = pageStructure(plainPage, scripting);
    const auto got = pageStructure(page, scripting);
    if (want != got) {
      report(in,
             std::string("a value changed the page's structure, scripting ") +
                 (scripting ? "on" : "off"),
             std::string("page with x:\n    ") + joined(want) + "\n  page with values:\n    " +
                 joined(got) + "\n  page: " + page);
    }
    for (const std::string& item : got) {
      if (item.find(" via base") != std::string::npos) {
        report(in, "a relative URL resolves against a base that runs or loads", item);
      }
    }
  }
  if (const std::string encoding = prescanEncoding(page); encoding != "utf-8") {
    report(in, "the browser does not find the page declared UTF-8", "found: \"" + encoding + "\"");
  }
  // A sink that fails on its last write: that error comes back, nothing follows.
  PageSink counting;
  (void)html::renderTemplate(*tmpl, hostile, counting);
  if (counting.calls() > 0) {
    PageSink failing(counting.calls() - 1);
    const auto done = html::renderTemplate(*tmpl, hostile, failing);
    if (done || done.error().message != "write sink: no space left on device") {
      report(in, "a failed write was not returned", done ? "success" : done.error().message);
    }
  }
}

}  // namespace csvshare::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  csvshare::fuzz::checkHtmlTemplate(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
