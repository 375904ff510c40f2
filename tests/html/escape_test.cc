/*
 * Checks each escaper and filter from html/escape.h by feeding it input and comparing what it
 * appends to an output string. run seeds the output with a prefix and strips it again, so an
 * escaper that rewrites earlier text fails. expectCases checks named input and output pairs.
 * expectAsciiTable checks each of the 128 ASCII bytes alone against three sources in turn: a table
 * of changed bytes, a string of kept bytes and a fallback rule. The tests cover HTML text, JS
 * strings and literals, JSON strings, CSS strings, URL filtering, CSS numbers and URL components.
 */
#include "html/escape.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace csvshare::html {
namespace {

using Escape = std::function<void(std::string_view, std::string&)>;

// One named check: the name labels failures through SCOPED_TRACE, and want is the exact text the
// escaper must append for input.
struct Case {
  std::string name;
  std::string input;
  std::string want;
};

// The escapers append, so out starts non-empty; substr(7) drops the seven characters of "prefix:",
// and an escaper that altered or cleared them changes the result or makes substr throw.
std::string run(const Escape& escape, std::string_view input) {
  std::string out = "prefix:";  // escapers append
  escape(input, out);
  return out.substr(7);
}

// EXPECT_EQ rather than ASSERT keeps the loop going, so one run reports every failing case, each
// tagged with its name.
void expectCases(const Escape& escape, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(escape, c.input), c.want);
  }
}

// Each ASCII character alone: those in `changed` map to their escape, every
// other one in `kept` stays, and the rest become `otherwise(byte)`.
void expectAsciiTable(const Escape& escape, const std::map<char, std::string>& changed,
                      std::string_view kept,
                      const std::function<std::string(unsigned char)>& otherwise) {
  // Byte 0 is included and reaches the escaper as a one-character string. The changed table is
  // checked first, then kept, so a byte listed in both counts as changed.
  for (int byte = 0; byte < 128; ++byte) {
    const char c = static_cast<char>(byte);
    SCOPED_TRACE("byte " + std::to_string(byte));
    std::string want;
    if (auto found = changed.find(c); found != changed.end()) {
      want = found->second;
    } else if (kept.find(c) != std::string_view::npos) {
      want = std::string(1, c);
    } else {
      // The unsigned cast keeps the fallback's byte arithmetic non-negative.
      want = otherwise(static_cast<unsigned char>(byte));
    }
    EXPECT_EQ(run(escape, std::string(1, c)), want);
  }
}

// 26 lower-case, 26 upper-case, then 10 digits, so substr(0, 52) below gives exactly the letters.
const std::string kAlnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// High nibble first: '<' is 0x3C, so hex2('<', "0123456789abcdef") gives "3c".
std::string hex2(unsigned char byte, const char* digits) {
  return {digits[byte >> 4], digits[byte & 0xF]};
}

// Characters whose UTF-8 form an escaper must leave alone or treat specially.
const std::string kU0080 = "\xC2\x80", kU009F = "\xC2\x9F", kU00A0 = "\xC2\xA0",
                  kU2028 = "\xE2\x80\xA8", kU2029 = "\xE2\x80\xA9", kUFEFF = "\xEF\xBB\xBF",
                  kU1F600 = "\xF0\x9F\x98\x80", kUFFFD = "\xEF\xBF\xBD";

// others holds bytes 1 to 127, so every byte outside changed is expected back unchanged.
TEST(HtmlEscaper, AsciiTable) {
  std::string others;
  for (int byte = 1; byte < 128; ++byte) {
    others += static_cast<char>(byte);
  }
  // C0 controls but the blanks tab, LF and FF as references: ESC, for one,
  // would switch a page that some decoder reads as ISO-2022-JP.
  std::map<char, std::string> changed = {{'&', "&amp;"}, {'<', "&lt;"},   {'>', "&gt;"},
                                         {'"', "&#34;"}, {'\'', "&#39;"}, {'\0', kUFFFD}};
  // Tab (9), LF (10) and FF (12) stay; CR (13) becomes "&#13;" and ESC (27) becomes "&#27;". Byte
  // 0 is outside this loop and keeps its U+FFFD mapping.
  for (int byte = 1; byte < 0x20; ++byte) {
    if (byte != '\t' && byte != '\n' && byte != '\f') {
      changed[static_cast<char>(byte)] = "&#" + std::to_string(byte) + ";";
    }
  }
  // changed covers byte 0 and others covers 1 to 127, so the fallback is never reached; its
  // "unreachable" text would fail any byte that did reach it.
  expectAsciiTable(appendHtmlEscaped, changed, others,
                   [](unsigned char) { return std::string("unreachable"); });
}

