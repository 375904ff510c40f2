#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "html/template.h"
#include "tests/text/recording_sink.h"

namespace csvshare::html {
namespace {

using namespace std::literals;

const std::string kHead = "<meta charset=\"utf-8\">";

using testing::RecordingSink;

Result<std::vector<Insertion>> analyseText(std::string_view text, Template* out = nullptr) {
  auto tmpl = parseTemplate("t.html", text);
  if (!tmpl) {
    return std::unexpected(tmpl.error());
  }
  auto insertions = analyseTemplate(*tmpl);
  if (out != nullptr) {
    *out = std::move(*tmpl);
  }
  return insertions;
}

// Template fragments (after the meta charset) with one hostile value: the
// context and chain of each insertion, and the page the value gives.
struct Accepted {
  std::string name;
  std::string fragment;
  std::string value;
  std::vector<std::string> insertions;  // "context | chain"
  std::string page;                     // without kHead
};

const std::vector<Accepted> kAccepted = {
    {"text: markup, references, CR, NUL, invalid UTF-8"s,
     "{{#rows}}<td>{{1}}</td>{{/rows}}"s,
     "<img src=x onerror=alert(1)>&amp;\r\n\x00\xFF<\xE2\x82"s,
     {
         "text | html"s,
     },
     "<td>&lt;img src=x onerror=alert(1)&gt;&amp;amp;&#13;\n\xEF\xBF\xBD\xEF\xBF\xBD&lt;\xEF\xBF\xBD</td>"s},
    {"double-quoted attribute"s,
     "{{#rows}}<td title=\"{{1}}\">{{/rows}}"s,
     "\" onmouseover=alert(1) x=\""s,
     {
         "the double-quoted value of title in <td> | html"s,
     },
     "<td title=\"&#34; onmouseover=alert(1) x=&#34;\">"s},
    {"single-quoted attribute"s,
     "{{#rows}}<td title='{{1}}'>{{/rows}}"s,
     "' onmouseover='alert(1)"s,
     {
         "the single-quoted value of title in <td> | html"s,
     },
     "<td title='&#39; onmouseover=&#39;alert(1)'>"s},
    {"title is RCDATA"s,
     "{{#rows}}<title>{{1}}</title>{{/rows}}"s,
     "</title><script>alert(1)</script>"s,
     {
         "the text of <title> | html"s,
     },
     "<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>"s},
    {"textarea: RCDATA and the leading LF"s,
     "{{#rows}}<textarea>{{1}}</textarea>{{/rows}}"s,
     "\n</textarea><img src=x onerror=alert(1)>"s,
     {
         "the text of <textarea>, directly after its start tag | lf,html"s,
     },
     "<textarea>\n\n&lt;/textarea&gt;&lt;img src=x onerror=alert(1)&gt;</textarea>"s},
    {"pre: the leading LF"s,
     "{{#rows}}<pre>{{1}}</pre>{{/rows}}"s,
     "\n  lead"s,
     {
         "text directly after a <pre> or <listing> start tag | lf,html"s,
     },
     "<pre>\n\n  lead</pre>"s},
    {"pre with its own LF first"s,
     "{{#rows}}<pre>\n{{1}}</pre>{{/rows}}"s,
     "\nx"s,
     {
         "text | html"s,
     },
     "<pre>\n\nx</pre>"s},
    {"JS double-quoted string"s,
     "{{#rows}}<script>var v = \"{{1}}\";</script>{{/rows}}"s,
     "</script><!--<script>\\\"; alert(1); //"s,
     {
         "a double-quoted JS string in <script> | js-string"s,
     },
     "<script>var v = \"\\x3c\\x2fscript\\x3e\\x3c\\x21--\\x3cscript\\x3e\\x5c\\x22\\x3b alert\\x281\\x29\\x3b \\x2f\\x2f\";</script>"s},
    {"JS single-quoted string, U+2028"s,
     "{{#rows}}<script>var v = '{{1}}';</script>{{/rows}}"s,
     "'+alert(1)+'\xE2\x80\xA8"s,
     {
         "a single-quoted JS string in <script> | js-string"s,
     },
     "<script>var v = '\\x27\\x2balert\\x281\\x29\\x2b\\x27\\u2028';</script>"s},
    {"JS expression becomes a literal"s,
     "{{#rows}}<script>var v = {{1}};</script>{{/rows}}"s,
     "alert(1)"s,
     {
         "JS code where an expression starts in <script> | js-literal"s,
     },
     "<script>var v = \"alert\\x281\\x29\";</script>"s},
    {"self-closing script tag and odd end tag"s,
     "{{#rows}}<script/>var v = {{1}};</ScRiPt >{{/rows}}"s,
     "a"s,
     {
         "JS code where an expression starts in <script> | js-literal"s,
     },
     "<script/>var v = \"a\";</ScRiPt >"s},
    {"loop inside a script array"s,
     "<script>var cells = [{{#rows}}{{1}},{{/rows}}];</script>"s,
     "a\"b"s,
     {
         "JS code where an expression starts in <script> | js-literal"s,
     },
     "<script>var cells = [\"a\\x22b\",];</script>"s},
    {"event handler string, references in the value"s,
     "{{#rows}}<button onclick=\"f('{{1}}')\">{{/rows}}"s,
     "&#39;); alert(1); (&#39;"s,
     {
         "the double-quoted value of onclick in <button>, a single-quoted JS string | js-string,html"s,
     },
     "<button onclick=\"f('\\x26\\x2339\\x3b\\x29\\x3b alert\\x281\\x29\\x3b \\x28\\x26\\x2339\\x3b')\">"s},
    {"event handler with decoded quotes"s,
     "{{#rows}}<button onclick=\"f(&quot;{{1}}&quot;, {{1}})\">{{/rows}}"s,
     "\"'"s,
     {
         "the double-quoted value of onclick in <button>, a double-quoted JS string | js-string,html"s,
         "the double-quoted value of onclick in <button>, JS code where an expression starts | js-literal,html"s,
     },
     "<button onclick=\"f(&quot;\\x22\\x27&quot;, &#34;\\x22\\x27&#34;)\">"s},
    {"event handler after return"s,
     "{{#rows}}<button onclick=\"return {{1}}\">{{/rows}}"s,
     "x"s,
     {
         "the double-quoted value of onclick in <button>, JS code where an expression starts | js-literal,html"s,
     },
     "<button onclick=\"return &#34;x&#34;\">"s},
    {"URL start, disguised javascript"s,
     "{{#rows}}<a href=\"{{1}}\"></a>{{/rows}}"s,
     " JaVaScRiPt:alert(1)"s,
     {
         "the double-quoted value of href in <a>, the start of a URL | url-filter,html"s,
     },
     "<a href=\"#blocked\"></a>"s},
    {"URL start after blanks, https kept"s,
     "{{#rows}}<a href=\" {{1}}#x\"></a>{{/rows}}"s,
     "https://example.org/a b?q=<\"'>"s,
     {
         "the double-quoted value of href in <a>, the start of a URL | url-filter,html"s,
     },
     "<a href=\" https://example.org/a%20b?q=%3C%22%27%3E#x\"></a>"s},
    {"URL query"s,
     "{{#rows}}<a href=\"/find?q={{1}}\"></a>{{/rows}}"s,
     "a&b=c#d e"s,
     {
         "the double-quoted value of href in <a>, a URL query | url-component,html"s,
     },
     "<a href=\"/find?q=a%26b%3Dc%23d%20e\"></a>"s},
    {"mailto path"s,
     "{{#rows}}<a href=\"mailto:{{1}}\"></a>{{/rows}}"s,
     "a@b?c"s,
     {
         "the double-quoted value of href in <a>, a URL path | url-component,html"s,
     },
     "<a href=\"mailto:a%40b%3Fc\"></a>"s},
    {"URL path and fragment"s,
     "{{#rows}}<a href=\"http://x/{{1}}#{{1}}\"></a>{{/rows}}"s,
     "/"s,
     {
         "the double-quoted value of href in <a>, a URL path | url-component,html"s,
         "the double-quoted value of href in <a>, a URL fragment | url-component,html"s,
     },
     "<a href=\"http://x/%2F#%2F\"></a>"s},
    {"value at URL start, then after a value"s,
     "{{#rows}}<a href=\"{{1}}/{{1}}\"></a>{{/rows}}"s,
     "javascript:x"s,
     {
         "the double-quoted value of href in <a>, the start of a URL | url-filter,html"s,
         "the double-quoted value of href in <a>, a URL after a value | url-component,html"s,
     },
     "<a href=\"#blocked/javascript%3Ax\"></a>"s},
    {"CSS string in style attribute"s,
     "{{#rows}}<p style=\"font-family: '{{1}}'\">{{/rows}}"s,
     "x'); background: url(javascript:alert(1)); ('"s,
     {
         "the double-quoted value of style in <p>, a CSS string | css-string,html"s,
     },
     "<p style=\"font-family: 'x\\000027 \\000029 \\00003b  background\\00003a  url\\000028 javascript\\00003a alert\\000028 1\\000029 \\000029 \\00003b  \\000028 \\000027 '\">"s},
    {"CSS string in style element"s,
     "{{#rows}}<style>p::after { content: \"{{1}}\"; }</style>{{/rows}}"s,
     "</style><script>alert(1)</script>"s,
     {
         "a CSS string in <style> | css-string"s,
     },
     "<style>p::after { content: \"\\00003c \\00002f style\\00003e \\00003c script\\00003e alert\\000028 1\\000029 \\00003c \\00002f script\\00003e \"; }</style>"s},
    {"CSS url() in style attribute"s,
     "{{#rows}}<p style=\"background-image: url('{{1}}')\">{{/rows}}"s,
     "javascript:alert(1)"s,
     {
         "the double-quoted value of style in <p>, a CSS url() string, the start of a URL | url-filter,css-string,html"s,
     },
     "<p style=\"background-image: url('\\000023 blocked')\">"s},
    {"CSS url() in style element"s,
     "{{#rows}}<style>a { background: url( \"/i?{{1}}\" ) }</style>{{/rows}}"s,
     "a b"s,
     {
         "a CSS url() string, a URL query in <style> | url-component,css-string"s,
     },
     "<style>a { background: url( \"/i?a\\000025 20b\" ) }</style>"s},
    {"plain attributes and text"s,
     "{{#rows}}<div data-x=\"{{1}}\" class=\"{{0}}\">{{1}}</div>{{/rows}}"s,
     "<"s,
     {
         "the double-quoted value of data-x in <div> | html"s,
         "the double-quoted value of class in <div> | html"s,
         "text | html"s,
     },
     "<div data-x=\"&lt;\" class=\"0.25\">&lt;</div>"s},
    {"comments with --!> and <!---->"s,
     "<!-- a -- b --!><!---->{{#rows}}<p>{{1}}{{/rows}}"s,
     "x"s,
     {
         "text | html"s,
     },
     "<!-- a -- b --!><!----><p>x"s},
    {"empty comment <!--->"s,
     "<body><!--->{{#rows}}{{1}}{{/rows}}"s,
     "x"s,
     {
         "text | html"s,
     },
     "<body><!--->x"s},
    {"bogus comments"s,
     "<body><?php x ?></ x>{{#rows}}{{1}}{{/rows}}"s,
     "x"s,
     {
         "text | html"s,
     },
     "<body><?php x ?></ x>x"s},
    {"a lone < in text"s,
     "{{#rows}}<p>a < b {{1}} &amp; {{1}}</p>{{/rows}}"s,
     "x"s,
     {
         "text | html"s,
         "text | html"s,
     },
     "<p>a < b x &amp; x</p>"s},
    {"doctype and template element"s,
     "<!DOCTYPE html><html><body><template><p>{{#rows}}{{1}}{{/rows}}</template>"s,
     "x"s,
     {
         "text inside <template> | html"s,
     },
     "<!DOCTYPE html><html><body><template><p>x</template>"s},
    {") followed by + is no regex"s,
     "<script>var a = (b) + 1; var v = \"{{#rows}}{{1}}{{/rows}}\";</script>"s,
     "x"s,
     {
         "a double-quoted JS string in <script> | js-string"s,
     },
     "<script>var a = (b) + 1; var v = \"x\";</script>"s},
    {"regex with a slash in a class after a block"s,
     "<script>if (a) { b() } var v = \"{{#rows}}{{1}}{{/rows}}\"; var r = /[/]{2}/g.test(v) // x</script>"s,
     "x"s,
     {
         "a double-quoted JS string in <script> | js-string"s,
     },
     "<script>if (a) { b() } var v = \"x\"; var r = /[/]{2}/g.test(v) // x</script>"s},
    {"template literal with braces in module"s,
     "<script type=\"module\">const v = `${ {a:1}.a }` + \"{{#rows}}{{1}}{{/rows}}\";</script>"s,
     "x"s,
     {
         "a double-quoted JS string in <script> | js-string"s,
     },
     "<script type=\"module\">const v = `${ {a:1}.a }` + \"x\";</script>"s},
    {"postfix ++ then +"s,
     "<script>x = a++ + \"{{#rows}}{{1}}{{/rows}}\";</script>"s,
     "x"s,
     {
         "a double-quoted JS string in <script> | js-string"s,
     },
     "<script>x = a++ + \"x\";</script>"s},
    {"quotes inside a JS comment"s,
     "<script>/* \"' */ var v = \"{{#rows}}{{1}}{{/rows}}\";</script>"s,
     "x"s,
     {
         "a double-quoted JS string in <script> | js-string"s,
     },
     "<script>/* \"' */ var v = \"x\";</script>"s},
    {"text after a select and after a template with a col"s,
     "<select><option>x</option></select><template><col></template><title>{{#rows}}<img title={{1}}>{{/rows}}</title>"s,
     "x onerror=alert(1) src=x"s,
     {
         "the text of <title> | html"s,
     },
     "<select><option>x</option></select><template><col></template><title><img title=x onerror=alert(1) src=x></title>"s},
    {"option text inside a select; control characters"s,
     "<select>{{#rows}}<option>{{1}}</option>{{/rows}}</select><script>f([{{#rows}}{{1}},{{/rows}}])</script>"s,
     "\x1b$B"s,
     {
         "text inside <select>, <option> | html"s,
         "JS code where an expression starts in <script> | js-literal"s,
     },
     "<select><option>&#27;$B</option></select><script>f([\"\\x1b\\x24B\",])</script>"s},
    {"http and relative base"s,
     "<base href=\"https://example.org/r/\"><base href=\"/r/\">{{#rows}}<a href=\"{{1}}\"></a>{{/rows}}"s,
     "x"s,
     {
         "the double-quoted value of href in <a>, the start of a URL | url-filter,html"s,
     },
     "<base href=\"https://example.org/r/\"><base href=\"/r/\"><a href=\"x\"></a>"s},
    {"finished escapes before a value"s,
     "{{#rows}}<script>var v = \"\\x41\\u0041\\u{41}\\101\\n{{1}}\";</script><p style=\"font-family: '\\41 \\000041 {{1}}'\">{{/rows}}"s,
     "12"s,
     {
         "a double-quoted JS string in <script> | js-string"s,
         "the double-quoted value of style in <p>, a CSS string | css-string,html"s,
     },
     "<script>var v = \"\\x41\\u0041\\u{41}\\101\\n12\";</script><p style=\"font-family: '\\41 \\000041 12'\">"s},
    {"value as an object key and after a block"s,
     "<script>var o = { {{#rows}}{{1}}: 1, {{/rows}} }; if (a) { x = [{{#rows}}{{1}},{{/rows}}] }</script>"s,
     "use strict"s,
     {
         "JS code where an expression starts in <script> | js-literal"s,
         "JS code where an expression starts in <script> | js-literal"s,
     },
     "<script>var o = { \"use strict\": 1,  }; if (a) { x = [\"use strict\",] }</script>"s},
    {"JSON data blocks"s,
     "<script type=\"application/json\">[{{#rows}}{{1}}, \"a{{1}}\", {{/rows}}0]</script><script type=\"Application/LD+JSON\">{\"a\": [{{#rows}}{{1}}, {{/rows}}0]}</script>"s,
     "</script>\"\\\n\xE2\x80\xA8"s,
     {
         "JS code where an expression starts in a JSON <script> data block | json-literal"s,
         "a double-quoted JS string in a JSON <script> data block | json-string"s,
         "JS code where an expression starts in a JSON <script> data block | json-literal"s,
     },
     "<script type=\"application/json\">[\"\\u003c/script\\u003e\\u0022\\u005c\\u000a\\u2028\", \"a\\u003c/script\\u003e\\u0022\\u005c\\u000a\\u2028\", 0]</script><script type=\"Application/LD+JSON\">{\"a\": [\"\\u003c/script\\u003e\\u0022\\u005c\\u000a\\u2028\", 0]}</script>"s},
    {"the share in CSS code"s,
     "{{#rows}}<p style=\"width: calc({{0}} * 100%)\"><style>p { opacity: {{0}} }</style>{{/rows}}"s,
     "x"s,
     {
         "the double-quoted value of style in <p>, CSS code outside a string | css-number,html"s,
         "CSS code outside a string in <style> | css-number"s,
     },
     "<p style=\"width: calc(0.25 * 100%)\"><style>p { opacity: 0.25 }</style>"s},
    {"empty test"s, "{{^rows}}<p>No rows</p>{{/rows}}"s, "x"s, {}, ""s},
    {"figures of the table anywhere, escaped for their place, numbers in CSS code"s,
     "<p title=\"{{rowCount}}\">{{fullCount}}</p><script>var n = {{lowestCount}};</script>"
     "<p style=\"width: calc({{lowestShare}} * 100%)\">{{#rows}}{{rowCount}}{{/rows}}"
     "{{^rows}}{{rowCount}}{{/rows}}"s,
     "x"s,
     {
         "the double-quoted value of title in <p> | html"s,
         "text | html"s,
         "JS code where an expression starts in <script> | js-literal"s,
         "the double-quoted value of style in <p>, CSS code outside a string | css-number,html"s,
         "text | html"s,
         "text | html"s,
     },
     "<p title=\"1\">0</p><script>var n = \"1\";</script>"
     "<p style=\"width: calc(0.25 * 100%)\">1"s},
};

TEST(AnalyseTemplate, ContextsChainsAndEscapedOutput) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE(c.name);
    Template tmpl;
    auto insertions = analyseText(kHead + c.fragment, &tmpl);
    ASSERT_TRUE(insertions) << insertions.error().message;
    std::vector<std::string> got;
    for (const Insertion& insertion : *insertions) {
      got.push_back(insertion.context + " | " + describeChain(insertion.chain));
    }
    EXPECT_EQ(got, c.insertions);
    RecordingSink sink;
    ASSERT_TRUE(renderTemplate(tmpl, std::vector<Row>{{"0.25", c.value}}, sink));
    EXPECT_EQ(sink.bytes(), kHead + c.page);
  }
}

