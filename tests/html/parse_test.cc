#include <gtest/gtest.h>

#include "html/template.h"

namespace csvshare::html {
namespace {

TEST(ParseTemplate, BuildsTheTreeWithPositions) {
  auto tmpl =
      parseTemplate("t.html", "a\n{{#rows}}{{ 1 }}{{! note }}\r\n{{/rows}}{{^rows}}none{{/rows}}");
  ASSERT_TRUE(tmpl) << tmpl.error().message;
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
      {"triple brace", "var o = {{{#rows}}",
       "t.html:1:9: {{{#rows}} is not a tag: a name has only letters, "
       "digits and _ - . (to write \"{\" right before a tag, put a blank between: { {{)"},
      {"columns count code points, CR LF is one break", "\xC3\xA9\xE2\x82\xAC\r\n\xC3\xA9{{/x}}",
       "t.html:2:2: {{/x}} without an open section"},
      {"lone CR is a break", "a\rb{{/x}}", "t.html:2:2: {{/x}} without an open section"},
  };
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
