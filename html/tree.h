#pragma once

// Just enough of the HTML tree builder to know where text the engine
// inserts ends up: the insertion mode (head, body, table, row, select, ...)
// and the formatting elements that the browser reopens by itself. Where
// either would make the page's tree depend on a value, text is refused.

#include <cstdint>
#include <string>
#include <string_view>

namespace csvshare::html {

enum class TreePhase : std::uint8_t {
  kBeforeBody,  // up to the body: text there closes the head or starts the body
  kBody,
  kAfterBody,  // after </body> or </html>: text there reopens the body
};

struct TreeContext {
  TreePhase phase = TreePhase::kBeforeBody;
  // The open elements that set an insertion mode, innermost last: template
  // 't' ('c' once a <col> put it in column mode), table 'T', tbody, thead or
  // tfoot 'S', tr 'R', td or th 'D', caption 'C', colgroup 'G', select 's',
  // option or optgroup in a select 'o'.
  std::string scopes;
  // The open formatting elements (b, a, i, ...) as "name " each, with "|"
  // for the marker a cell, caption or template puts in their list.
  std::string formatting;
  int nested = 0;      // elements opened inside the innermost formatting element
  bool stale = false;  // a formatting element may have been closed by another tag
  bool operator==(const TreeContext&) const = default;
};

// Moves the tree over a start or end tag of the template's.
void treeTag(TreeContext& tree, std::string_view name, bool endTag);

// Moves it over a character of the template's text.
void treeText(TreeContext& tree);

// Why a value may not stand in text here ("" when it may): the browser would
// close or move what holds it, depending on the value.
std::string textRefusal(const TreeContext& tree);

// The innermost open element of those in `scopes`, or '\0'.
char innermostScope(const TreeContext& tree);

// Inside a select, not in a template within it.
bool inSelect(const TreeContext& tree);

// Where the browser moves misplaced content before the table (table, tbody, tr).
bool fosterParents(const TreeContext& tree);

// " inside <select>, <template>", " with <b> left open": for messages.
std::string describeTree(const TreeContext& tree);

}  // namespace csvshare::html