// Templates refused before anything is written, each with its whole message.
struct Refused {
  std::string name;
  std::string fragment;
  std::string message;
};

const std::vector<Refused> kRefused = {
    {"35 unquoted attribute value"s, "{{#rows}}<td title={{1}}>{{/rows}}"s,
     "t.html:1:42: cannot insert {{1}} in the unquoted value of title in <td>"s},
    {"unquoted value after text"s, "{{#rows}}<td title=x{{1}}>{{/rows}}"s,
     "t.html:1:43: cannot insert {{1}} in the unquoted value of title in <td>"s},
    {"unquoted value in a part of the rows"s, "{{#rows after 5}}<td title={{1}}>{{/rows}}"s,
     "t.html:1:50: cannot insert {{1}} in the unquoted value of title in <td>"s},
    {"a part of the rows in a part"s, "{{#rows first 2}}{{#rows after 1}}{{/rows}}{{/rows}}"s,
     "t.html:1:40: {{#rows}} cannot stand inside another {{#rows}} or {{^rows}}"s},
    {"36 unquoted URL"s, "{{#rows}}<a href={{1}}>{{/rows}}"s,
     "t.html:1:40: cannot insert {{1}} in the unquoted value of href in <a>"s},
    {"37 tag name"s, "{{#rows}}<h{{1}}>{{/rows}}"s,
     "t.html:1:34: cannot insert {{1}} in a tag name"s},
    {"37 attribute name"s, "{{#rows}}<td {{1}}>{{/rows}}"s,
     "t.html:1:36: cannot insert {{1}} in the attributes of <td>, outside a quoted value"s},
    {"attribute name after a value"s, "{{#rows}}<td title=\"x\" {{1}}>{{/rows}}"s,
     "t.html:1:46: cannot insert {{1}} in the attributes of <td>, outside a quoted value"s},
    {"tag name right after <"s, "{{#rows}}<{{1}}>{{/rows}}"s,
     "t.html:1:33: cannot insert {{1}} in a tag name"s},
    {"end tag attributes"s, "{{#rows}}</td {{1}}>{{/rows}}"s,
     "t.html:1:37: cannot insert {{1}} in the attributes of </td>, outside a quoted value"s},
    {"38 comment"s, "{{#rows}}<!-- {{1}} -->{{/rows}}"s,
     "t.html:1:37: cannot insert {{1}} in an HTML comment"s},
    {"doctype"s, "{{#rows}}<!DOCTYPE {{1}}>{{/rows}}"s,
     "t.html:1:42: cannot insert {{1}} in a DOCTYPE"s},
    {"bogus comment"s, "{{#rows}}<?x {{1}}>{{/rows}}"s,
     "t.html:1:36: cannot insert {{1}} in markup after \"<?\", \"<!\" or \"</\""s},
    {"39 template literal"s, "{{#rows}}<script>var v = `{{1}}`;</script>{{/rows}}"s,
     "t.html:1:49: cannot insert {{1}} in a JS template literal in <script>"s},
    {"39 regex"s, "{{#rows}}<script>var r = /{{1}}/;</script>{{/rows}}"s,
     "t.html:1:49: cannot insert {{1}} in JS code after \"/\" in <script>"s},
    {"JS line comment"s, "{{#rows}}<script>// {{1}}\n</script>{{/rows}}"s,
     "t.html:1:43: cannot insert {{1}} in a JS comment in <script>"s},
    {"JS string after a backslash"s, "{{#rows}}<script>var v = \"\\{{1}}\";</script>{{/rows}}"s,
     "t.html:1:50: cannot insert {{1}} in a JS string after a backslash in <script>"s},
    {"JS directly after a name"s, "{{#rows}}<script>var v = x{{1}};</script>{{/rows}}"s,
     "t.html:1:49: cannot insert {{1}} in a JS name, keyword or number in <script>"s},
    {"JS after a dot"s, "{{#rows}}<script>var v = a.{{1}};</script>{{/rows}}"s,
     "t.html:1:50: cannot insert {{1}} in JS code after \".\" in <script>"s},
    {"slash after ) leaves the rest unread"s,
     "{{#rows}}<script>var v = (a) / 2; var w = \"{{1}}\";</script>{{/rows}}"s,
     "t.html:1:66: cannot insert {{1}} in JS code after the \"/\" at line 1, column 52 in <script>: that \"/\" may divide or start a regular expression, which cannot be told without parsing the whole script, so nothing after it is read; a separate <script> element starts afresh"s},
    {"slash after ++ leaves the rest unread"s,
     "{{#rows}}<script>var v = a++ / 2; var w = \"{{1}}\";</script>{{/rows}}"s,
     "t.html:1:66: cannot insert {{1}} in JS code after the \"/\" at line 1, column 52 in <script>: that \"/\" may divide or start a regular expression, which cannot be told without parsing the whole script, so nothing after it is read; a separate <script> element starts afresh"s},
    {"partial end tag in script"s, "{{#rows}}<script>var v = \"</scr{{1}}\";</script>{{/rows}}"s,
     "t.html:1:54: cannot insert {{1}} in <script> after \"</scr\""s},
    {"script with src"s, "{{#rows}}<script src=\"x.js\">var v = \"{{1}}\";</script>{{/rows}}"s,
     "t.html:1:60: cannot insert {{1}} in a <script> with src or a type other than JavaScript or JSON"s},
    {"script of a template type"s,
     "{{#rows}}<script type=\"text/template\">\"{{1}}\"</script>{{/rows}}"s,
     "t.html:1:62: cannot insert {{1}} in a <script> with src or a type other than JavaScript or JSON"s},
    {"import map"s,
     "{{#rows}}<script type=\"importmap\">{\"imports\": {\"a\": \"{{1}}\"}}</script>{{/rows}}"s,
     "t.html:1:76: cannot insert {{1}} in a <script> with src or a type other than JavaScript or JSON"s},
    {"JSON single-quoted string"s,
     "{{#rows}}<script type=\"application/json\">['{{1}}']</script>{{/rows}}"s,
     "t.html:1:66: cannot insert {{1}} in a single-quoted JS string in a JSON <script> data block"s},
    {"the value in CSS code"s, "{{#rows}}<p style=\"width: calc({{1}} * 100%)\">{{/rows}}"s,
     "t.html:1:54: cannot insert {{1}} in the double-quoted value of style in <p>, CSS code outside a string"s},
    {"the share in a CSS comment"s, "{{#rows}}<style>/* {{0}} */</style>{{/rows}}"s,
     "t.html:1:42: cannot insert {{0}} in a CSS comment in <style>"s},
    {"<!-- in script"s, "<script>var a = \"<!--\";</script>"s,
     "t.html:1:43: script text may not contain \"<!--\" (in any case): write \"\\x3C!--\" instead"s},
    {"<script in script, any case"s, "<script>var a = \"<SCRIPT\";</script>"s,
     "t.html:1:46: script text may not contain \"<script\" (in any case): write \"\\x3Cscript\" instead"s},
    {"JS string across a line break"s, "<script>var a = \"unclosed;\n</script>"s,
     "t.html:1:49: a JS string is not closed before the end of its line"s},
    {"script ends in a template literal"s, "<script>var a = `x</script>"s,
     "t.html:1:49: <script> ends inside a JS template literal"s},
    {"<!-- in JS code"s, "<script>if (a <!-- b) {}</script>"s,
     "t.html:1:40: script text may not contain \"<!--\" (in any case): write \"\\x3C!--\" instead"s},
    {"<!-- in an event handler"s, "<button onclick=\"a<!--b\">"s,
     "t.html:1:43: \"<!-\" in JS starts an HTML-like comment, which is not supported"s},
    {"--> in an event handler"s, "<button onclick=\"a-->b\">"s,
     "t.html:1:43: \"-->\" in JS is not supported: it may start an HTML-like comment"s},
    {"backslash in JS code"s, "<script>var a = \\u0061;</script>"s,
     "t.html:1:39: a backslash outside a JS string or regular expression is not supported"s},
    {"40 CSS outside a string"s, "{{#rows}}<p style=\"color: {{1}}\">{{/rows}}"s,
     "t.html:1:49: cannot insert {{1}} in the double-quoted value of style in <p>, CSS code outside a string"s},
    {"CSS comment"s, "{{#rows}}<p style=\"/* {{1}} */\">{{/rows}}"s,
     "t.html:1:45: cannot insert {{1}} in the double-quoted value of style in <p>, a CSS comment"s},
    {"unquoted url("s, "<p style=\"background: url(x.png)\">"s,
     "t.html:1:49: url( without quotes is not supported in CSS: write url(\"...\")"s},
    {"@import string"s, "{{#rows}}<style>@import \"{{1}}\";</style>{{/rows}}"s,
     "t.html:1:48: cannot insert {{1}} in a CSS string that names something to load (@import or a function) in <style>"s},
    {"@import url()"s, "{{#rows}}<style>@import url(\"{{1}}\");</style>{{/rows}}"s,
     "t.html:1:52: cannot insert {{1}} in a CSS string that names something to load (@import or a function) in <style>"s},
    {"string inside another CSS function"s,
     "{{#rows}}<style>a { b: image-set(\"{{1}}\" 1x) }</style>{{/rows}}"s,
     "t.html:1:57: cannot insert {{1}} in a CSS string that names something to load (@import or a function) in <style>"s},
    {"CSS string after a backslash"s,
     "{{#rows}}<style>p { content: \"\\{{1}}\" }</style>{{/rows}}"s,
     "t.html:1:54: cannot insert {{1}} in a CSS string after a backslash in <style>"s},
    {"CSS string across a line break"s, "<style>p { content: \"x\n\" }</style>"s,
     "t.html:1:45: a CSS string is not closed before the end of its line"s},
    {"backslash in CSS code"s, "<style>p { \\75 rl: x }</style>"s,
     "t.html:1:34: a backslash outside a CSS string is not supported"s},
    {"backslash in a CSS url string"s,
     "<style>a { background: url(\"\\6a avascript:x\") }</style>"s,
     "t.html:1:51: a backslash in a CSS url() string is not supported"s},
    {"javascript: URL written by the template"s,
     "{{#rows}}<a href=\"javascript:f('{{1}}')\">{{/rows}}"s,
     "t.html:1:55: cannot insert {{1}} in the double-quoted value of href in <a>, a URL whose scheme is not http, https or mailto"s},
    {"javascript: URL written with a reference"s,
     "{{#rows}}<a href=\"&#106;avascript:f('{{1}}')\">{{/rows}}"s,
     "t.html:1:60: cannot insert {{1}} in the double-quoted value of href in <a>, a URL whose scheme is not http, https or mailto"s},
    {"javascript: URL with a tab reference and blanks"s,
     "{{#rows}}<a href=\" JAVA&#x09;script:{{1}}\">{{/rows}}"s,
     "t.html:1:59: cannot insert {{1}} in the double-quoted value of href in <a>, a URL whose scheme is not http, https or mailto"s},
    {"data: URL written by the template"s, "{{#rows}}<a href=\"data:text/html,{{1}}\">{{/rows}}"s,
     "t.html:1:56: cannot insert {{1}} in the double-quoted value of href in <a>, a URL whose scheme is not http, https or mailto"s},
    {"colon after a value at the URL start"s, "{{#rows}}<a href=\"{{1}}:x\">{{/rows}}"s,
     "t.html:1:46: a \":\" after a value at the start of a URL could make the value a scheme"s},
    {"colon after a value inside the first word"s,
     "{{#rows}}<a href=\"ja{{1}}vascript:x\">{{/rows}}"s,
     "t.html:1:56: a \":\" after a value at the start of a URL could make the value a scheme"s},
    {"URL directly after &"s, "{{#rows}}<a href=\"&{{1}}\">{{/rows}}"s,
     "t.html:1:42: cannot insert {{1}} in the double-quoted value of href in <a>, inside the character reference &"s},
    {"plain attribute directly after &amp"s, "{{#rows}}<p title=\"&amp{{1}}\">{{/rows}}"s,
     "t.html:1:46: cannot insert {{1}} in the double-quoted value of title in <p>, directly after \"&\""s},
    {"text directly after &"s, "{{#rows}}<p>&{{1}}</p>{{/rows}}"s,
     "t.html:1:36: cannot insert {{1}} in text directly after \"&\""s},
    {"text directly after &#"s, "{{#rows}}<p>&#{{1}}</p>{{/rows}}"s,
     "t.html:1:37: cannot insert {{1}} in text directly after \"&\""s},
    {"named reference in an event handler"s, "<p onclick=\"f(&nbsp;)\">"s,
     "t.html:1:42: the character reference &nbsp; in the value of onclick is not supported here: use &amp; &lt; &gt; &quot; &apos; or a numeric reference to an ASCII character"s},
    {"bare & in an event handler"s, "<p onclick=\"a & b\">"s,
     "t.html:1:38: an \"&\" in the value of onclick must start a character reference ending in \";\", such as &amp;"s},
    {"non-ASCII numeric reference in an event handler"s, "<p onclick=\"f(&#x80;)\">"s,
     "t.html:1:42: the character reference &#x80; in the value of onclick is not supported here: use &amp; &lt; &gt; &quot; &apos; or a numeric reference to an ASCII character"s},
    {"srcdoc"s, "{{#rows}}<iframe srcdoc=\"{{1}}\">{{/rows}}"s,
     "t.html:1:48: cannot insert {{1}} in the double-quoted value of srcdoc in <iframe> (csvshare inserts no value in the attributes of <iframe>, an element that loads or defines code or decides how the page is read)"s},
    {"srcset"s, "{{#rows}}<img srcset=\"{{1}}\">{{/rows}}"s,
     "t.html:1:45: cannot insert {{1}} in the double-quoted value of srcset in <img> (csvshare inserts no value there: it holds a list of URLs, which csvshare does not check one by one)"s},
    {"ping"s, "{{#rows}}<a ping=\"{{1}}\">{{/rows}}"s,
     "t.html:1:41: cannot insert {{1}} in the double-quoted value of ping in <a> (csvshare inserts no value there: it holds a list of URLs, which csvshare does not check one by one)"s},
    {"namespaced attribute"s, "{{#rows}}<use xlink:href=\"{{1}}\">{{/rows}}"s,
     "t.html:1:49: cannot insert {{1}} in the double-quoted value of xlink:href in <use> (csvshare inserts no value in a name with \":\": elsewhere it is a namespaced attribute such as xlink:href, a URL)"s},
    {"link element"s, "{{#rows}}<link rel=\"x\" href=\"{{1}}\">{{/rows}}"s,
     "t.html:1:52: cannot insert {{1}} in the double-quoted value of href in <link> (csvshare inserts no value in the attributes of <link>, an element that loads or defines code or decides how the page is read)"s},
    {"meta element"s, "{{#rows}}<meta name=\"x\" content=\"{{1}}\">{{/rows}}"s,
     "t.html:1:56: cannot insert {{1}} in the double-quoted value of content in <meta> (csvshare inserts no value in the attributes of <meta>, an element that loads or defines code or decides how the page is read)"s},
    {"base element"s, "{{#rows}}<base href=\"{{1}}\">{{/rows}}"s,
     "t.html:1:44: cannot insert {{1}} in the double-quoted value of href in <base> (csvshare inserts no value in the attributes of <base>, an element that loads or defines code or decides how the page is read)"s},
    {"object element"s, "{{#rows}}<object data=\"{{1}}\">{{/rows}}"s,
     "t.html:1:46: cannot insert {{1}} in the double-quoted value of data in <object> (csvshare inserts no value in the attributes of <object>, an element that loads or defines code or decides how the page is read)"s},
    {"script element attribute"s, "{{#rows}}<script title=\"{{1}}\"></script>{{/rows}}"s,
     "t.html:1:47: cannot insert {{1}} in the double-quoted value of title in <script> (csvshare inserts no value in the attributes of <script>, an element that loads or defines code or decides how the page is read)"s},
    {"xmp"s, "{{#rows}}<xmp>{{1}}</xmp>{{/rows}}"s,
     "t.html:1:37: cannot insert {{1}} in the raw text of <xmp>"s},
    {"iframe content"s, "{{#rows}}<iframe>{{1}}</iframe>{{/rows}}"s,
     "t.html:1:40: cannot insert {{1}} in the raw text of <iframe>"s},
    {"svg"s, "<svg><p>x</p></svg>"s,
     "t.html:1:27: <svg> is not supported: foreign content parses script, style and CDATA differently"s},
    {"math"s, "<math></math>"s,
     "t.html:1:28: <math> is not supported: foreign content parses script, style and CDATA differently"s},
    {"plaintext"s, "<plaintext>"s, "t.html:1:33: <plaintext> is not supported: it never ends"s},
    // Start tags whose content the tokenizer reads as text only once the tree
    // builder inserted them: refused where a browser may ignore them.
    {"frameset: RCDATA title read as markup"s,
     "<frameset>\n<title>{{#rows}}<frame title={{1}}>{{/rows}}</title>\n</frameset>"s,
     "t.html:1:32: <frameset> is not supported: in a page with frames browsers ignore <title>, <textarea>, <script> and <style> and read what they hold as markup"s},
    {"textarea inside a frameset"s,
     "<frameset><textarea>{{#rows}}<frame title={{1}}>{{/rows}}</textarea>"s,
     "t.html:1:32: <frameset> is not supported: in a page with frames browsers ignore <title>, <textarea>, <script> and <style> and read what they hold as markup"s},
    {"after the end of a frameset"s,
     "<frameset></frameset><title>{{#rows}}<html title={{1}}>{{/rows}}</title>"s,
     "t.html:1:32: <frameset> is not supported: in a page with frames browsers ignore <title>, <textarea>, <script> and <style> and read what they hold as markup"s},
    {"frame"s, "<frame src=\"a.html\">"s,
     "t.html:1:42: <frame> is not supported: in a page with frames browsers ignore <title>, <textarea>, <script> and <style> and read what they hold as markup"s},
    {"noframes"s, "{{#rows}}<noframes>{{1}}</noframes>{{/rows}}"s,
     "t.html:1:41: <noframes> is not supported: in a page with frames browsers ignore <title>, <textarea>, <script> and <style> and read what they hold as markup"s},
    {"noscript"s, "<noscript><style></noscript>{{#rows}}{{1}}{{/rows}}</style>"s,
     "t.html:1:32: <noscript> is not supported: browsers read what it holds as markup with scripting off and as plain text with scripting on"s},
    {"title inside select"s,
     "<select><title>{{#rows}}<option title={{1}}>{{/rows}}</title></select>"s,
     "t.html:1:37: <title> is not supported inside <select>: browsers may ignore it there and read what it holds as markup"s},
    {"style inside select, in an option"s, "<select><option><style></style></select>"s,
     "t.html:1:45: <style> is not supported inside <select>: browsers may ignore it there and read what it holds as markup"s},
    {"textarea inside select"s, "<select><textarea></textarea></select>"s,
     "t.html:1:40: <textarea> is not supported inside <select>: browsers may ignore it there and read what it holds as markup"s},
    {"select back after a template inside it"s,
     "<select><template></select></template><title></title>"s,
     "t.html:1:67: <title> is not supported inside <select>: browsers may ignore it there and read what it holds as markup"s},
    {"title after col in a template"s,
     "<template><col><title>{{#rows}}<img title={{1}}>{{/rows}}</title></template>"s,
     "t.html:1:44: <title> is not supported after <col> in a <template>: browsers may ignore it there and read what it holds as markup"s},
    {"script after col in a nested template"s,
     "<template><col><template></template><script></script></template>"s,
     "t.html:1:66: <script> is not supported after <col> in a <template>: browsers may ignore it there and read what it holds as markup"s},
    // Encoding declarations: the page's one <meta charset="utf-8"> and no other.
    {"second meta charset"s, "<meta charset=\"iso-2022-jp\">"s,
     "t.html:1:50: a second <meta charset> is not allowed: the page declares its encoding once"s},
    {"second utf-8 meta charset"s, "<meta charset=\"utf-8\">"s,
     "t.html:1:44: a second <meta charset> is not allowed: the page declares its encoding once"s},
    {"meta charset without a value"s, "<p><meta charset>"s,
     "t.html:1:39: a second <meta charset> is not allowed: the page declares its encoding once"s},
    {"http-equiv content-type, any case"s,
     "<meta HTTP-EQUIV=\" Content-Type\" content=\"text/html; charset=iso-2022-jp\">"s,
     "t.html:1:54: <meta http-equiv=\"content-type\"> is not supported: the page declares its encoding once, with <meta charset=\"utf-8\">"s},
    // Duplicate attributes: the browser keeps the first.
    {"duplicate script type"s,
     "<script type=\"importmap\" type=\"module\">{\"imports\": {\"a\": {{#rows}}{{1}}{{/rows}}}}</script>"s,
     "t.html:1:52: <script> has the attribute type twice: browsers keep only the first"s},
    {"duplicate href, other case"s, "{{#rows}}<a href=\"/x\" HREF=\"{{1}}\">{{/rows}}"s,
     "t.html:1:49: <a> has the attribute href twice: browsers keep only the first"s},
    {"duplicate event handler"s, "<p onclick=\"f()\" onclick=\"g()\">"s,
     "t.html:1:47: <p> has the attribute onclick twice: browsers keep only the first"s},
    {"duplicate plain attribute without value"s, "<p hidden hidden>"s,
     "t.html:1:39: <p> has the attribute hidden twice: browsers keep only the first"s},
    {"duplicate attribute in an end tag"s, "</p a a>"s,
     "t.html:1:30: </p> has the attribute a twice: browsers keep only the first"s},
    // <base href>: relative, http or https only.
    {"javascript base"s, "<base href=\"javascript://x/\">{{#rows}}<a href=\"{{1}}\">{{/rows}}"s,
     "t.html:1:50: <base href> must be a relative, http or https URL, not javascript: every relative URL of the page resolves against it"s},
    {"javascript base, disguised"s, "<base href=\" \tJaVa\nScript:x\">"s,
     "t.html:2:9: <base href> must be a relative, http or https URL, not javascript: every relative URL of the page resolves against it"s},
    {"data base"s, "<base href='data:text/html,x'>"s,
     "t.html:1:51: <base href> must be a relative, http or https URL, not data: every relative URL of the page resolves against it"s},
    {"mailto base"s, "<base href=\"mailto:a@b\">"s,
     "t.html:1:45: <base href> must be a relative, http or https URL, not mailto: every relative URL of the page resolves against it"s},
    {"base with a character reference"s, "<base href=\"java&#115;cript:x\">"s,
     "t.html:1:52: a character reference in <base href> is not supported"s},
    {"unquoted javascript base"s, "<base href=javascript:x>"s,
     "t.html:1:46: <base href> must be a relative, http or https URL, not javascript: every relative URL of the page resolves against it"s},
    // A value whose leading digits would complete the template's escape.
    {"JS \\x with no digit"s, "{{#rows}}<script>var v = \"\\x{{1}}\";</script>{{/rows}}"s,
     "t.html:1:51: cannot insert {{1}} in a JS string after the unfinished escape \\x in <script>"s},
    {"JS \\x with one digit"s, "{{#rows}}<script>var v = '\\x4{{1}}';</script>{{/rows}}"s,
     "t.html:1:52: cannot insert {{1}} in a JS string after the unfinished escape \\x4 in <script>"s},
    {"JS \\u00"s, "{{#rows}}<script>var v = \"\\u00{{1}}\";</script>{{/rows}}"s,
     "t.html:1:53: cannot insert {{1}} in a JS string after the unfinished escape \\u00 in <script>"s},
    {"JS \\u{"s, "{{#rows}}<button onclick=\"f('\\u{1F{{1}}')\">{{/rows}}"s,
     "t.html:1:57: cannot insert {{1}} in the double-quoted value of onclick in <button>, a JS string after the unfinished escape \\u{1F"s},
    {"JS octal escape"s, "{{#rows}}<script>var v = \"\\1{{1}}\";</script>{{/rows}}"s,
     "t.html:1:51: cannot insert {{1}} in a JS string after the unfinished escape \\1 in <script>"s},
    {"JS \\0"s, "{{#rows}}<script>var v = \"\\0{{1}}\";</script>{{/rows}}"s,
     "t.html:1:51: cannot insert {{1}} in a JS string after the unfinished escape \\0 in <script>"s},
    {"CSS hex escape"s, "{{#rows}}<style>p::after { content: \"\\0000{{1}}\" }</style>{{/rows}}"s,
     "t.html:1:65: cannot insert {{1}} in a CSS string after an unfinished hex escape in <style>"s},
    {"CSS six hex digits, blank not yet read"s,
     "{{#rows}}<p style=\"font-family: '\\000041{{1}}'\">{{/rows}}"s,
     "t.html:1:63: cannot insert {{1}} in the double-quoted value of style in <p>, a CSS string after an unfinished hex escape"s},
    // A string alone where a statement starts could be a directive ("use strict").
    {"value at the start of a script"s, "{{#rows}}<script>{{1}};</script>{{/rows}}"s,
     "t.html:1:40: cannot insert {{1}} in JS code where a statement starts in <script>"s},
    {"value after a comment at the start"s,
     "{{#rows}}<script>/* c */ // d\n{{1}}</script>{{/rows}}"s,
     "t.html:2:1: cannot insert {{1}} in JS code where a statement starts in <script>"s},
    {"value after a directive"s, "{{#rows}}<script>'use strict'; {{1}}</script>{{/rows}}"s,
     "t.html:1:54: cannot insert {{1}} in JS code where a statement starts in <script>"s},
    {"value at the start of a function body"s,
     "{{#rows}}<script>function f() { {{1}} }</script>{{/rows}}"s,
     "t.html:1:55: cannot insert {{1}} in JS code where a statement starts in <script>"s},
    {"value at the start of an arrow function body"s,
     "{{#rows}}<script>var f = (a) => { {{1}} };</script>{{/rows}}"s,
     "t.html:1:57: cannot insert {{1}} in JS code where a statement starts in <script>"s},
    {"value at the start of an event handler"s, "{{#rows}}<p onclick=\"{{1}}\">{{/rows}}"s,
     "t.html:1:44: cannot insert {{1}} in the double-quoted value of onclick in <p>, JS code where a statement starts"s},
    // id and name make global names.
    {"name"s, "{{#rows}}<img name=\"{{1}}\">{{/rows}}"s,
     "t.html:1:43: cannot insert {{1}} in the double-quoted value of name in <img> (a value there would become a global name in the page's scripts)"s},
    {"id after a prefix"s, "{{#rows}}<p ID='row-{{1}}'>{{/rows}}"s,
     "t.html:1:43: cannot insert {{1}} in the single-quoted value of id in <p> (a value there would become a global name in the page's scripts)"s},
    {"loop ends in an attribute"s, "{{#rows}}<td title=\"{{1}}{{/rows}}\">"s,
     "t.html:1:23: the body of {{#rows}} must end in the context it starts in: it starts in text and ends in the double-quoted value of title in <td>"s},
    {"part of the rows ends in an attribute"s, "{{#rows first 9}}<td title=\"{{1}}{{/rows}}\">"s,
     "t.html:1:23: the body of {{#rows}} must end in the context it starts in: it starts in text and ends in the double-quoted value of title in <td>"s},
    {"loop ends in a script"s, "{{#rows}}<script>{{/rows}}</script>"s,
     "t.html:1:23: the body of {{#rows}} must end in the context it starts in: it starts in text and ends in JS code where a statement starts in <script>"s},
    {"loop that leaves one more <b> open each time, named as the later runs start"s,
     "<body>{{#rows}}<b class=\"{{1}}\">{{/rows}}"s,
     "t.html:1:29: the body of {{#rows}} must end in the context it starts in: it starts in text "
     "with <b> left open and ends in text with <b>, <b> left open"s},
    {"empty test ends in an attribute"s, "{{^rows}}<p title=\"{{/rows}}\">"s,
     "t.html:1:23: the body of {{^rows}} must end in the context it starts in: it starts in text and ends in the double-quoted value of title in <p>"s},
    {"loop loses the leading-LF state"s, "<pre>{{#rows}}{{1}}{{/rows}}</pre>"s,
     "t.html:1:28: the body of {{#rows}} must end in the context it starts in: it starts in text directly after a <pre> or <listing> start tag and ends in text (write a line feed right after the start tag, which the browser drops, and the body starts in plain text)"s},
    {"template ends in a script"s, "{{#rows}}<p>{{1}}</p>{{/rows}}<script>"s,
     "t.html:1:61: the template ends inside JS code where a statement starts in <script>"s},
    {"template ends in an attribute"s, "{{#rows}}<p>{{1}}</p>{{/rows}}<p title=\"x"s,
     "t.html:1:64: the template ends inside the double-quoted value of title in <p>"s},
    {"template ends in a comment"s, "{{#rows}}<p>{{1}}</p>{{/rows}}<!-- x"s,
     "t.html:1:59: the template ends inside an HTML comment"s},
    {"cell outside the loop"s, "<p>{{0}}</p>"s,
     "t.html:1:26: {{0}} is a cell of a row: it can only stand inside {{#rows}}...{{/rows}}"s},
    {"cell 2"s, "{{#rows}}<p>{{2}}</p>{{/rows}}"s,
     "t.html:1:35: {{2}}: a row has only the cells 0 (share) and 1 (value)"s},
    {"unknown name"s, "{{#rows}}<p>{{title}}</p>{{/rows}}"s,
     "t.html:1:35: {{title}}: the template has no data named title; its data is the list rows "
     "and the figures rowCount, fullCount, lowestShare and lowestCount"s},
    {"a figure in an unquoted attribute value"s, "<td title={{rowCount}}>"s,
     "t.html:1:33: cannot insert {{rowCount}} in the unquoted value of title in <td>"s},
    {"a figure in a JS template literal"s, "<script>`{{lowestShare}}`</script>"s,
     "t.html:1:32: cannot insert {{lowestShare}} in a JS template literal in <script>"s},
    {"rows as a value"s, "<p>{{rows}}</p>"s,
     "t.html:1:26: {{rows}} is a list: loop over it with {{#rows}}...{{/rows}}"s},
    {"unknown list"s, "{{#items}}<p></p>{{/items}}"s,
     "t.html:1:23: {{#items}}: the template has no list named items; its data is the list rows"s},
    {"every Nth row outside a loop"s, "{{#every 2}}x{{/every}}"s,
     "t.html:1:23: {{#every N}} stands inside a loop: {{#rows}}...{{#every N}}...{{/every}}...{{/rows}}"s},
    {"every Nth row in the empty test"s, "{{^rows}}{{#every 2}}x{{/every}}{{/rows}}"s,
     "t.html:1:32: {{#every N}} stands inside a loop: {{#rows}}...{{#every N}}...{{/every}}...{{/rows}}"s},
    {"a loop after every Nth row"s, "{{#rows}}{{#every 2}}{{#rows}}{{/rows}}{{/every}}{{/rows}}"s,
     "t.html:1:44: {{#rows}} cannot stand inside another {{#rows}} or {{^rows}}"s},
    {"every Nth row ends in an attribute"s,
     "{{#rows}}{{#every 2}}<p title=\"{{/every}}\">{{/rows}}"s,
     "t.html:1:32: the body of {{#every N}} must end in the context it starts in: it starts in text and ends in the double-quoted value of title in <p>"s},
    {"nested loop"s, "{{#rows}}{{#rows}}{{/rows}}{{/rows}}"s,
     "t.html:1:32: {{#rows}} cannot stand inside another {{#rows}} or {{^rows}}"s},
    {"cell in the empty test"s, "{{^rows}}{{1}}{{/rows}}"s,
     "t.html:1:32: {{1}} is a cell of a row: it can only stand inside {{#rows}}...{{/rows}}"s},
    {"invalid UTF-8 in the template"s, "{{#rows}}<p>{{1}}</p>{{/rows}}\xFF"s,
     "t.html:1:53: the template is not valid UTF-8"s},
    {"NUL in the template"s, "{{#rows}}<p>{{1}}</p>{{/rows}}\x00"s,
     "t.html:1:53: the template holds a NUL byte"s},
};

