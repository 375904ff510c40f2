/*
 * Follows a pared-down HTML tree builder over a template's tags, so the engine knows whether
 * inserted text stays where it is written. TreeContext holds the state: scopes is a stack of
 * one-letter mode elements, formatting is a list of "name " entries split by "|" markers, and
 * nested and stale track whether a formatting element may have been closed. treeTag hands tags to
 * startTag and endTag, which push through openScope and pop through popThrough, so markers come
 * and go with cells, captions and templates. textRefusal and describeTree read the state for
 * messages.
 */
#include "html/tree.h"

#include <array>

#include "html/char_classes.h"
#include "html/concat.h"

namespace csvshare::html {
namespace {

// The HTML Standard's formatting elements: kept in a list of their own and
// reopened by the browser when another tag closed them.
constexpr std::array<std::string_view, 14> kFormattingElements = {
    "a",    "b", "big",   "code",   "em",     "font", "i",
    "nobr", "s", "small", "strike", "strong", "tt",   "u"};

// Elements without content: their start tag opens nothing.
constexpr std::array<std::string_view, 15> kVoidElements = {
    "area", "base", "br",    "col",    "embed", "hr",  "img",   "input",
    "link", "meta", "param", "source", "track", "wbr", "keygen"};

// Start tags that close an open <p> (the "close a p element" steps).
constexpr std::array<std::string_view, 36> kClosesP = {
    "address", "article", "aside",    "blockquote", "center", "details", "dialog",  "dir",
    "div",     "dl",      "fieldset", "figcaption", "figure", "footer",  "header",  "hgroup",
    "main",    "menu",    "nav",      "ol",         "p",      "search",  "section", "summary",
    "ul",      "h1",      "h2",       "h3",         "h4",     "h5",      "h6",      "pre",
    "listing", "form",    "hr",       "li"};

// Tags that a body-phase page takes into the head when they come first.
constexpr std::array<std::string_view, 13> kHeadElements = {
    "html",     "head",   "base",  "basefont", "bgsound", "link",    "meta",
    "noframes", "script", "style", "template", "title",   "noscript"};

// A formatting element is open since the last cell, caption or template.
bool formattingOpen(const TreeContext& tree) {
  // Each entry ends in a space, so the last byte is '|' only when a marker is innermost, that is,
  // when every open formatting element belongs to an outer cell, caption or template.
  return !tree.formatting.empty() && tree.formatting.back() != '|';
}

// Table, section and row: the modes in which the browser moves text out to before the table.
bool isTableMode(char scope) {
  return scope == 'T' || scope == 'S' || scope == 'R';
}

// Pops up to and including the innermost of `scopes` (but not past a
// template); false when none is open.
bool popThrough(TreeContext& tree, std::string_view kinds) {
  // A template shields what lies outside it. With scopes "Tt", popping "T" finds the table at 0,
  // below the template at 1, and refuses, unless the kinds asked for are themselves template
  // kinds.
  const std::size_t template_ = tree.scopes.find_last_of("tc");
  const std::size_t at = tree.scopes.find_last_of(kinds);
  if (at == std::string::npos || (template_ != std::string::npos && at < template_ &&
                                  kinds.find_first_of("tc") == std::string_view::npos)) {
    return false;
  }
  // Cells, captions and templates end their part of the formatting list.
  for (std::size_t i = tree.scopes.size(); i-- > at;) {
    const char scope = tree.scopes[i];
    // 'c' is checked as well, because a <col> turns the template's 't' into 'c' in place, keeping
    // the marker that the 't' pushed.
    if (scope == 'D' || scope == 'C' || scope == 't' || scope == 'c') {
      if (const std::size_t marker = tree.formatting.rfind('|'); marker != std::string::npos) {
        tree.formatting.erase(marker);
        tree.nested = 0;
      }
    }
  }
  tree.scopes.erase(at);
  return true;
}

void openScope(TreeContext& tree, char scope) {
  tree.scopes += scope;
  // These three start a fresh part of the formatting list, in which nothing is opened yet.
  if (scope == 'D' || scope == 'C' || scope == 't') {
    tree.formatting += '|';
    tree.nested = 0;
  }
}

// Start tags that build table structure, with the elements the browser
// implies or closes for them.
void tableStartTag(TreeContext& tree, std::string_view name) {
  // A table-structure tag inside a cell or caption closes that cell or caption first, then acts on
  // what is under it.
  char top = innermostScope(tree);
  if ((top == 'D' || top == 'C') &&
      (name == "caption" || name == "col" || name == "colgroup" || name == "tbody" ||
       name == "thead" || name == "tfoot" || name == "tr" || name == "td" || name == "th")) {
    popThrough(tree, top == 'D' ? "D" : "C");
    top = innermostScope(tree);
  }
  // A column group holds only <col>; any other of these tags closes it.
  if (top == 'G' && name != "col") {
    popThrough(tree, "G");
    top = innermostScope(tree);
  }
  const bool inTable = isTableMode(top) || top == 'G';
  const bool inTemplate = top == 't';
  if (!inTable && !inTemplate) {
    return;  // ignored in body, cells and captions
  }
  // Pops sections and rows back to the table itself. Inside a template there is no table to return
  // to, so nothing is popped.
  const auto toTable = [&tree, inTable] {
    if (inTable) {
      while (isTableMode(innermostScope(tree)) && innermostScope(tree) != 'T') {
        tree.scopes.pop_back();
      }
    }
  };
  if (name == "caption") {
    toTable();
    openScope(tree, 'C');
  } else if (name == "colgroup" || name == "col") {
    if (top == 'G') {
      return;  // a <col> in the open column group opens nothing
    }
    toTable();
    // In a template, a <col> switches the template itself into column mode ('c') instead of
    // opening a column group.
    if (inTemplate && name == "col") {
      tree.scopes.back() = 'c';
    } else {
      openScope(tree, 'G');
    }
  } else if (name == "tbody" || name == "thead" || name == "tfoot") {
    toTable();
    openScope(tree, 'S');
  } else if (name == "tr") {
    // A <tr> after a row closes that row, and straight under a table it implies a section: "T"
    // becomes "TSR", and "TSR" stays "TSR".
    if (top == 'R') {
      tree.scopes.pop_back();
    } else if (top != 'S' && !inTemplate) {
      toTable();
      openScope(tree, 'S');
    }
    openScope(tree, 'R');
  } else {  // td, th
    // A cell implies what is missing above it: "T" and "TS" both become "TSRD", while under a row
    // or a template only the cell opens.
    if (top == 'T') {
      openScope(tree, 'S');
      openScope(tree, 'R');
    } else if (top == 'S') {
      openScope(tree, 'R');
    }
    openScope(tree, 'D');
  }
}

void startTag(TreeContext& tree, std::string_view name) {
  // Head elements before the body keep the page in its head. Any other start tag, including one
  // after </body>, moves it into the body.
  if (tree.phase != TreePhase::kBody &&
      !(tree.phase == TreePhase::kBeforeBody && isOneOf(name, kHeadElements))) {
    tree.phase = TreePhase::kBody;
  }
  // A start tag reopens formatting elements that another tag closed.
  const char top = innermostScope(tree);
  // Outside table, select and option modes the browser reopens the formatting elements at this
  // tag, so they are no longer in doubt.
  if (!isTableMode(top) && top != 's' && top != 'o') {
    tree.stale = false;
  }
  if (name == "table" || name == "caption" || name == "colgroup" || name == "col" ||
      name == "tbody" || name == "thead" || name == "tfoot" || name == "tr" || name == "td" ||
      name == "th") {
    if (name == "table") {
      // A <table> straight inside table structure closes the open table before opening the new
      // one.
      if (isTableMode(top) || top == 'G') {
        popThrough(tree, "T");
      }
      openScope(tree, 'T');
    } else {
      tableStartTag(tree, name);
    }
    return;
  }
  if (name == "template") {
    openScope(tree, 't');
    return;
  }
  if (name == "select") {
    if (inSelect(tree)) {
      popThrough(tree, "s");
    } else {
      openScope(tree, 's');
    }
    return;
  }
  // Inside a select, only options, option groups and the tags that close the select change
  // anything; every other tag is ignored.
  if (inSelect(tree)) {
    if (name == "option" || name == "optgroup") {
      if (top == 'o') {
        tree.scopes.pop_back();
      }
      openScope(tree, 'o');
    } else if (name == "input" || name == "textarea" || name == "keygen") {
      popThrough(tree, "s");
    }
    return;
  }
  if (isOneOf(name, kFormattingElements)) {
    tree.formatting += concat({name, " "});
    tree.nested = 0;
    return;
  }
  if (!formattingOpen(tree)) {
    return;
  }
  // A <p> it closes may hold the formatting element (whether one is open
  // around it is not tracked).
  if (isOneOf(name, kClosesP) && tree.nested == 0) {
    // With nested at zero, nothing was opened inside the formatting element, so in "<p><b><div>"
    // the <div> may close the <p> holding the <b>.
    tree.stale = true;
  }
  if (!isOneOf(name, kVoidElements)) {
    ++tree.nested;
  }
}

void endTag(TreeContext& tree, std::string_view name) {
  const char top = innermostScope(tree);
  if (name == "table") {
    popThrough(tree, "T");
  } else if (name == "tbody" || name == "thead" || name == "tfoot") {
    // These end tags act only from inside a section, row or cell. Popping the section also closes
    // a cell in it, together with that cell's marker.
    if (top == 'S' || top == 'R' || top == 'D') {
      popThrough(tree, "S");
    }
  } else if (name == "tr") {
    popThrough(tree, "R");
  } else if (name == "td" || name == "th") {
    popThrough(tree, "D");
  } else if (name == "caption") {
    popThrough(tree, "C");
  } else if (name == "colgroup") {
    popThrough(tree, "G");
  } else if (name == "select") {
    popThrough(tree, "s");
  } else if ((name == "option" || name == "optgroup") && top == 'o') {
    tree.scopes.pop_back();
  } else if (name == "template") {
    popThrough(tree, "tc");
  } else if ((name == "body" || name == "html") && tree.scopes.empty()) {
    tree.phase = TreePhase::kAfterBody;
  } else if (name == "head" && tree.phase == TreePhase::kBeforeBody) {
    // After the head the page is still before its body.
  } else if (isOneOf(name, kFormattingElements)) {
    // Searches back from the end to the innermost marker for the innermost entry of this name. In
    // "|b i ", </b> first reads "i", then "b" at 1, and erases "b " to leave "|i ".
    const std::size_t marker = tree.formatting.rfind('|');
    const std::size_t from = marker == std::string::npos ? 0 : marker + 1;
    for (std::size_t at = tree.formatting.size(); at > from;) {
      const std::size_t start = tree.formatting.rfind(' ', at - 2);
      const std::size_t begin = start == std::string::npos || start < from ? from : start + 1;
      const std::string_view entry =
          std::string_view(tree.formatting).substr(begin, at - 1 - begin);
      if (entry == name) {
        tree.formatting.erase(begin, at - begin);
        break;
      }
      at = begin;
    }
    tree.nested = 0;
    return;
  }
  // An end tag of an element that holds the innermost formatting element
  // closes that element too, and the browser reopens it at the next text.
  if (formattingOpen(tree) && name != "br") {
    // A positive count means this tag closes an element opened inside the formatting element. At
    // zero, it closes the element that holds the formatting element.
    if (tree.nested > 0) {
      --tree.nested;
    } else {
      tree.stale = true;
    }
  }
}

std::string_view scopeName(char scope) {
  switch (scope) {
    case 's':
      return "<select>";
    case 'o':
      return "<option>";
    case 't':
      return "<template>";
    case 'c':
      return "<template> after <col>";
    case 'T':
      return "<table>";
    case 'S':
      return "<tbody>";
    case 'R':
      return "<tr>";
    case 'D':
      return "<td>";
    case 'C':
      return "<caption>";
    default:
      return "<colgroup>";
  }
}

}  // namespace

char innermostScope(const TreeContext& tree) {
  // '\0' stands for no open scope, which textRefusal pairs with the phase.
  return tree.scopes.empty() ? '\0' : tree.scopes.back();
}

bool inSelect(const TreeContext& tree) {
  const std::size_t select = tree.scopes.find_last_of('s');
  const std::size_t template_ = tree.scopes.find_last_of("tc");
  // A template opened after the last select puts its content outside that select.
  return select != std::string::npos && (template_ == std::string::npos || template_ < select);
}

bool fosterParents(const TreeContext& tree) {
  return isTableMode(innermostScope(tree));
}

void treeTag(TreeContext& tree, std::string_view name, bool endTag_) {
  if (endTag_) {
    endTag(tree, name);
  } else {
    startTag(tree, name);
  }
}

void treeText(TreeContext& tree) {
  const char top = innermostScope(tree);
  // Text reopens formatting elements only where it lands in the normal flow, so in table, select
  // and column modes stale stays set.
  if (!isTableMode(top) && top != 's' && top != 'G' && top != 'c') {
    tree.stale = false;
  }
}

std::string textRefusal(const TreeContext& tree) {
  // Reasons are checked in order: misplaced text in table, column or select modes; then the phase
  // when nothing is open; then a formatting element in doubt. "" is returned only when none of
  // these applies.
  const char top = innermostScope(tree);
  if (isTableMode(top)) {
    return concat({"the browser moves text that is not blank out of ", scopeName(top),
                   " to before the table"});
  }
  if (top == 'G' || top == 'c') {
    return concat({"the browser ends ", scopeName(top), " at text that is not blank, or drops it"});
  }
  if (top == 's') {
    return "text directly in <select>, outside an <option>, is not shown";
  }
  if (top == '\0' && tree.phase == TreePhase::kBeforeBody) {
    return "text that is not blank ends the head and starts the body, which moves the tags "
           "after it: write it inside <body>";
  }
  if (top == '\0' && tree.phase == TreePhase::kAfterBody) {
    return "text after </body> or </html> reopens the body";
  }
  if (tree.stale) {
    return "a formatting element (b, i, a, ...) left open across an end tag is reopened by the "
           "browser at the next text, so whether it appears depends on the value: close it "
           "before the tag that ends its parent";
  }
  return "";
}

std::string describeTree(const TreeContext& tree) {
  std::string out;
  // Scopes "Ts" with formatting "|b " give " inside <table>, <select> with <b> left open"; markers
  // are skipped.
  for (const char scope : tree.scopes) {
    out += out.empty() ? " inside " : ", ";
    out += scopeName(scope);
  }
  std::string open;
  std::size_t i = 0;
  while (i < tree.formatting.size()) {
    if (tree.formatting[i] == '|') {
      ++i;
      continue;
    }
    const std::size_t end = tree.formatting.find(' ', i);
    const std::string_view name = std::string_view(tree.formatting).substr(i, end - i);
    open += concat({open.empty() ? "" : ", ", "<", name, ">"});
    i = end + 1;
  }
  if (!open.empty()) {
    out += " with " + open + " left open";
  }
  return out;
}

}  // namespace csvshare::html
