/*
 * Reads an HTML page roughly as a browser does and reduces it to a list of structure items, so
 * that two renderings of one template can be compared item by item. pageStructure runs a Tokenizer
 * twice: the first pass only finds the scheme of the first <base href>, and the second classifies
 * relative URLs against it, including URLs written before the base. The Tokenizer scans for '<'
 * and records each tag with its attribute shapes. It then asks TreeModes whether a start tag is
 * really inserted, and only then reads script, style, RCDATA or raw text content, which codeShape
 * reduces to token shapes. Separately, Prescan mimics the browser's encoding prescan over the
 * page's first bytes, and isWellFormedUtf8 checks byte sequences against the UTF-8 ranges.
 */
#include "fuzz/page_structure.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace csvshare::fuzz {
namespace {

bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
// The five white space bytes HTML knows; vertical tab is not among them, so jsSpaceLength accepts
// '\v' separately.
bool isHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// ASCII only: bytes of 0x80 and above pass unchanged, so lowering never alters a multi-byte UTF-8
// sequence.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += lower(c);
  }
  return out;
}

// Writes the code point as one to four UTF-8 bytes, chosen by its range; for example 0xE9 becomes
// 0xC3 0xA9. decodeReferences never passes anything above 0x10FFFF.
void appendUtf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes the references that an attribute value may hold: the five named
// ones the engine allows and numeric ones. Anything else stays as written.
std::string decodeReferences(std::string_view text) {
  // Named references match only in lowercase and with their semicolon, so "&AMP;" or "&amp" are
  // copied as written.
  static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed{
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    bool decoded = false;
    for (const auto& [name, c] : kNamed) {
      if (text.substr(i).starts_with(name)) {
        out += c;
        i += name.size();
        decoded = true;
        break;
      }
    }
    // Numeric references need no semicolon: "&#65" and "&#x41;" both give "A".
    if (!decoded && text.substr(i).starts_with("&#")) {
      std::size_t j = i + 2;
      // An 'x' or 'X' right after "&#" selects hexadecimal digits.
      const bool hex = j < text.size() && lower(text[j]) == 'x';
      j += hex ? 1 : 0;
      std::uint32_t code = 0;
      const std::size_t digitsFrom = j;
      // At most eight digits are taken, which keeps code within 32 bits (99999999 or 0xFFFFFFFF at
      // most); any further digits are copied as ordinary text.
      while (j < text.size() && j - digitsFrom < 8 &&
             (isAsciiDigit(text[j]) || (hex && lower(text[j]) >= 'a' && lower(text[j]) <= 'f'))) {
        const char d = lower(text[j++]);
        code = code * (hex ? 16 : 10) +
               static_cast<std::uint32_t>(isAsciiDigit(d) ? d - '0' : d - 'a' + 10);
      }
      // A "&#" with no digit after it, as in "&#;" or "&#xg", is not decoded: the branch below
      // copies the '&' and the rest follows as text.
      if (j > digitsFrom) {
        // Values above 0x10FFFF become U+FFFD, so "&#x110000;" yields the three bytes of U+FFFD.
        appendUtf8(code > 0x10FFFF ? 0xFFFD : code, out);
        i = j < text.size() && text[j] == ';' ? j + 1 : j;
        decoded = true;
      }
    }
    // Any other '&' is copied alone, and the scan resumes on the next byte.
    if (!decoded) {
      out += text[i++];
    }
  }
  return out;
}

// The byte length of the JS white space at `at` (0 when there is none):
// beyond ASCII, JS counts no-break and Unicode spaces and the two line and
// paragraph separators, and a word may not swallow them.
std::size_t jsSpaceLength(std::string_view code, std::size_t at) {
  // U+3000 is tested after this table, at the function's end.
  static constexpr std::array<std::string_view, 18> kWide{
      "\u00A0", "\uFEFF", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
      "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F"};
  // Callers pass `at` below code.size(), since code[at] is read without a check.
  if (isHtmlSpace(code[at]) || code[at] == '\v') {
    return 1;
  }
  // Each wide space is compared as its UTF-8 bytes, so the length returned for it is 2 or 3.
  const std::string_view rest = code.substr(at);
  for (const std::string_view space : kWide) {
    if (rest.starts_with(space)) {
      return space.size();
    }
  }
  return rest.starts_with("\u3000") ? 3 : 0;
}