TEST(AnalyseTemplate, RefusalsNamePositionAndContext) {
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.name);
    auto insertions = analyseText(kHead + c.fragment);
    ASSERT_FALSE(insertions);
    EXPECT_EQ(insertions.error().kind, ErrorKind::Template);
    EXPECT_EQ(insertions.error().message, c.message);
  }
}

// Whether a value may go where {{1}} stands in `fragment` (after the meta
// charset, inside {{#rows}}).
bool accepted(const std::string& fragment) {
  return analyseText(kHead + "{{#rows}}" + fragment + "{{/rows}}").has_value();
}

// `place` with its @ replaced by `text`.
std::string filled(const std::string& place, std::string_view text) {
  const std::size_t at = place.find('@');
  return place.substr(0, at) + std::string(text) + place.substr(at + 1);
}

// Next to a refusal rule, where it no longer applies: a ":" once "/", "?"
// or "#" settled the URL after a value, a broken JS escape, "<p/a=...>" after
// the encoding declaration.
TEST(AnalyseTemplate, AcceptedWhereARuleNoLongerApplies) {
  for (const std::string fragment : {
           "<a href=\"{{1}}/x:y\"></a>",
           "<a href=\"{{1}}?x:y\"></a>",
           "<a href=\"{{1}}#x:y\"></a>",
           "<script>var v = \"\\u00z{{1}}\";</script>",
           "<script>var v = \"\\xz{{1}}\";</script>",
           "<p/title=\"{{1}}\">",
           // A reference begun in text ends at a tag.
           "<p>&<b title=\"{{1}}\"></b></p>",
       }) {
    EXPECT_TRUE(accepted(fragment)) << fragment;
  }
}

