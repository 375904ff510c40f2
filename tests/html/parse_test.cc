/*
 * Checks parseTemplate on the tag syntax: {{name}} inserts, {{#rows}} and {{^rows}} sections
 * closed by {{/rows}}, {{! }} comments, {{#every N}} and the "first N" and "after N" parts of the
 * rows. Successful parses are checked for tree shape, node kinds, names, counts and 1-based line
 * and column positions. Failed parses must give a Format error whose message starts
 * "file:line:column:" at the offending tag's "{{".
 */
#include <gtest/gtest.h>

#include "html/template.h"

namespace csvshare::html {
namespace {

// "{{#rows}}" is nine characters, so the insert after it starts at column 10, and its name "1"
// loses the blanks around it. The comment adds no node, so the "\r\n" after it is the section's
// second child.
TEST(ParseTemplate, BuildsTheTreeWithPositions) {
  auto tmpl =
      parseTemplate("t.html", "a\n{{#rows}}{{ 1 }}{{! note }}\r\n{{/rows}}{{^rows}}none{{/rows}}");
  ASSERT_TRUE(tmpl) << tmpl.error().message;
  // The three top-level nodes are the text "a\n", the rows section and the no-rows section.
  ASSERT_EQ(tmpl->nodes.size(), 3u);
  EXPECT_EQ(tmpl->nodes[0].text, "a\n");
  const Node& rows = tmpl->nodes[1];
  EXPECT_EQ(rows.kind, NodeKind::kRows);
  EXPECT_EQ(rows.position, (TextPosition{2, 1}));
  ASSERT_EQ(rows.body.size(), 2u);  // the comment leaves nothing
  EXPECT_EQ(rows.body[0].kind, NodeKind::kInsert);
  EXPECT_EQ(rows.body[0].text, "1");
  EXPECT_EQ(rows.body[0].position, (TextPosition{2, 10}));
  EXPECT_EQ(rows.body[1].text, "\r\n");
  EXPECT_EQ(tmpl->nodes[2].kind, NodeKind::kNoRows);
  EXPECT_EQ(tmpl->nodes[2].position, (TextPosition{3, 10}));
  EXPECT_EQ(tmpl->end, (TextPosition{3, 32}));
}

// "first N" sets limit and "after N" sets skip. Blanks may be spaces or runs of tabs, leading
// zeros are allowed ("007" gives 7), and nine digits is the longest count.
TEST(ParseTemplate, PartsOfTheRows) {
  struct Case {
    std::string text;
    RowRange want;
  };
  const std::vector<Case> cases = {
      {"{{#rows}}", {}},
      {"{{# rows first 500 }}", {.limit = 500}},
      {"{{#rows\tafter\t\t0}}", {.skip = 0}},
      {"{{#rows after 999999999}}", {.skip = 999999999}},
      {"{{#rows first 007}}", {.limit = 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tmpl = parseTemplate("t.html", c.text + "x{{/rows}}");
    ASSERT_TRUE(tmpl) << tmpl.error().message;
    ASSERT_EQ(tmpl->nodes.size(), 1u);
    // The node keeps only the section name, without its first/after words.
    EXPECT_EQ(tmpl->nodes[0].text, "rows");
    EXPECT_EQ(tmpl->nodes[0].range, c.want);
  }
}

// Each of '_', '-' and '.' is a full name on its own.
TEST(ParseTemplate, NamesOfLettersDigitsAndThreeMarks) {
  for (const std::string name : {"a_b-c.d", "AZaz09", "Z", "_", "-", "."}) {
    SCOPED_TRACE(name);
    auto tmpl = parseTemplate("t.html", "{{" + name + "}}");
    ASSERT_TRUE(tmpl) << tmpl.error().message;
    EXPECT_EQ(tmpl->nodes.at(0).text, name);
  }
}

// Counts run from 1 to nine digits, with blanks allowed around the word. The node sits inside the
// rows section and keeps its contents in body.
TEST(ParseTemplate, EveryNthRow) {
  for (const auto& [text, every] :
       std::vector<std::pair<std::string, std::size_t>>{{"{{#every 1}}", 1},
                                                        {"{{# every\t10000 }}", 10000},
                                                        {"{{#every 999999999}}", 999999999}}) {
    SCOPED_TRACE(text);
    auto tmpl = parseTemplate("t.html", "{{#rows}}" + text + "x{{/every}}{{/rows}}");
    ASSERT_TRUE(tmpl) << tmpl.error().message;
    const Node& node = tmpl->nodes.at(0).body.at(0);
    EXPECT_EQ(node.kind, NodeKind::kEvery);
    EXPECT_EQ(node.text, "every");
    EXPECT_EQ(node.every, every);
    EXPECT_EQ(node.body.at(0).text, "x");
  }
}

// An unclosed section is reported at its opening tag, such as 2:3 for "x\n  {{#rows}}". "var o = "
// is eight characters, so the triple brace is reported at column 9. Columns count code points: 'é'
// is two bytes yet one column, and CR LF or a lone CR each start a new line. '[' follows 'Z' and
// '`' precedes 'a' in ASCII, testing the edges of the letter ranges.
TEST(ParseTemplate, SyntaxErrorsNamePosition) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"unclosed section", "x\n  {{#rows}}",
       "t.html:2:3: {{#rows}} is never closed with {{/rows}}"},
      {"unclosed empty test", "{{^rows}}", "t.html:1:1: {{^rows}} is never closed with {{/rows}}"},
      {"close without open", "ab{{/rows}}", "t.html:1:3: {{/rows}} without an open section"},
      {"wrong close", "{{#rows}}\n{{/row}}", "t.html:2:1: {{/row}} closes {{#rows}} opened at 1:1"},
      {"unclosed tag", "{{#rows}}{{1", "t.html:1:10: {{ is never closed with }}"},
      {"unclosed comment", "{{! never", "t.html:1:1: {{! comment is never closed with }}"},
      {"empty tag", "{{ }}", "t.html:1:1: empty tag {{}}: write a name, such as {{1}}"},
      {"two words", "{{a b}}",
       "t.html:1:1: {{a b}} is not a tag: a name has only letters, "
       "digits and _ - ."},
      {"a bracket, right after Z", "{{a[b}}",
       "t.html:1:1: {{a[b}} is not a tag: a name has only letters, digits and _ - ."},
      {"a backquote, right before a", "{{`}}",
       "t.html:1:1: {{`}} is not a tag: a name has only letters, digits and _ - ."},
      {"triple brace", "var o = {{{#rows}}",
       "t.html:1:9: {{{#rows}} is not a tag: a name has only letters, "
       "digits and _ - . (to write \"{\" right before a tag, put a blank between: { {{)"},
      {"a part of the rows without its count", "{{#rows first}}",
       "t.html:1:1: {{#rows first}}: a part of the rows is written {{#rows first N}} or "
       "{{#rows after N}}, N of at most nine digits"},
      {"a part of the rows by an unknown word", "{{#rows last 5}}",
       "t.html:1:1: {{#rows last 5}}: a part of the rows is written {{#rows first N}} or "
       "{{#rows after N}}, N of at most nine digits"},
      {"a negative count", "{{#rows after -1}}",
       "t.html:1:1: {{#rows after -1}}: a part of the rows is written {{#rows first N}} or "
       "{{#rows after N}}, N of at most nine digits"},
      {"a count of ten digits", "{{#rows first 1000000000}}",
       "t.html:1:1: {{#rows first 1000000000}}: a part of the rows is written {{#rows first N}} "
       "or {{#rows after N}}, N of at most nine digits"},
      {"a part of the empty test", "{{^rows first 5}}",
       "t.html:1:1: {{^rows first 5}}: a part of the rows is written {{#rows first N}} or "
       "{{#rows after N}}, N of at most nine digits"},
      {"every without its count", "{{#every}}",
       "t.html:1:1: {{#every}}: a part after every Nth row is written {{#every N}}, N from 1 to "
       "nine digits"},
      {"every 0th row", "{{#every 0}}",
       "t.html:1:1: {{#every 0}}: a part after every Nth row is written {{#every N}}, N from 1 to "
       "nine digits"},
      {"every of ten digits", "{{#every 1000000000}}",
       "t.html:1:1: {{#every 1000000000}}: a part after every Nth row is written {{#every N}}, N "
       "from 1 to nine digits"},
      {"every by a word", "{{#every other}}",
       "t.html:1:1: {{#every other}}: a part after every Nth row is written {{#every N}}, N from 1 "
       "to nine digits"},
      {"every as a test", "{{^every 2}}",
       "t.html:1:1: {{^every 2}}: a part after every Nth row is written {{#every N}}, N from 1 to "
       "nine digits"},
      {"every closed as rows", "{{#rows}}{{#every 2}}{{/rows}}",
       "t.html:1:22: {{/rows}} closes {{#every}} opened at 1:10"},
      {"columns count code points, CR LF is one break", "\xC3\xA9\xE2\x82\xAC\r\n\xC3\xA9{{/x}}",
       "t.html:2:2: {{/x}} without an open section"},
      {"lone CR is a break", "a\rb{{/x}}", "t.html:2:2: {{/x}} without an open section"},
  };
  // ASSERT_FALSE stops the case before error() is read from a successful result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tmpl = parseTemplate("t.html", c.text);
    ASSERT_FALSE(tmpl);
    EXPECT_EQ(tmpl.error().kind, ErrorKind::Format);
    EXPECT_EQ(tmpl.error().message, c.want);
  }
}

}  // namespace
}  // namespace csvshare::html