// Input is treated as plain text: an existing reference such as "&lt;" gets its '&' escaped again,
// and non-ASCII bytes, including C1 controls and U+2028, pass through as raw UTF-8.
TEST(HtmlEscaper, Values) {
  expectCases(
      appendHtmlEscaped,
      {
          {"empty", "", ""},
          {"markup", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
          {"references stay text", "&lt;b&gt;&amp;", "&amp;lt;b&amp;gt;&amp;amp;"},
          {"comment end", "--><!--", "--&gt;&lt;!--"},
          {"CR LF and lone CR", "a\r\nb\rc", "a&#13;\nb&#13;c"},
          {"NUL inside", std::string("a\0b", 3), "a" + kUFFFD + "b"},
          {"C1 controls and non-ASCII kept as UTF-8",
           kU0080 + kU009F + kU00A0 + kU2028 + kU2029 + kUFEFF + kU1F600,
           kU0080 + kU009F + kU00A0 + kU2028 + kU2029 + kUFEFF + kU1F600},
          {"both quotes", "\" onmouseover=alert(1) x='", "&#34; onmouseover=alert(1) x=&#39;"},
      });
}

// Only letters, digits, space and "_,.-" stay; every other ASCII byte, NUL and DEL included,
// becomes \x plus two lower-case hex digits, so '<' becomes "\x3c".
TEST(JsStringEscaper, AsciiTable) {
  expectAsciiTable(appendJsStringEscaped, {}, kAlnum + " _,.-",
                   [](unsigned char byte) { return "\\x" + hex2(byte, "0123456789abcdef"); });
}

TEST(JsStringEscaper, Values) {
  expectCases(
      appendJsStringEscaped,
      {
          {"empty", "", ""},
          {"line and paragraph separators", "a" + kU2028 + "b" + kU2029, "a\\u2028b\\u2029"},
          {"other non-ASCII kept", kU0080 + kU00A0 + kUFEFF + kU1F600,
           kU0080 + kU00A0 + kUFEFF + kU1F600},
          {"escape the escape", "\\\"; alert(1); //",
           "\\x5c\\x22\\x3b alert\\x281\\x29\\x3b \\x2f\\x2f"},
          {"end tag", "</script>", "\\x3c\\x2fscript\\x3e"},
          {"comment open", "<!--", "\\x3c\\x21--"},
          {"NUL survives as an escape", std::string("\0", 1), "\\x00"},
          {"template literal syntax", "`${x}`", "\\x60\\x24\\x7bx\\x7d\\x60"},
      });
}

// Of the characters whose UTF-8 form ends in 80 A8 or 80 A9 (U+1028,
// U+3029, U+F029, ...), only U+2028 and U+2029 end a line in JS.
TEST(JsStringEscaper, OnlyTheSeparatorsOfTheirLastTwoBytes) {
  // Lead bytes E1 to EF followed by 80 A8 or 80 A9 are all valid three-byte characters; only lead
  // E2 gives the separators. Lead E1 gives U+1028, which must come back as is.
  for (int lead = 0xE1; lead <= 0xEF; ++lead) {
    for (const char last : {'\xA8', '\xA9'}) {
      SCOPED_TRACE("lead " + std::to_string(lead));
      const std::string character = {static_cast<char>(lead), '\x80', last};
      // Lead E2 with A8 is U+2028 and with A9 is U+2029. Every other lead expects the three bytes
      // unchanged.
      const std::string want = lead != 0xE2 ? character : last == '\xA8' ? "\\u2028" : "\\u2029";
      EXPECT_EQ(run(appendJsStringEscaped, "a" + character), "a" + want);
    }
  }
}

// The literal form wraps the escaped body in double quotes, so empty input still yields the two
// quote characters.
TEST(JsStringEscaper, LiteralQuotesTheBody) {
  EXPECT_EQ(run(appendJsStringLiteral, "a\"b"), "\"a\\x22b\"");
  EXPECT_EQ(run(appendJsStringLiteral, ""), "\"\"");
}

// A JSON data block keeps the punctuation of paths and URLs, which can end
// neither its double-quoted strings nor the block.
TEST(JsonStringEscaper, AsciiTable) {
  expectAsciiTable(appendJsonStringEscaped, {}, kAlnum + " _,.-/:;=?@#$%&*+()[]{}!~^|",
                   [](unsigned char byte) { return "\\u00" + hex2(byte, "0123456789abcdef"); });
}

TEST(JsonStringEscaper, Values) {
  expectCases(appendJsonStringEscaped,
              {
                  {"a path keeps its length", "/var/lib/a b/x-1.tar.gz?v=2#top",
                   "/var/lib/a b/x-1.tar.gz?v=2#top"},
                  {"end tag", "</script>", "\\u003c/script\\u003e"},
                  {"comment open", "<!--", "\\u003c!--"},
                  {"escape the escape", "\\\"]", "\\u005c\\u0022]"},
                  {"line separator", "a" + kU2028, "a\\u2028"},
              });
  // The JSON literal quotes its body and, like the table above, leaves '/' alone.
  EXPECT_EQ(run(appendJsonStringLiteral, "a\"/"), "\"a\\u0022/\"");
}

// NUL becomes U+FFFD. Other unkept bytes become a backslash, six hex digits and a space, so '<'
// gives "\00003c ". Six digits is the longest CSS hex escape and the space ends it, so a following
// hex-looking letter cannot join it.
TEST(CssStringEscaper, AsciiTable) {
  expectAsciiTable(
      appendCssStringEscaped, {{'\0', kUFFFD}}, kAlnum + " _,.-",
      [](unsigned char byte) { return "\\0000" + hex2(byte, "0123456789abcdef") + " "; });
}

// A CSS escape consumes one following space, so "' on" becomes the escape's own space plus the
// input's space: "\000027  on".
TEST(CssStringEscaper, Values) {
  expectCases(appendCssStringEscaped,
              {
                  {"empty", "", ""},
                  {"end tag", "</style>", "\\00003c \\00002f style\\00003e "},
                  {"a hex-looking letter cannot join the escape", "\"a", "\\000022 a"},
                  {"a space after an escape survives", "' on", "\\000027  on"},
                  {"non-ASCII kept", kU00A0 + kU2028 + kU1F600, kU00A0 + kU2028 + kU1F600},
                  {"inert CSS", "x'); url(javascript:alert(1))",
                   "x\\000027 \\000029 \\00003b  url\\000028 javascript\\00003a alert\\000028 1"
                   "\\000029 \\000029 "},
              });
}

// Blocked schemes, unknown ones included, become "#blocked", while http, https and mailto pass in
// any case. Input without a scheme is kept as a path. Leading and trailing spaces and C0 controls
// are trimmed, and a valid %XX stays while any other '%' becomes %25. Bytes outside the kept
// punctuation are percent-encoded in upper-case hex, and a character reference is not decoded, so
// "&#106;avascript:" stays a path.
TEST(UrlFilter, Values) {
  expectCases(
      appendFilteredUrl,
      {
          {"empty", "", ""},
          {"javascript", "javascript:alert(1)", "#blocked"},
          {"case and leading space", " JaVaScRiPt:alert(1)", "#blocked"},
          {"tab inside the scheme", "java\tscript:alert(1)", "#blocked"},
          {"LF before the colon", "javascript\n:alert(1)", "#blocked"},
          {"leading C0 control", "\x01javascript:alert(1)", "#blocked"},
          {"leading NUL", std::string("\0javascript:x", 13), "#blocked"},
          {"reference stays text", "&#106;avascript:alert(1)", "&#106;avascript:alert%281%29"},
          {"data", "data:text/html,<script>alert(1)</script>", "#blocked"},
          {"vbscript", "vbscript:x", "#blocked"},
          {"file", "file:///etc/passwd", "#blocked"},
          {"https kept and encoded", "https://example.org/a b?q=<\"'>",
           "https://example.org/a%20b?q=%3C%22%27%3E"},
          {"HTTP upper case", "HTTP://x", "HTTP://x"},
          {"mailto", "mailto:", "mailto:"},
          {"MAILTO upper case, an A in it", "MAILTO:a@b", "MAILTO:a@b"},
          {"network path", "//host/x", "//host/x"},
          {"query only", "?q", "?q"},
          {"fragment only", "#f", "#f"},
          {"colon first is no scheme", ":x", ":x"},
          {"unknown scheme", "a:b", "#blocked"},
          {"only spaces and controls", " \t\x01\x1f ", ""},
          {"leading no-break space is no trim", kU00A0 + "javascript:x", "%C2%A0javascript:x"},
          {"lone percent", "%", "%25"},
          {"short percent", "%2", "%252"},
          {"bad percent", "%zz", "%25zz"},
          {"good percent", "%41", "%41"},
          {"percent in lower case", "%a0%fF", "%a0%fF"},
          {"percent with one hex digit", "%4z", "%254z"},
          {"trailing space and control trimmed", "http://x/a \x01", "http://x/a"},
          {"kept punctuation", "a-._~:/?#[]@!$&*+,;=z", "a-._~:/?#[]@!$&*+,;=z"},
          {"encoded punctuation", "\\^{|}()`", "%5C%5E%7B%7C%7D%28%29%60"},
          {"non-ASCII", "\xC3\xA9", "%C3%A9"},
          {"inner NUL and DEL", std::string("a\0b\x7f", 4), "a%00b%7F"},
      });
}

// Every ASCII byte as a scheme's first and as a later character: the URL
// parser takes a scheme of a letter, then letters, digits, "+", "-" and ".",
// up to a colon, after dropping leading C0 controls and spaces and every tab,
// LF and CR; an unknown scheme is blocked, and without one the URL is a path.
TEST(UrlFilter, EveryByteInAnUnknownScheme) {
  // The 52 letters a-z and A-Z.
  const std::string letters = kAlnum.substr(0, 52);
  // ':' counts because in "a:x:y" the scheme ends at the first colon. Tab, LF and CR are dropped,
  // so "a\tx:y" has the scheme "ax".
  const std::string laterBytes = kAlnum + "+-.:\t\n\r";
  for (int byte = 0; byte < 128; ++byte) {
    const char c = static_cast<char>(byte);
    SCOPED_TRACE("byte " + std::to_string(byte));
    // A letter starts an unknown scheme such as "ax". A byte up to space (0x20) is trimmed, which
    // leaves the scheme "x". Any other byte, such as '1' or DEL, cannot start a scheme, so the
    // input is kept as a path.
    const bool firstBlocked = letters.find(c) != std::string::npos || byte <= ' ';
    EXPECT_EQ(run(appendFilteredUrl, std::string(1, c) + "x:y") == "#blocked", firstBlocked);
    const bool laterBlocked = laterBytes.find(c) != std::string::npos;
    EXPECT_EQ(run(appendFilteredUrl, std::string("a") + c + "x:y") == "#blocked", laterBlocked);
  }
}

// Only digits and '.' stay as single bytes; any other lone byte, and empty input, yield "0". With
// "9px; color: red" the output stops at the 'p'.
TEST(CssNumber, AsciiTable) {
  expectAsciiTable(appendCssNumber, {}, "0123456789.", [](unsigned char) { return "0"; });
  expectCases(appendCssNumber, {{"a share", "12.50", "12.50"},
                                {"empty", "", "0"},
                                {"only the digits of a unit", "9px; color: red", "9"}});
}

// Only letters, digits and "-._~" stay; everything else, '%' included, is encoded in upper-case
// hex, so '&', '=' and '#' cannot start a parameter or fragment.
TEST(UrlComponentEncoder, Values) {
  expectCases(appendUrlComponentEncoded,
              {
                  {"empty", "", ""},
                  {"adds no parameter or fragment", "a&b=c#d e", "a%26b%3Dc%23d%20e"},
                  {"unreserved kept", kAlnum + "-._~", kAlnum + "-._~"},
                  {"reserved encoded", ":/?#[]@!$'()*+,;=%",
                   "%3A%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2B%2C%3B%3D%25"},
                  {"non-ASCII and controls", "\xC3\xA9\r\n", "%C3%A9%0D%0A"},
              });
}

}  // namespace
}  // namespace csvshare::html