// Every escape a value's first characters could finish, by its length: in
// JS \xHH, \uHHHH, \u{H...} and the legacy octal escapes (\0 to \377), in
// CSS a hex escape of one to six digits and the white space that may end
// it. A finished escape, or a backslash escaped itself, takes a value.
TEST(AnalyseTemplate, EveryUnfinishedEscapeByLength) {
  struct Escape {
    std::string whole;     // the longest escape of its kind, after the backslash
    std::size_t shortest;  // the fewest characters that make it whole
  };
  const std::vector<Escape> jsEscapes = {
      {"x41", 3}, {"u0041", 5}, {"u{1F600}", 8}, {"012", 3}, {"377", 3}, {"47", 2}, {"77", 2},
  };
  const std::vector<std::string> jsPlaces = {
      "<script>var v = \"\\@{{1}}\";</script>",
      "<script>var v = '\\@{{1}}';</script>",
      "<button onclick=\"f('\\@{{1}}')\">",
  };
  for (const std::string& place : jsPlaces) {
    for (const Escape& escape : jsEscapes) {
      for (std::size_t length = 1; length <= escape.whole.size(); ++length) {
        const std::string fragment = filled(place, escape.whole.substr(0, length));
        const bool whole =
            length == escape.whole.size() || (length >= escape.shortest && escape.whole[1] != '{');
        EXPECT_EQ(accepted(fragment), whole) << fragment;
      }
      const std::string escapedBackslash = filled(place, std::string{'\\', escape.whole[0]});
      EXPECT_TRUE(accepted(escapedBackslash)) << escapedBackslash;
    }
  }
  const std::vector<std::string> cssPlaces = {
      "<style>p::after { content: \"\\@{{1}}\" }</style>",
      "<style>p::after { content: '\\@{{1}}' }</style>",
      "<p style=\"font-family: '\\@{{1}}'\">",
  };
  for (const std::string& place : cssPlaces) {
    for (std::size_t digits = 0; digits <= 6; ++digits) {
      const std::string hex = std::string("00004f").substr(0, digits);
      // White space (a line end too) after hex digits belongs to the escape;
      // after the backslash alone, it is the escaped character.
      for (const std::string end : {"", " ", "\t", "\n", "\f", "x"}) {
        const std::string fragment = filled(place, hex + end);
        EXPECT_EQ(accepted(fragment), !end.empty()) << fragment;
      }
    }
  }
}

