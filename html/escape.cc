#include "html/escape.h"

#include <array>
#include <cstdint>

#include "html/char_classes.h"

namespace csvshare::html {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

bool isAsciiAlnum(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

bool isHexDigit(char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
         (byte >= 'A' && byte <= 'F');
}

// The bytes that JS and CSS strings keep as they are.
bool isStringSafe(unsigned char byte) {
  return isAsciiAlnum(byte) || byte == ' ' || byte == '_' || byte == ',' || byte == '.' ||
         byte == '-' || byte >= 0x80;
}

bool isUrlUnreserved(unsigned char byte) {
  return isAsciiAlnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

bool isUrlKept(unsigned char byte) {
  static constexpr std::string_view kKept = "-._~:/?#[]@!$&*+,;=";
  return isAsciiAlnum(byte) || kKept.find(static_cast<char>(byte)) != kKept.npos;
}

void appendPercentEncoded(unsigned char byte, std::string& out) {
  out += '%';
  out += kUpperHex[byte >> 4];
  out += kUpperHex[byte & 0xF];
}

constexpr std::array<std::string_view, 0x20> kControlReferences = {
    "",      "&#1;",  "&#2;",  "&#3;",  "&#4;",  "&#5;",  "&#6;",  "&#7;",
    "&#8;",  "&#9;",  "&#10;", "&#11;", "&#12;", "&#13;", "&#14;", "&#15;",
    "&#16;", "&#17;", "&#18;", "&#19;", "&#20;", "&#21;", "&#22;", "&#23;",
    "&#24;", "&#25;", "&#26;", "&#27;", "&#28;", "&#29;", "&#30;", "&#31;"};

// The reference for each byte the HTML escaper replaces; empty: kept.
constexpr std::array<std::string_view, 256> makeHtmlTable() {
  std::array<std::string_view, 256> table{};
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['>'] = "&gt;";
  table['"'] = "&#34;";
  table['\''] = "&#39;";
  table[0] = kReplacement;
  // C0 controls as references: in a page that some decoder reads in a
  // legacy encoding, ESC would switch ISO-2022-JP into double-byte text.
  for (unsigned char byte = 1; byte < 0x20; ++byte) {
    const bool blank = byte == '\t' || byte == '\n' || byte == '\f';
    if (!blank) {
      table[byte] = kControlReferences[byte];
    }
  }
  return table;
}
constexpr std::array<std::string_view, 256> kHtmlTable = makeHtmlTable();

bool isLineSeparator(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
         (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
}

bool isC0OrSpace(char byte) {
  return static_cast<unsigned char>(byte) <= 0x20;
}

bool isTabOrNewline(char byte) {
  return byte == '\t' || byte == '\n' || byte == '\r';
}

// The URL parser's view of a value: trimmed of C0 controls and spaces, with
// tab, LF and CR removed.
std::string urlParserInput(std::string_view text) {
  while (!text.empty() && isC0OrSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isC0OrSpace(text.back())) {
    text.remove_suffix(1);
  }
  std::string result;
  result.reserve(text.size());
  for (char byte : text) {
    if (!isTabOrNewline(byte)) {
      result += byte;
    }
  }
  return result;
}

bool isSchemeByte(char byte, bool first) {
  const auto b = static_cast<unsigned char>(byte);
  const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  if (first) {
    return letter;
  }
  return letter || (b >= '0' && b <= '9') || b == '+' || b == '-' || b == '.';
}

// The scheme of a URL already trimmed and cleaned by urlParserInput.
std::string schemeOfParserInput(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && isSchemeByte(url[i], i == 0)) {
    ++i;
  }
  if (i == 0 || i >= url.size() || url[i] != ':') {
    return "";
  }
  std::string scheme(url.substr(0, i));
  for (char& c : scheme) {
    c = static_cast<char>(toAsciiLower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

// True when `url` has no scheme or one of http, https, mailto.
bool hasAllowedScheme(std::string_view url) {
  const std::string scheme = schemeOfParserInput(url);
  return scheme.empty() || scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace

std::string urlScheme(std::string_view url) {
  return schemeOfParserInput(urlParserInput(url));
}

void appendHtmlEscaped(std::string_view text, std::string& out) {
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view reference = kHtmlTable[static_cast<unsigned char>(text[i])];
    if (!reference.empty()) {
      out.append(text.substr(runStart, i - runStart));
      out.append(reference);
      runStart = i + 1;
    }
  }
  out.append(text.substr(runStart));
}

namespace {

// A JSON data block is never run and its strings are always double-quoted:
// only what could end the string or the script (a quote, a backslash, "<" of
// "</script" or "<!--") and controls need escaping. Paths and URLs, the usual
// values, then keep their length.
bool isJsonStringSafe(unsigned char byte) {
  static constexpr std::string_view kPunctuation = "/:;=?@#$%&*+()[]{}!~^|";
  return isStringSafe(byte) || kPunctuation.find(static_cast<char>(byte)) != kPunctuation.npos;
}

// The body of a JS or JSON string: other ASCII than the `safe` set as
// `hexPrefix` and two hex digits.
void appendStringEscaped(std::string_view text, std::string& out, std::string_view hexPrefix,
                         bool (*safe)(unsigned char) = isStringSafe) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (isLineSeparator(text, i)) {
      out.append(text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      i += 2;
    } else if (safe(byte)) {
      out += static_cast<char>(byte);
    } else {
      out += hexPrefix;
      out += kLowerHex[byte >> 4];
      out += kLowerHex[byte & 0xF];
    }
  }
}

}  // namespace

void appendJsStringEscaped(std::string_view text, std::string& out) {
  appendStringEscaped(text, out, "\\x");
}

void appendJsStringLiteral(std::string_view text, std::string& out) {
  out += '"';
  appendJsStringEscaped(text, out);
  out += '"';
}

void appendJsonStringEscaped(std::string_view text, std::string& out) {
  appendStringEscaped(text, out, "\\u00", isJsonStringSafe);
}

void appendJsonStringLiteral(std::string_view text, std::string& out) {
  out += '"';
  appendJsonStringEscaped(text, out);
  out += '"';
}

void appendCssNumber(std::string_view text, std::string& out) {
  const std::size_t start = out.size();
  for (const char c : text) {
    if ((c >= '0' && c <= '9') || c == '.') {
      out += c;
    }
  }
  if (out.size() == start) {
    out += '0';
  }
}

void appendCssStringEscaped(std::string_view text, std::string& out) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      out.append(kReplacement);
    } else if (isStringSafe(byte)) {
      out += c;
    } else {
      // CSS eats one whitespace after a hex escape, so the escape always
      // ends with a space of its own: a space of the value that follows it
      // then survives.
      out += "\\0000";
      out += kLowerHex[byte >> 4];
      out += kLowerHex[byte & 0xF];
      out += ' ';
    }
  }
}

void appendFilteredUrl(std::string_view text, std::string& out) {
  const std::string url = urlParserInput(text);
  if (!hasAllowedScheme(url)) {
    out.append("#blocked");
    return;
  }
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    const bool wellFormedPercent =
        byte == '%' && i + 2 < url.size() && isHexDigit(url[i + 1]) && isHexDigit(url[i + 2]);
    if (isUrlKept(byte) || wellFormedPercent) {
      out += static_cast<char>(byte);
    } else {
      appendPercentEncoded(byte, out);
    }
  }
}

void appendUrlComponentEncoded(std::string_view text, std::string& out) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isUrlUnreserved(byte)) {
      out += c;
    } else {
      appendPercentEncoded(byte, out);
    }
  }
}

}  // namespace csvshare::html
