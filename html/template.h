#pragma once

// The report's template engine: a small template language whose insertions
// are escaped for the page context they land in, found before rendering.
//
//   {{#rows}} ... {{/rows}}   the body once per row of the table
//   {{#rows first N}} ...     the same over the first N rows only
//   {{#rows after N}} ...     the same over the rows after the first N
//   {{#every N}} ... {{/every}} inside a loop: the body after every Nth row
//   {{^rows}} ... {{/rows}}   the body once when the table has no rows
//   {{0}} {{1}}               a cell of the current row (share, value)
//   {{rowCount}} ...          a figure of the whole table, anywhere (Summary)
//   {{! comment }}            nothing
//
// Use: parseTemplate, then analyseTemplate (fixes one escaper chain per
// insertion or refuses the template), then renderTemplate any number of
// times. All three are pure functions of their arguments.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/byte_sink.h"
#include "text/error.h"
#include "text/position.h"

namespace csvshare::html {

// The data a template renders: a list of rows of two cells, the share and the
// value, highest share first. The engine reads them only while rendering,
// and works out from them the figures (Summary) a template asks for.
using Row = std::array<std::string_view, 2>;
using Rows = std::span<const Row>;

// One step of an escaper chain; the steps run in order on the sanitised value.
// Named in describeChain, whose table follows this order.
enum class Escaper : std::uint8_t {
  kHtml,          // appendHtmlEscaped
  kJsString,      // appendJsStringEscaped
  kJsLiteral,     // appendJsStringLiteral
  kCssString,     // appendCssStringEscaped
  kUrlFilter,     // appendFilteredUrl
  kUrlComponent,  // appendUrlComponentEncoded
  kJsonString,    // appendJsonStringEscaped
  kJsonLiteral,   // appendJsonStringLiteral
  kCssNumber,     // appendCssNumber
};

struct Chain {
  std::vector<Escaper> steps;
  // Write one LF first: the browser drops an LF right after <pre>,
  // <listing> and <textarea>, so a value's own leading LF survives.
  bool leadingNewline = false;
  bool operator==(const Chain&) const = default;
};

// "html", "js-string,html", "url-filter,css-string,html", with "lf," in front
// when the leading LF is written.
std::string describeChain(const Chain& chain);

// The part of the rows a {{#rows}} section runs over: all of them, or the
// first N or those after them, so that a page can write its first rows one
// way and the rest another. The data stays the one list of rows.
struct RowRange {
  std::size_t skip = 0;
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  bool operator==(const RowRange&) const = default;
};

// The rows of `range`, empty when it starts past the end.
Rows rowsIn(Rows rows, RowRange range);

enum class NodeKind : std::uint8_t { kText, kInsert, kRows, kNoRows, kEvery };

// Figures of the whole table that a template may ask for by name, worked out
// from the rows, so that a page can show them before a script could count.
enum class Summary : std::uint8_t {
  kNone,
  kRowCount,     // {{rowCount}}: the number of rows
  kFullCount,    // {{fullCount}}: rows whose share is 1.00
  kLowestShare,  // {{lowestShare}}: the lowest share; empty without rows
  kLowestCount,  // {{lowestCount}}: rows at the lowest share
};

struct Node {
  NodeKind kind = NodeKind::kText;
  TextPosition position;             // of the first byte of the text or of "{{"
  std::string text;                  // kText: the literal bytes; others: the name
  std::vector<Node> body;            // kRows, kNoRows and kEvery
  RowRange range;                    // kRows
  std::size_t every = 0;             // kEvery: its body follows every `every`th row
  Chain chain;                       // kInsert, set by analyseTemplate
  int cell = -1;                     // kInsert of a row's cell, set by analyseTemplate
  Summary summary = Summary::kNone;  // kInsert of a figure, set by analyseTemplate
};

struct Template {
  std::string name;  // used in error messages, e.g. "baseline.html"
  std::vector<Node> nodes;
  TextPosition end;  // just after the last byte
  bool analysed = false;
};

// What analyseTemplate decided for one insertion.
struct Insertion {
  TextPosition position;
  std::string context;  // in words, e.g. "the double-quoted value of title in <td>"
  Chain chain;
};

// Parses the template language. Errors (kind Format) name the position and
// the fault: "baseline.html:3:9: {{/rows}} without an open {{#rows}}".
Result<Template> parseTemplate(std::string_view name, std::string_view text);

// Finds the page context of every insertion, checks the data it asks for and
// stores an escaper chain on each insertion. Errors (kind Template) name the
// position and the context: "baseline.html:1:12: cannot insert {{1}} in the
// unquoted value of title in <td>". On success returns the insertions in
// template order.
Result<std::vector<Insertion>> analyseTemplate(Template& tmpl);

// Streams the page into `sink` through a buffer of kRenderBufferSize bytes;
// an escaped value larger than that is held whole once. Stops at, and
// returns, the first failed write. The template must have been analysed.
inline constexpr std::size_t kRenderBufferSize = 64 * 1024;
Result<void> renderTemplate(const Template& tmpl, Rows rows, ByteSink& sink);

}  // namespace csvshare::html