// Each line terminator in a JS or CSS string, written and, in attributes,
// as a character reference (the only ones allowed there are ASCII): the
// string does not go on past those that end it.
TEST(AnalyseTemplate, EveryLineTerminatorEndsAString) {
  struct Terminator {
    std::string literal, reference;
    bool endsJs, endsCss;
  };
  const std::vector<Terminator> terminators = {
      {"\n", "&#10;", true, true},        {"\r", "&#13;", true, true},
      {"\r\n", "&#13;&#10;", true, true}, {"\f", "&#12;", false, true},
      {"\u2028", "", false, false},       {"\u2029", "", false, false},
  };
  for (const Terminator& t : terminators) {
    for (const std::string& written : {t.literal, t.reference}) {
      if (written.empty()) {
        continue;
      }
      SCOPED_TRACE(::testing::PrintToString(written));
      if (written == t.literal) {
        EXPECT_EQ(accepted("<script>var v = \"a" + written + "{{1}}\";</script>"), !t.endsJs);
        EXPECT_EQ(accepted("<style>p::after { content: 'a" + written + "{{1}}' }</style>"),
                  !t.endsCss);
      }
      EXPECT_EQ(accepted("<button onclick=\"f('a" + written + "{{1}}')\">"), !t.endsJs);
      EXPECT_EQ(accepted("<p style=\"font-family: 'a" + written + "{{1}}'\">"), !t.endsCss);
    }
  }
}