// Word bytes of JS names, with "#" of private names.
bool isJsWordByte(char c) {
  return isAsciiAlpha(c) || isAsciiDigit(c) || c == '_' || c == '$' || c == '#' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether `word` leads into an expression, so that a "/" after it opens a
// regular expression literal rather than dividing.
bool leadsIntoExpression(std::string_view word) {
  // After these words a "/" starts a regular expression: "return /a/" shapes as "return R", while
  // after a name such as x the "/" divides.
  static constexpr std::array<std::string_view, 13> kKeywords{
      "return", "typeof", "instanceof", "in",   "new",     "delete", "void",
      "throw",  "case",   "do",         "else", "extends", "default"};
  return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

// Words that are keywords in some places and names in others: a "/" after
// them may go either way.
bool isContextualKeyword(std::string_view word) {
  // codeShape marks a word from this list as undecided, so a "/" right after it ends the shaping
  // with "U".
  static constexpr std::array<std::string_view, 10> kWords{"of",  "yield", "await",  "let", "async",
                                                           "get", "set",   "static", "as",  "from"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

// The token shape of JS or CSS code: string literals become "S", regular
// expression literals "R", comments "C", runs of white space one blank;
// everything else is kept.
std::string codeShape(std::string_view code, bool js) {
  // Two pieces of code with the same shape can differ only inside literals, comments and white
  // space, and in CSS also in numbers.
  std::string out;
  // A "/" opens a regular expression literal at the start and after an
  // operator; after a value it divides.
  bool slashOpensRegex = true;
  // Set after a '.', so a keyword used as a property name, as in "a.return / 2", leaves the "/"
  // dividing.
  bool afterDot = false;
  // A "/" whose reading needs a parse: after ")", "}", "++", "--", a
  // contextual keyword, or a value and a line end (semicolon insertion).
  bool undecided = false;
  // Survives the white space and comment branches, which skip the reset at the loop's end, and is
  // cleared by the next real token.
  bool lineEnd = false;
  std::size_t i = 0;
  // A hashbang counts only at the very start; it becomes one "C", and reading resumes at its line
  // feed, or at the end when there is none.
  if (js && code.starts_with("#!")) {
    i = std::min(code.find('\n'), code.size());
    out += 'C';
  }
  // Moves past `end`, or to the end of the code when `end` is missing, so an unclosed comment
  // takes the rest.
  auto skipTo = [&](std::string_view end) {
    const std::size_t at = code.find(end, i);
    i = at == std::string_view::npos ? code.size() : at + end.size();
  };
  while (i < code.size()) {
    const char c = code[i];
    // A run of white space of any length becomes one blank; in CSS only the five HTML spaces
    // count.
    if (isHtmlSpace(c) || (js && jsSpaceLength(code, i) > 0)) {
      while (i < code.size() && (isHtmlSpace(code[i]) || (js && jsSpaceLength(code, i) > 0))) {
        // JS line terminators are CR, LF, U+2028 and U+2029; other spaces do not set lineEnd.
        lineEnd = lineEnd || code[i] == '\n' || code[i] == '\r' ||
                  code.substr(i).starts_with("\u2028") || code.substr(i).starts_with("\u2029");
        i += js ? jsSpaceLength(code, i) : 1;
      }
      out += ' ';
      continue;
    } else if (c == '"' || c == '\'' || (js && c == '`')) {
      ++i;
      while (i < code.size() && code[i] != c) {
        i += code[i] == '\\' ? 2 : 1;
      }
      ++i;
      out += 'S';
      // A "/" after a string divides.
      slashOpensRegex = false;
      undecided = false;
    } else if (code.substr(i).starts_with("/*")) {
      const std::size_t from = i;
      i += 2;
      skipTo("*/");
      out += 'C';
      lineEnd = lineEnd || code.substr(from, i - from).find('\n') != std::string_view::npos;
      continue;
    } else if (js && code.substr(i).starts_with("//")) {
      // skipTo consumes the line feed itself, so the line end is recorded here and not by the
      // white space branch.
      skipTo("\n");
      out += 'C';
      lineEnd = true;
      continue;
    } else if (js && c == '/' && (undecided || (lineEnd && !slashOpensRegex))) {
      // Read no further: the page's own reading is unknown from here.
      out += "U";
      out += code.substr(i);
      return out;
    } else if (js && c == '/' && slashOpensRegex) {
      bool inClass = false;
      for (++i; i < code.size() && code[i] != '\n'; ++i) {
        if (code[i] == '\\') {
          ++i;
        } else if (code[i] == '[' || code[i] == ']') {
          inClass = code[i] == '[';
        } else if (code[i] == '/' && !inClass) {
          ++i;
          break;
        }
      }
      out += 'R';
      slashOpensRegex = false;
      undecided = false;
    } else if (!js && (isAsciiDigit(c) || c == '.')) {
      // A number in CSS may be the share, which the engine writes itself.
      while (i < code.size() && (isAsciiDigit(code[i]) || code[i] == '.')) {
        ++i;
      }
      out += 'N';
    } else if (js && isJsWordByte(c)) {
      const std::size_t from = i;
      // A word also ends at a wide space, even though the bytes of that space are all 0x80 or
      // above.
      while (i < code.size() && isJsWordByte(code[i]) && jsSpaceLength(code, i) == 0) {
        ++i;
      }
      const std::string_view word = code.substr(from, i - from);
      out += word;
      // After a dot the word is a property name: a "/" after it divides and is never undecided.
      slashOpensRegex = !afterDot && leadsIntoExpression(word);
      undecided = !afterDot && isContextualKeyword(word);
      afterDot = false;
    } else {
      out += c;
      // After a closing bracket a "/" divides; after any other punctuation it opens a regular
      // expression.
      slashOpensRegex = c != ')' && c != ']' && c != '}';
      // "++" and "--" are recognised at their second byte, by comparing it with the byte before;
      // after ")", "}" or one of these, the reading of a "/" needs a parse.
      undecided = c == ')' || c == '}' || ((c == '+' || c == '-') && i > 0 && code[i - 1] == c);
      afterDot = c == '.';
      ++i;
    }
    lineEnd = false;
  }
  return out;
}

// The URL parser's scheme of an attribute value, lowercased; empty when relative.
std::string schemeOf(std::string_view value) {
  std::string url;
  for (const char c : decodeReferences(value)) {
    if (c != '\t' && c != '\n' && c != '\r') {
      url += c;
    }
  }
  const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t from = 0;
  while (from < url.size() && isTrimmed(url[from])) {
    ++from;
  }
  std::string scheme;
  for (std::size_t i = from; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') {
      return scheme;
    }
    // A scheme starts with a letter, followed by letters, digits, "+", "-" or "."; any other byte
    // before the ':' makes the URL relative, so "/q?v=a:b" gives "".
    if (!(isAsciiAlpha(c) || (i > from && (isAsciiDigit(c) || c == '+' || c == '-' || c == '.')))) {
      break;
    }
    scheme += lower(c);
  }
  return "";
}

// "url:safe" for a URL with a scheme that runs no code, or a relative one
// against a base that has none; a relative URL against any other base is
// marked "via base".
std::string urlShape(std::string_view value, const std::string& baseScheme) {
  const std::string scheme = schemeOf(value);
  // An empty baseScheme, which is what pageStructure passes when the page has no base or its href
  // is relative, leaves relative URLs with the shared label.
  if (scheme.empty() && !baseScheme.empty() && baseScheme != "http" && baseScheme != "https") {
    return "url:" + baseScheme + " via base";
  }
  if (scheme.empty() || scheme == "http" || scheme == "https" || scheme == "mailto") {
    return "url:safe";
  }
  return "url:" + scheme;
}

// Names are compared exactly, having already been lowercased by readTag; attributes not listed
// keep only their name in the structure.
bool isUrlAttribute(std::string_view name) {
  static constexpr std::array<std::string_view, 20> kNames{
      "href",       "src",      "action", "formaction", "cite",    "poster",  "data",
      "background", "longdesc", "usemap", "codebase",   "classid", "archive", "profile",
      "manifest",   "icon",     "lowsrc", "dynsrc",     "itemid",  "itemtype"};
  for (const std::string_view n : kNames) {
    if (n == name) {
      return true;
    }
  }
  return false;
}

// The value is decoded before shaping, since the browser decodes references before it runs a
// handler or applies a style. For example onclick="g('a', 1)" gives "onclick=js(g(S, 1))".
std::string attributeShape(const std::string& name, std::string_view value,
                           const std::string& baseScheme) {
  // Any name that starts with "on" is shaped as JS.
  if (name.starts_with("on")) {
    return name + "=js(" + codeShape(decodeReferences(value), true) + ")";
  }
  if (name == "style") {
    return name + "=css(" + codeShape(decodeReferences(value), false) + ")";
  }
  if (isUrlAttribute(name)) {
    return name + "=" + urlShape(value, baseScheme);
  }
  // Other attributes contribute only their name, so their values never change the structure.
  return name;
}

// kRcdata and kRawText content runs to the element's end tag, kPlaintext content runs to the end
// of the page, and kNormal content is ordinary markup.
enum class Content { kNormal, kRcdata, kRawText, kPlaintext };

Content contentOf(std::string_view element, bool scripting) {
  if (element == "title" || element == "textarea") {
    return Content::kRcdata;
  }
  if (element == "plaintext") {
    return Content::kPlaintext;
  }
  if (element == "noscript") {
    // With scripting off, noscript's content is parsed as markup and its tags appear in the
    // structure; with scripting on it is raw text and is skipped.
    return scripting ? Content::kRawText : Content::kNormal;
  }
  for (const std::string_view raw : {"script", "style", "xmp", "iframe", "noembed", "noframes"}) {
    if (element == raw) {
      return Content::kRawText;
    }
  }
  return Content::kNormal;
}

// The JavaScript MIME types and "module": script types whose content runs.
bool isJsType(std::string_view type) {
  static constexpr std::array<std::string_view, 17> kTypes{"",
                                                           "module",
                                                           "text/javascript",
                                                           "application/javascript",
                                                           "application/ecmascript",
                                                           "application/x-ecmascript",
                                                           "application/x-javascript",
                                                           "text/ecmascript",
                                                           "text/javascript1.0",
                                                           "text/javascript1.1",
                                                           "text/javascript1.2",
                                                           "text/javascript1.3",
                                                           "text/javascript1.4",
                                                           "text/javascript1.5",
                                                           "text/jscript",
                                                           "text/livescript",
                                                           "text/x-ecmascript"};
  // The type is trimmed of HTML spaces at both ends and lowercased before comparing: " Module "
  // counts and "text/plain" does not. A missing type arrives as "" and counts.
  std::string trimmed(type);
  while (!trimmed.empty() && isHtmlSpace(trimmed.back())) {
    trimmed.pop_back();
  }
  const std::size_t from = trimmed.find_first_not_of(" \t\n\f\r");
  trimmed = from == std::string::npos ? "" : lowered(trimmed.substr(from));
  for (const std::string_view t : kTypes) {
    if (t == trimmed) {
      return true;
    }
  }
  return trimmed == "text/x-javascript";
}

// Where the tree builder ignores a start tag, the tokenizer stays in the data
// state: the parts of the insertion modes that decide this, under the parsing
// rules that browsers have long used for select.
class TreeModes {
 public:
  // Whether the start tag `name` is inserted (and its content read as its
  // kind), updating the modes.
  bool startTag(std::string_view name) {
    // Once a frameset has been opened, only these start tags are inserted and any other is
    // ignored, so what follows it is read as ordinary markup; frameset_ is never cleared.
    if (frameset_) {
      return name == "frameset" || name == "frame" || name == "noframes" || name == "html";
    }
    if (name == "frameset") {
      frameset_ = true;
      return true;
    }
    // scopes_ works as a stack whose last letter is the innermost select or template.
    const char top = scopes_.empty() ? '\0' : scopes_.back();
    if (top == 'c') {  // template in column group mode: all but template ignored
      if (name == "template") {
        scopes_ += 't';
        return true;
      }
      return false;
    }
    // Inside a select, a second <select> closes it and is itself ignored.
    if (top == 's') {
      if (name == "select") {
        scopes_.pop_back();
        return false;
      }
      // These close the select and are then tried again under the enclosing scope.
      if (name == "input" || name == "keygen" || name == "textarea") {
        scopes_.pop_back();
        return startTag(name);
      }
      if (name == "template") {
        scopes_ += 't';
        return true;
      }
      // Other start tags in a select are ignored: a <title> there leaves its content to be read as
      // markup, while a <script> keeps its raw text.
      return name == "script" || name == "option" || name == "optgroup" || name == "hr";
    }
    if (top == 't') {
      // A template's first start tag fixes its mode in place: <col> puts it into column group
      // mode, anything else into 'b'.
      scopes_.back() = name == "col" ? 'c' : 'b';
    }
    if (name == "select") {
      scopes_ += 's';
    } else if (name == "template") {
      scopes_ += 't';
    }
    return true;
  }

  void endTag(std::string_view name) {
    // A </select> closes only a select that is innermost; a stray one changes nothing.
    if (name == "select" && !scopes_.empty() && scopes_.back() == 's') {
      scopes_.pop_back();
    } else if (name == "template") {
      // A </template> closes the innermost template together with any select opened inside it:
      // from scopes "bs", the stack becomes empty.
      const std::size_t at = scopes_.find_last_of("tbc");
      if (at != std::string::npos) {
        scopes_.erase(at);
      }
    }
  }

 private:
  bool frameset_ = false;
  // 's' select; a template: 't' before its first start tag, then 'c' in
  // column group mode (after <col>) or 'b' otherwise.
  std::string scopes_;
};

class Tokenizer {
 public:
  // baseScheme is what every relative URL is classified against, whether it comes before or after
  // the <base> itself.
  Tokenizer(std::string_view page, bool scripting, std::string baseScheme)
      : page_(page), scripting_(scripting), baseScheme_(std::move(baseScheme)) {}

  // The scheme of the first <base href>, once run() has read the page.
  const std::string& firstBaseScheme() const { return firstBase_; }

  // run moves out_ out when it returns, so each Tokenizer is run once.
  std::vector<std::string> run() {
    while (pos_ < page_.size()) {
      const std::size_t lt = page_.find('<', pos_);
      if (lt == std::string_view::npos) {
        break;
      }
      pos_ = lt;
      const std::string_view rest = page_.substr(pos_);
      // "<!", "<?" and "</" followed by a non-letter are read up to '>' as bogus markup, so a
      // doctype is recorded as lowercase text.
      if (rest.starts_with("<!--")) {
        readComment();
      } else if (rest.starts_with("<!") || rest.starts_with("<?") ||
                 (rest.starts_with("</") && rest.size() > 2 && !isAsciiAlpha(rest[2]))) {
        readBogus();
      } else if (rest.starts_with("</") && rest.size() > 2) {
        pos_ += 2;
        const Tag tag = readTag();
        modes_.endTag(tag.name);
        out_.push_back("</" + tag.name + ">");
      } else if (rest.size() > 1 && isAsciiAlpha(rest[1])) {
        pos_ += 1;
        const Tag tag = readTag();
        std::string item = "<" + tag.name;
        for (const auto& [name, value] : tag.attributes) {
          item += ' ';
          item += attributeShape(name, value, baseScheme_);
        }
        out_.push_back(item + ">");
        noteBase(tag);
        // Only an inserted element has its content read as script, style or text; an ignored
        // <script> leaves its text to be read as markup.
        if (modes_.startTag(tag.name)) {
          readContent(tag);
        }
      } else {
        // A '<' that starts no tag, comment or other markup is plain text.
        ++pos_;
      }
    }
    return std::move(out_);
  }

 private:
  struct Tag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
  };

  void readComment() {
    const std::size_t from = pos_ + 4;
    // "<!-->" and "<!--->" are whole, empty comments.
    for (const std::string_view whole : {"<!-->", "<!--->"}) {
      if (page_.substr(pos_).starts_with(whole)) {
        out_.push_back("<!---->");
        pos_ += whole.size();
        return;
      }
    }
    // The comment ends at whichever of "-->" and "--!>" comes first; npos compares largest, so a
    // missing ending never wins.
    std::size_t end = page_.find("-->", from);
    const std::size_t bang = page_.find("--!>", from);
    std::size_t endLength = 3;
    if (bang < end) {
      end = bang;
      endLength = 4;
    }
    // An unclosed comment takes the rest of the page.
    if (end == std::string_view::npos) {
      out_.push_back(std::string("<!--").append(page_.substr(from)));
      pos_ = page_.size();
      return;
    }
    // Both endings are recorded as "-->", so they compare equal.
    out_.push_back(std::string("<!--").append(page_.substr(from, end - from)).append("-->"));
    pos_ = end + endLength;
  }

  void readBogus() {
    const std::size_t end = page_.find('>', pos_);
    const std::size_t stop = end == std::string_view::npos ? page_.size() : end + 1;
    // The whole bogus markup is kept, lowercased, including its '>' when there is one.
    out_.push_back(lowered(page_.substr(pos_, stop - pos_)));
    pos_ = stop;
  }

  void skipSpaces() {
    while (pos_ < page_.size() && isHtmlSpace(page_[pos_])) {
      ++pos_;
    }
  }

  // Every byte kept is lowercased.
  std::string readWhile(auto keep) {
    std::string out;
    while (pos_ < page_.size() && keep(page_[pos_])) {
      out += lower(page_[pos_++]);
    }
    return out;
  }

  // From the first letter of the name to just past the closing '>'.
  Tag readTag() {
    Tag tag;
    // The name runs to white space, '/' or '>'; a tag cut off by the page's end is returned as it
    // stands.
    tag.name = readWhile([](char c) { return !isHtmlSpace(c) && c != '/' && c != '>'; });
    for (;;) {
      // Slashes between attributes are skipped like white space, so "<br/>" and "<a/href=x>" read
      // as usual.
      while (pos_ < page_.size() && (isHtmlSpace(page_[pos_]) || page_[pos_] == '/')) {
        ++pos_;
      }
      if (pos_ >= page_.size()) {
        return tag;
      }
      if (page_[pos_] == '>') {
        ++pos_;
        return tag;
      }
      // The first byte is taken whatever it is, so a name may begin with '='.
      std::string name(1, lower(page_[pos_++]));
      name += readWhile([](char c) { return !isHtmlSpace(c) && c != '/' && c != '>' && c != '='; });
      skipSpaces();
      std::string value;
      if (pos_ < page_.size() && page_[pos_] == '=') {
        ++pos_;
        skipSpaces();
        // A quoted value runs to the same quote or to the page's end, and keeps its case and its
        // references for attributeShape.
        if (pos_ < page_.size() && (page_[pos_] == '"' || page_[pos_] == '\'')) {
          const char quote = page_[pos_++];
          const std::size_t end = page_.find(quote, pos_);
          const std::size_t stop = end == std::string_view::npos ? page_.size() : end;
          value = page_.substr(pos_, stop - pos_);
          pos_ = std::min(stop + 1, page_.size());
        } else {
          // An unquoted value runs to white space or '>'.
          while (pos_ < page_.size() && !isHtmlSpace(page_[pos_]) && page_[pos_] != '>') {
            value += page_[pos_++];
          }
        }
      }
      // The browser keeps the first of two attributes of one name.
      const bool seen = std::any_of(tag.attributes.begin(), tag.attributes.end(),
                                    [&name](const auto& a) { return a.first == name; });
      if (!seen) {
        tag.attributes.emplace_back(std::move(name), std::move(value));
      }
    }
  }

  // The pointer points into `tag` and stays valid only as long as that tag.
  static const std::string* attribute(const Tag& tag, std::string_view name) {
    for (const auto& [n, value] : tag.attributes) {
      if (n == name) {
        return &value;
      }
    }
    return nullptr;
  }

  void noteBase(const Tag& tag) {
    // Only the first <base> that has an href counts, and later ones are ignored; a relative href
    // records an empty scheme.
    const std::string* href = tag.name == "base" ? attribute(tag, "href") : nullptr;
    if (href != nullptr && !sawBase_) {
      sawBase_ = true;
      firstBase_ = schemeOf(*href);
    }
  }

  // After the start tag of `element`: raw text and RCDATA run to the
  // element's own end tag, which is then read as an ordinary tag.
  void readContent(const Tag& tag) {
    const std::string& element = tag.name;
    const Content content = contentOf(element, scripting_);
    if (content == Content::kNormal) {
      return;
    }
    if (content == Content::kPlaintext) {
      pos_ = page_.size();
      return;
    }
    // end is the index of the matching "</", or the page size when there is none; the end tag
    // itself is left to run().
    const std::size_t end = findEndTag(element);
    const std::string_view text = page_.substr(pos_, end - pos_);
    const std::string* type = attribute(tag, "type");
    // A script runs when it has no src and a JS type.
    const bool runs = attribute(tag, "src") == nullptr && isJsType(type ? *type : "");
    std::string lowered;
    // HTML spaces are removed throughout, not only at the ends, so "application/ json" counts as
    // JSON.
    for (const char c : type ? *type : "") {
      if (!isHtmlSpace(c)) {
        lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      }
    }
    const bool json = attribute(tag, "src") == nullptr &&
                      (lowered == "application/json" || lowered == "application/ld+json");
    // A JSON block is shaped with the JS rules, so a value may change what strings hold but not
    // the token shape.
    if (element == "script" && json) {
      // A JSON data block takes values as strings only.
      out_.push_back(std::string("script json: ").append(codeShape(text, true)));
    } else if (element == "script" && !runs) {
      // No value may go into another script that is not code: it may be an
      // import map or a template parsed later.
      out_.push_back(std::string("script data: ").append(text));
    } else if (element == "script") {
      // Running script and style content are shaped; RCDATA and the raw text of other elements add
      // nothing to the structure.
      out_.push_back(std::string("script: ").append(codeShape(text, true)));
    } else if (element == "style") {
      out_.push_back(std::string("style: ").append(codeShape(text, false)));
    }
    // A missing end tag is recorded, so a page whose element runs to its end differs from one that
    // closes it.
    if (end == page_.size()) {
      out_.push_back("unclosed <" + element + ">");
    }
    // pos_ stops at the "</", so run() next reads the end tag as an ordinary tag.
    pos_ = end;
  }

  // The name matches in any case and must be followed by white space, '/' or '>': "</SCRIPT\t>"
  // closes a script, while a "</script" that ends the page exactly does not count.
  std::size_t findEndTag(const std::string& element) const {
    for (std::size_t at = page_.find("</", pos_); at != std::string_view::npos;
         at = page_.find("</", at + 1)) {
      const std::size_t after = at + 2 + element.size();
      if (after < page_.size() && lowered(page_.substr(at + 2, element.size())) == element &&
          (isHtmlSpace(page_[after]) || page_[after] == '/' || page_[after] == '>')) {
        return at;
      }
    }
    return page_.size();
  }

  std::string_view page_;
  bool scripting_;
  std::string baseScheme_;
  std::size_t pos_ = 0;
  std::vector<std::string> out_;
  TreeModes modes_;
  bool sawBase_ = false;
  std::string firstBase_;
};

}  // namespace

// The items keep the page's order, and callers compare the lists whole.
std::vector<std::string> pageStructure(std::string_view page, bool scripting) {
  // A base URL applies to the URLs before it too: a first pass finds it.
  Tokenizer first(page, scripting, "");
  first.run();
  // The second pass classifies URLs with the first base's scheme, which is empty when the page has
  // no base or its href is relative.
  return Tokenizer(page, scripting, first.firstBaseScheme()).run();
}

namespace {

// The prescan of the HTML Standard ("prescan a byte stream to determine its
// encoding"), as browsers run it over a page's first bytes.
class Prescan {
 public:
  // Only the first 1024 bytes are examined, so a declaration after them is not found.
  explicit Prescan(std::string_view bytes) : b_(bytes.substr(0, 1024)) {}

  std::string run() {
    while (pos_ < b_.size()) {
      const std::string_view rest = b_.substr(pos_);
      if (rest.starts_with("<!--")) {
        // Searching from two bytes in lets "<!-->" end the comment at once.
        const std::size_t end = b_.find("-->", pos_ + 2);
        pos_ = end == std::string_view::npos ? b_.size() : end + 3;
        continue;
      }
      // "<meta" in any case, followed by white space or '/', is read as a possible declaration.
      if (rest.size() > 5 && lowered(rest.substr(0, 5)) == "<meta" &&
          (isHtmlSpace(rest[5]) || rest[5] == '/')) {
        pos_ += 5;
        // A meta that declares nothing lets the scan go on after it.
        if (auto found = readMeta()) {
          return *found;
        }
        continue;
      }
      const bool slash = rest.size() > 2 && rest[1] == '/';
      // Other tags skip their name and then all their attributes, so a '<' or "<meta" inside an
      // attribute value is not read as markup.
      if (rest.size() > 1 && rest[0] == '<' && isAsciiAlpha(rest[slash ? 2 : 1])) {
        while (pos_ < b_.size() && !isHtmlSpace(b_[pos_]) && b_[pos_] != '>') {
          ++pos_;
        }
        while (attribute()) {
        }
        continue;
      }
      // Doctypes, other "<!" forms, "</" not followed by a letter, and "<?" are skipped up to '>'.
      if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
        const std::size_t end = b_.find('>', pos_);
        pos_ = end == std::string_view::npos ? b_.size() : end + 1;
        continue;
      }
      ++pos_;
    }
    // No declaration within the bytes yields "".
    return "";
  }

 private:
  // The encoding a <meta> declares, or nothing; pos_ is past "<meta".
  std::optional<std::string> readMeta() {
    std::vector<std::string> names;
    bool gotPragma = false;
    std::optional<bool> needPragma;
    std::string charset;
    while (auto a = attribute()) {
      // Only the first attribute of each name counts.
      if (std::find(names.begin(), names.end(), a->first) != names.end()) {
        continue;
      }
      names.push_back(a->first);
      if (a->first == "http-equiv") {
        // The value is already lowercased, so "Content-Type" matches.
        gotPragma = gotPragma || a->second == "content-type";
      } else if (a->first == "content" && charset.empty()) {
        charset = charsetInContent(a->second);
        if (!charset.empty()) {
          needPragma = true;
        }
      } else if (a->first == "charset") {
        charset = trimmed(a->second);
        needPragma = false;
      }
    }
    // Nothing is declared when neither charset nor a usable content was seen, when content lacks
    // an http-equiv of "content-type", or when the charset is empty.
    if (!needPragma || (*needPragma && !gotPragma) || charset.empty()) {
      return std::nullopt;
    }
    // Other labels are returned as found, lowercased: a meta with that http-equiv and the content
    // "text/html; charset=shift_jis" gives "shift_jis".
    return isUtf8Label(charset) ? "utf-8" : charset;
  }

  // Only HTML spaces are trimmed.
  static std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return isHtmlSpace(c); };
    while (!text.empty() && blank(text.front())) {
      text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
      text.remove_suffix(1);
    }
    return std::string(text);
  }

  // UTF-8's labels, and UTF-16's, which a meta declaration turns into UTF-8.
  static bool isUtf8Label(std::string_view label) {
    for (const std::string_view l :
         {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8",
          "utf-16", "utf-16le", "utf-16be", "ucs-2", "unicode", "csunicode", "iso-10646-ucs-2",
          "unicodefeff", "unicodefffe"}) {
      if (l == label) {
        return true;
      }
    }
    return false;
  }

  // "extracting a character encoding from a meta element", on a lowercased value.
  static std::string charsetInContent(std::string_view content) {
    // For example "text/html; charset=shift_jis" gives "shift_jis". A "charset" not followed by
    // '=' is passed over for the next one, and a quoted value without its closing quote gives "".
    for (std::size_t at = content.find("charset"); at != std::string_view::npos;
         at = content.find("charset", at + 1)) {
      std::size_t i = at + 7;
      while (i < content.size() && isHtmlSpace(content[i])) {
        ++i;
      }
      if (i >= content.size() || content[i] != '=') {
        continue;
      }
      ++i;
      while (i < content.size() && isHtmlSpace(content[i])) {
        ++i;
      }
      if (i >= content.size()) {
        return "";
      }
      if (content[i] == '"' || content[i] == '\'') {
        const std::size_t end = content.find(content[i], i + 1);
        return end == std::string_view::npos ? "" : trimmed(content.substr(i + 1, end - i - 1));
      }
      std::size_t end = i;
      // An unquoted value ends at white space or ';'.
      while (end < content.size() && !isHtmlSpace(content[end]) && content[end] != ';') {
        ++end;
      }
      return trimmed(content.substr(i, end - i));
    }
    return "";
  }

  // "get an attribute": name and value, lowercased.
  std::optional<std::pair<std::string, std::string>> attribute() {
    // White space and slashes before a name are skipped.
    while (pos_ < b_.size() && (isHtmlSpace(b_[pos_]) || b_[pos_] == '/')) {
      ++pos_;
    }
    // A '>' ends the attribute list without being consumed; the caller's scan then moves past it.
    if (pos_ >= b_.size() || b_[pos_] == '>') {
      return std::nullopt;
    }
    std::string name, value;
    // An '=' ends the name only once the name is not empty, so a leading '=' becomes part of it.
    for (;; ++pos_) {
      // Bytes that end inside a name yield no attribute.
      if (pos_ >= b_.size()) {
        return std::nullopt;
      }
      const char c = b_[pos_];
      if (c == '=' && !name.empty()) {
        ++pos_;
        break;
      }
      // After white space that follows a name, when no '=' comes next, the attribute has an empty
      // value and the next name starts there.
      if (isHtmlSpace(c)) {
        while (pos_ < b_.size() && isHtmlSpace(b_[pos_])) {
          ++pos_;
        }
        if (pos_ >= b_.size() || b_[pos_] != '=') {
          return std::make_pair(name, value);
        }
        ++pos_;
        break;
      }
      // A '/' or '>' ends the name with an empty value and is left for the next call.
      if (c == '/' || c == '>') {
        return std::make_pair(name, value);
      }
      name += lower(c);
    }
    while (pos_ < b_.size() && isHtmlSpace(b_[pos_])) {
      ++pos_;
    }
    if (pos_ >= b_.size()) {
      return std::nullopt;
    }
    // A quoted value is lowercased, and an unclosed one yields no attribute.
    if (b_[pos_] == '"' || b_[pos_] == '\'') {
      const char quote = b_[pos_++];
      while (pos_ < b_.size() && b_[pos_] != quote) {
        value += lower(b_[pos_++]);
      }
      if (pos_ >= b_.size()) {
        return std::nullopt;
      }
      ++pos_;
      return std::make_pair(name, value);
    }
    // "name=>" gives an empty value, leaving the '>' unread.
    if (b_[pos_] == '>') {
      return std::make_pair(name, value);
    }
    while (pos_ < b_.size() && !isHtmlSpace(b_[pos_]) && b_[pos_] != '>') {
      value += lower(b_[pos_++]);
    }
    return std::make_pair(name, value);
  }

  std::string_view b_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string prescanEncoding(std::string_view page) {
  return Prescan(page).run();
}

// Each code point must be in its shortest form, lie outside U+D800 to U+DFFF and not exceed
// U+10FFFF; the empty string counts as well-formed.
bool isWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // Only the second byte's range depends on the lead byte; every later byte must be 0x80 to
    // 0xBF.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // After 0xE0 the second byte must be 0xA0 or more, which excludes overlong forms; after 0xED
      // it must be at most 0x9F, which excludes surrogates, so "\xED\xA0\x80" fails.
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // After 0xF0 the second byte must be 0x90 or more, which excludes overlong forms; after 0xF4
      // it must be at most 0x8F, so "\xF4\x90\x80\x80" fails.
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is rejected.
    if (i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char b = byte(i + k);
      if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

}  // namespace csvshare::fuzz