// The characters the URL parser removes anywhere (tab, LF, CR) or strips
// before a URL (C0 controls and the space), inside or before a scheme the
// template writes, literal and as character references (hex digits in
// either case, up to six digits): the scheme is read as the browser reads it.
TEST(AnalyseTemplate, EveryCharacterTheUrlParserDropsAroundAScheme) {
  std::vector<std::string> removed = {"&#9;",   "&#10;",  "&#13;",  "&#x09;",    "&#x0A;",
                                      "&#x0D;", "&#x0a;", "&#X0d;", "&#000010;", "&#x00000d;",
                                      "\t",     "\n",     "\r"};
  std::vector<std::string> stripped = removed;
  for (int c = 1; c <= 0x20; ++c) {
    stripped.push_back("&#" + std::to_string(c) + ";");
  }
  stripped.push_back(" ");
  for (const std::string& r : removed) {
    for (const std::size_t at : {1u, 4u, 10u}) {
      std::string url = "javascript:f('{{1}}')";
      url.insert(at, r);
      EXPECT_FALSE(accepted("<a href=\"" + url + "\"></a>")) << url;
    }
    EXPECT_TRUE(accepted("<a href=\"ht" + r + "tps://x/?q={{1}}\"></a>")) << r;
  }
  for (const std::string& s : stripped) {
    EXPECT_FALSE(accepted("<a href=\"" + s + s + "javascript:f('{{1}}')\"></a>")) << s;
    EXPECT_TRUE(accepted("<a href=\"" + s + "https://x/?q={{1}}\"></a>")) << s;
  }
}

// Every attribute of the HTML Standard's index of attributes and of
// Chromium's current list (with its legacy and experimental ones), with the
// class it must have: the chain of a value in it, or a refusal. A name the
// engine misclasses, or one added to its lists by mistake, fails here.
TEST(AnalyseTemplate, EveryKnownAttributeHasItsClass) {
  struct Class {
    std::string names;  // separated by blanks
    std::string value;  // the attribute's quoted value; {{1}} is the insertion
    std::string chain;  // empty: refused
  };
  const std::vector<Class> classes = {
      // Attributes whose value is one URL.
      {"href src action formaction cite poster data background longdesc usemap codebase "
       "classid archive profile manifest icon lowsrc dynsrc attributionsrc itemid itemtype "
       "HREF FormAction",
       "{{1}}", "url-filter,html"},
      // Event handlers: every on* name, known or not.
      {"onclick onload onerror onmouseover onfocus ontoggle onbegin onanimationstart "
       "onpointerenter onbeforetoggle oncommand oncontentvisibilityautostatechange "
       "onscrollend onx ONLOAD",
       "f({{1}})", "js-literal,html"},
      {"style STYLE", "font-family: '{{1}}'", "css-string,html"},
      // A document, URL lists, global names, shadow roots, custom elements,
      // namespaced names.
      {"srcdoc srcset imagesrcset ping id name ID Name shadowrootmode shadowrootdelegatesfocus "
       "shadowrootclonable shadowrootserializable shadowrootcustomelementregistry is xlink:href "
       "xml:base xml:lang xmlns:xlink",
       "{{1}}", ""},
      // Everything else is text to the browser.
      {"abbr accept accept-charset accesskey allow allowfullscreen alpha alt as async "
       "autocapitalize autocomplete autocorrect autofocus autoplay blocking charset checked "
       "class closedby color colorspace cols colspan command commandfor content "
       "contenteditable controls coords crossorigin datetime decoding default defer dir dirname "
       "disabled download draggable enctype enterkeyhint fetchpriority for form formenctype "
       "formmethod formnovalidate formtarget headers headingoffset headingreset height hidden "
       "high hreflang http-equiv imagesizes inert inputmode integrity ismap itemprop itemref "
       "itemscope kind label lang list loading loop low max maxlength media method min "
       "minlength multiple muted nomodule nonce novalidate open optimum pattern placeholder "
       "playsinline popover popovertarget popovertargetaction preload readonly referrerpolicy "
       "rel required reversed rows rowspan sandbox scope selected shape size sizes slot span "
       "spellcheck srclang start step tabindex target title translate type value width wrap "
       "writingsuggestions align bgcolor border nowrap valign anchor interestfor part "
       "exportparts elementtiming focusgroup virtualkeyboardpolicy browsingtopics "
       "sharedstoragewritable adauctionheaders credentialless xmlns data-x aria-label role",
       "{{1}}", "html"},
  };
  for (const Class& c : classes) {
    std::istringstream names(c.names);
    for (std::string name; names >> name;) {
      SCOPED_TRACE(name);
      auto insertions =
          analyseText(kHead + "{{#rows}}<div " + name + "=\"" + c.value + "\">{{/rows}}");
      if (c.chain.empty()) {
        EXPECT_FALSE(insertions);
      } else {
        ASSERT_TRUE(insertions) << insertions.error().message;
        EXPECT_EQ(describeChain(insertions->at(0).chain), c.chain);
      }
    }
  }
  // Elements that load or define code take no value in any attribute.
  for (const std::string element : {"script", "style", "base", "link", "meta", "iframe", "frame",
                                    "object", "embed", "applet", "param", "SCRIPT"}) {
    SCOPED_TRACE(element);
    EXPECT_FALSE(analyseText(kHead + "{{#rows}}<" + element + " title=\"{{1}}\">{{/rows}}"));
  }
}

// What comes before the probe `/"/ + {{1}} + /"/ 1` decides its reading: as a
// regex, the value stands where an expression starts (a literal); as a
// division, it is inside the string "/ + ... + /"; where the grammar's two
// lexical goals (InputElementDiv, InputElementRegExp) cannot be told apart
// without a parse, nothing after the "/" is read and the value is refused.
// The prefixes come from the grammar's lists, not from the engine's.
TEST(AnalyseTemplate, TheSlashFollowsTheLexicalGoal) {
  enum Reading { kRegex, kDivision, kUndecided };
  struct Class {
    Reading reading;
    std::vector<std::string> prefixes;
  };
  const std::vector<Class> classes = {
      // Reserved words that take an expression after them.
      {kRegex,
       {"return", "typeof", "instanceof", "in", "new", "delete", "void", "throw", "case", "do",
        "else", "class A extends", "export default"}},
      // Punctuators after which an expression starts, and the start itself.
      {kRegex, {"",  "(", ",", "=", ":", "[", "!", "&", "&&", "|",  "||", "??", "?",       "{",
                ";", "+", "-", "*", "%", "<", ">", "~", "^",  "=>", "+=", "**", "x = 1;\n"}},
      // A value just ended on the same line.
      {kDivision,
       {"a", "a.return", "a.of", "this", "null", "true", "false", "1", "1.5", "a]", "'s'", "`t`",
        "/r/g", "a /* c */"}},
      // A value, then a line terminator: the value may end a statement that
      // takes no "/" (a declaration without initialiser, break, continue,
      // debugger, an import), where a semicolon is inserted.
      {kUndecided,
       {"var q\n", "let q\n", "var a = 1, q\n", "break\n", "continue\n", "debugger\n",
        "import 'm'\n", "a\n", "a]\n", "'s'\n", "a // c\n", "a /* \n */", "a\xE2\x80\xA8", "a\r"}},
      // Contextual keywords, names in some places and keywords in others.
      {kUndecided, {"of", "yield", "await", "let", "async", "get", "set", "static", "as", "from"}},
      // ")" may end an if, while, for or with head or an expression; "}" a
      // block, a function or an object literal; "++" may be postfix or prefix.
      {kUndecided, {"if (a)", "(a)", "f()", "while (a)", "{}", "if (a) {}", "a++", "a--"}},
  };
  for (const Class& c : classes) {
    for (const std::string& prefix : c.prefixes) {
      for (const bool handler : {false, true}) {
        const std::string code = prefix + " /\"/ + {{1}} + /\"/ 1";
        std::string text = "<script>" + code + "</script>";
        if (handler) {
          // In an attribute the quotes are written as references.
          std::string quoted;
          for (const char ch : code) {
            quoted += ch == '"'    ? "&quot;"
                      : ch == '\'' ? "&apos;"
                      : ch == '&'  ? "&amp;"
                                   : std::string(1, ch);
          }
          text = "<p onclick=\"" + quoted + "\">";
        }
        SCOPED_TRACE(text);
        auto insertions = analyseText(kHead + "{{#rows}}" + text + "{{/rows}}");
        if (c.reading == kUndecided) {
          ASSERT_FALSE(insertions);
          EXPECT_NE(insertions.error().message.find("a separate <script> element starts afresh"),
                    std::string::npos)
              << insertions.error().message;
          continue;
        }
        ASSERT_TRUE(insertions) << insertions.error().message;
        const std::string chain = describeChain(insertions->at(0).chain);
        EXPECT_EQ(chain.substr(0, chain.find(',')),
                  c.reading == kRegex ? "js-literal" : "js-string");
      }
    }
  }
}

// A string literal that stands as a whole statement in a directive prologue
// could become "use strict" with the value; anywhere else it is a string.
TEST(AnalyseTemplate, NoValueInAStringThatMayBeADirective) {
  const std::vector<std::string> directives = {
      "'{{1}}'",
      "\"{{1}}\";",
      "'a'; '{{1}}';",
      "'a'\n'{{1}}'",
      "/* c */ '{{1}}'",
      "#!x\n'{{1}}'",
      "function f() { '{{1}}'; }",
      "(function () { '{{1}}'; return 1; })()",
      "var f = () => { \"{{1}}\" };",
      "if (a) { '{{1}}' }",
  };
  const std::vector<std::string> strings = {
      "x = '{{1}}';",
      "f('{{1}}');",
      "'a' + '{{1}}';",
      "x; '{{1}}';",
      "var o = { a: '{{1}}' };",
      "'{{1}}'.length;" /* refused too: a directive is known only at its end */,
  };
  for (const bool handler : {false, true}) {
    for (const std::string& code : directives) {
      SCOPED_TRACE(code);
      const std::string text =
          handler ? "<p onclick=\"" + code + "\">" : "<script>" + code + "</script>";
      if (handler && code.find('"') != std::string::npos) {
        continue;
      }
      auto insertions = analyseText(kHead + "{{#rows}}" + text + "{{/rows}}");
      ASSERT_FALSE(insertions);
      EXPECT_NE(insertions.error().message.find("where a directive such as \"use strict\""),
                std::string::npos)
          << insertions.error().message;
    }
    for (const std::string& code : strings) {
      SCOPED_TRACE(code);
      const std::string text =
          handler ? "<p onclick=\"" + code + "\">" : "<script>" + code + "</script>";
      EXPECT_EQ(analyseText(kHead + "{{#rows}}" + text + "{{/rows}}").has_value(),
                code.find(".length") == std::string::npos);
    }
  }
}

// Where the tree builder, not the tokenizer, decides what a value does: text
// in the head, in table, row, column group and select modes, and after the
// body is closed or moved by the browser when it is not blank; an input's
// type in a table decides whether it is moved; a formatting element left
// open is reopened, as often as its list allows, at the next text. Each
// template is the page's text after the meta charset; {{V}} is a text value.
TEST(AnalyseTemplate, TextWhereTheTreeDependsOnItIsRefused) {
  std::vector<std::string> refused = {
      // Insertion modes that take no text: before and in the head, after the body.
      "{{V}}",
      "<head>{{V}}",
      "<html>{{V}}",
      "<head></head>{{V}}",
      "<body></body>{{V}}",
      "<body></html>{{V}}",
      // Table modes: the browser moves text that is not blank before the table.
      "<body><table>{{V}}",
      "<table><tbody>{{V}}",
      "<table><thead>{{V}}",
      "<table><tfoot>{{V}}",
      "<table><tr>{{V}}",
      "<table><td></td>{{V}}",
      "<table><caption></caption>{{V}}",
      "<table><tr><td><table>{{V}}",
      // Column groups: text closes them or is dropped.
      "<table><colgroup>{{V}}",
      "<table><col>{{V}}",
      "<template><col>{{V}}",
      // Select: text outside an option.
      "<body><select>{{V}}",
      "<select><option></option>{{V}}",
      // An input's type in a table mode.
      "<table><input type=\"{{V}}\">",
      "<table><tr><input type=\"{{V}}\">",
      "<table><tbody><input type=\"{{V}}\">",
      // Formatting elements left open across a loop or closed by another tag.
      "<body>{{R}}<b class=\"{{V}}\">{{/R}}",
      "<body>{{R}}<i>{{V}}{{/R}}",
      "<body>{{R}}<a href=\"/x\">{{V}}{{/R}}",
      "<body><p><b>x</p>{{R}}{{V}}{{/R}}",
      "<body><div><u>x</div>{{R}}{{V}}{{/R}}",
      "<body><b>x<div>{{V}}",
      "<body><b>x<p>{{V}}",
  };
  // Elements left open in a cell count for the formatting elements in it,
  // not for one open around the table, which the end tag of its parent closes.
  for (std::string spans; spans.size() <= 18; spans += "<span>") {
    refused.push_back("<div><b>x<table><td><i>" + spans + "y</td></table></div>{{V}}");
  }
  // A table part's start tag closes an open caption or cell, and text after it
  // is in a table mode again.
  for (const char* part : {"col", "colgroup", "tbody", "thead", "tfoot", "tr"}) {
    for (const char* open : {"<caption>", "<td>", "<tr><th>"}) {
      refused.push_back(std::string("<table>") + open + "<" + part + ">{{V}}");
    }
  }
  std::vector<std::string> accepted = {
      "<body>{{V}}",
      "<head></head><body>{{V}}",
      "<title>t</title><p>{{V}}",
      "<table><td>{{V}}",
      "<table><tr><td>{{V}}",
      "<table><caption>{{V}}",
      "<table><tr><td><table><td>{{V}}",
      "<table></table>{{V}}",
      "<select><option>{{V}}",
      "<select><optgroup>{{V}}",
      "<select></select>{{V}}",
      "<template>{{V}}",
      "<template><col></template><p>{{V}}",
      "<table><td><input type=\"{{V}}\">",
      "<body><input type=\"{{V}}\">",
      "<body>{{R}}<b class=\"{{V}}\">{{V}}</b>{{/R}}",
      "<body><b>{{R}}{{V}}{{/R}}</b>",
      "<body><p><b>x</p>\n{{R}}{{V}}{{/R}}",
      "<body><b><span>x</span>{{V}}</b>",
      "<body><table><tr><td><b>x</td><td>{{V}}",
      "<table>{{R}}<tr><td>{{V}}</td></tr>{{/R}}{{^R}}<tr><td>none</td></tr>{{/R}}</table>",
  };
  // A cell's start tag ends the open cell or caption and the formatting
  // elements left open in it.
  for (const std::string open : {"<tr><td>", "<tr><th>", "<caption>"}) {
    for (const std::string cell : {"<td>", "<th>"}) {
      accepted.push_back("<table>" + open + "<b>x" + cell + "<div></div>{{V}}");
    }
  }
  // A formatting element ends with the caption or cell it is in.
  for (const std::string part : {"<caption>", "<tr><td>", "<tr><th>"}) {
    accepted.push_back("<table>" + part + "<b>x</" + part.substr(part.rfind('<') + 1) +
                       "<tr><td>y</td></tr><tr><td>{{V}}");
  }
  // A <col> in an open column group opens nothing more.
  accepted.push_back("<template><colgroup><col><col></colgroup>{{V}}");
  // Only an option's or optgroup's end tag ends the option.
  for (const std::string element : {"b", "span", "div"}) {
    accepted.push_back("<select><option><" + element + ">x</" + element + ">{{V}}");
  }
  // In a template, text after a closed table part stays in the template.
  for (const std::string part : {"caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td"}) {
    accepted.push_back("<template><" + part + "></" + part + ">{{V}}");
  }
  // A formatting element closed by its own end tag leaves nothing to reopen,
  // where it is the first after a cell's, caption's or template's mark and
  // where another one is open before it.
  for (const std::string name : {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small",
                                 "strike", "strong", "tt", "u"}) {
    for (const std::string open : {"<body>", "<table><td>", "<table><caption>", "<template>"}) {
      const std::string closed = "<" + name + ">x</" + name + ">";
      accepted.push_back(open + "<div>" + closed + "</div>{{V}}");
      accepted.push_back(open + "<div><u>" + closed + "</u></div>{{V}}");
    }
  }
  const auto analysed = [](std::string text) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{{R}}", "{{#rows}}"},
                                   {"{{^R}}", "{{^rows}}"},
                                   {"{{/R}}", "{{/rows}}"}}) {
      for (std::size_t at; (at = text.find(from)) != std::string::npos;) {
        text.replace(at, from.size(), to);
      }
    }
    if (text.find("{{#rows}}") == std::string::npos) {
      const std::size_t at = text.find("{{V}}");
      text = text.substr(0, at) + "{{#rows}}{{V}}{{/rows}}" + text.substr(at + 5);
    }
    for (std::size_t at; (at = text.find("{{V}}")) != std::string::npos;) {
      text.replace(at, 5, "{{1}}");
    }
    return analyseText(kHead + text);
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(analysed(text));
  }
  for (const std::string& text : accepted) {
    SCOPED_TRACE(text);
    auto insertions = analysed(text);
    EXPECT_TRUE(insertions) << insertions.error().message;
  }
  // A caption ends the table parts and the column group it interrupts, and
  // a column group's end tag ends it whatever it holds: text after either is
  // the table's.
  std::vector<std::string> inTable = {"<table><colgroup><col><col></colgroup>{{V}}"};
  for (const char* open : {"", "<tbody>", "<tr>", "<tr><td>", "<colgroup>"}) {
    inTable.push_back(std::string("<table>") + open + "<caption></caption>{{V}}");
  }
  for (const std::string& text : inTable) {
    SCOPED_TRACE(text);
    auto insertions = analysed(text);
    ASSERT_FALSE(insertions);
    EXPECT_NE(insertions.error().message.find("text inside <table>: the browser moves text that "
                                              "is not blank out of <table> to before the table"),
              std::string::npos)
        << insertions.error().message;
  }
}

TEST(AnalyseTemplate, RequiresMetaCharsetEarly) {
  const std::string onlyUtf8 = "the only encoding declaration allowed is <meta charset=\"utf-8\">";
  const std::string missing =
      "t.html:1:1: the page must declare <meta charset=\"utf-8\"> within its first 1024 bytes, "
      "before any {{...}} but comments";
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"missing", "<p>x</p>", missing},
      {"other charset", "<meta charset=\"latin1\">", "t.html:1:23: " + onlyUtf8},
      {"only in a comment", "<!-- <meta charset=\"utf-8\"> -->", missing},
      {"upper case and blanks", "<!DOCTYPE html>\n<META CharSet=' UTF-8 '>", ""},
      {"after a comment tag", "{{! comment }}" + kHead, ""},
      {"ends at byte 1024", std::string(1024 - kHead.size(), ' ') + kHead, ""},
      {"ends at byte 1025", std::string(1025 - kHead.size(), ' ') + kHead,
       "t.html:1:1025: the page must declare <meta charset=\"utf-8\"> within its first 1024 "
       "bytes, before any {{...}} but comments"},
      {"a competing declaration first", "<meta charset=\"iso-2022-jp\">" + kHead,
       "t.html:1:28: " + onlyUtf8},
      {"a competing declaration in the same tag",
       "<meta charset=\"iso-2022-jp\" charset=\"utf-8\">",
       "t.html:1:36: <meta> has the attribute charset twice: browsers keep only the first"},
      {"utf8 is not the spelling", "<meta charset=\"utf8\">", "t.html:1:21: " + onlyUtf8},
      // Before the declaration, nothing that the browser's search for it reads
      // differently from the tokenizer.
      {"title first", "<title>x</title>" + kHead,
       "t.html:1:7: <title> must come after <meta charset=\"utf-8\">: browsers looking for the "
       "encoding read what it holds as markup"},
      {"comment ended by --!> first", "<!-- x --!>" + kHead,
       "t.html:1:11: a comment before <meta charset=\"utf-8\"> must end with \"-->\", not "
       "\"--!>\""},
      {"slash after a tag name first", "<p/title=\"<meta charset=iso-2022-jp>\">" + kHead,
       "t.html:1:4: before <meta charset=\"utf-8\">, write a blank between a tag's name and its "
       "attributes, not \"/\""},
      {"slash and a blank after a tag name first", "<p/ title=\"a\">" + kHead, ""},
      {"slash and a line feed after a tag name first", "<p/\ntitle=\"a\">" + kHead, ""},
      {"html, head, comments and a doctype first",
       "<!DOCTYPE html><!-- c --><html lang=\"en\"><head>" + kHead + "<br/>", ""},
      {"after a figure", "<p>{{rowCount}}</p>" + kHead,
       "t.html:1:41: the page must declare <meta charset=\"utf-8\"> within its first 1024 "
       "bytes, before any {{...}} but comments"},
      {"after an empty test", "{{^rows}}x{{/rows}}" + kHead,
       "t.html:1:41: the page must declare <meta charset=\"utf-8\"> within its first 1024 "
       "bytes, before any {{...}} but comments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto insertions = analyseText(c.text);
    if (c.want.empty()) {
      EXPECT_TRUE(insertions) << insertions.error().message;
    } else {
      ASSERT_FALSE(insertions);
      EXPECT_EQ(insertions.error().message, c.want);
    }
  }
}

// An insertion at every byte of a page full of tricky markup: wherever the
// analyser accepts it, the page with a hostile value must still be a page the
// analyser accepts as a whole, so the value moved no context.
TEST(AnalyseTemplate, EscapedValuesNeverMoveTheContext) {
  const std::string page =
      kHead +
      "<body><!DOCTYPE html><title>t &amp; x</title><!-- c -- --!><p class=\"a\" title='b' hidden>"
      "t<br/><textarea>\n</textarea><pre>x</pre><a href=\"/q?x=1#f\" onclick=\"f('a', 1); "
      "return /r[/]/.test(&quot;x&quot;)\">l</a><p style=\"font-family: 'x'; color: red\">"
      "<script>var a = [1, 'b', \"c\", `d${ {e: 1}.e }`]; /* x */ // y\nif (a) { b() }"
      "</script><style>p::after { content: \"x\" } /* y */</style><?x><p>&lt;</p>";
  const std::string hostile =
      "<script>\"'`&amp;</style></script>--><!--\\\n\r\t\0:/?#=()[];*\xE2\x80\xA8\xFF"s;
  int accepted = 0;
  for (std::size_t cut = 0; cut <= page.size(); ++cut) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    Template tmpl;
    const std::string text = page.substr(0, cut) + "{{#rows}}{{1}}{{/rows}}" + page.substr(cut);
    if (!analyseText(text, &tmpl)) {
      continue;
    }
    ++accepted;
    RecordingSink sink;
    ASSERT_TRUE(renderTemplate(tmpl, std::vector<Row>{{"1.00", hostile}}, sink));
    auto again = analyseText(sink.bytes());
    EXPECT_TRUE(again) << again.error().message;
  }
  EXPECT_GT(accepted, 50);
}

}  // namespace
}  // namespace csvshare::html
