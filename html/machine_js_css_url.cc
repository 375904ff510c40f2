#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "html/char_classes.h"
#include "html/machine.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace csvshare::html {
namespace {

// Reserved words after which the grammar wants an expression, so "/" opens a
// regex (ECMAScript's InputElementRegExp goal): those of the unary, relational
// and statement productions that take an expression, ClassHeritage's
// "extends" and "export default". Other reserved words either end a value
// ("this", "null", ...: "/" divides) or cannot be followed by "/" at all.
constexpr std::array<std::string_view, 13> kExpressionKeywords = {
    "return", "typeof", "instanceof", "in",   "new",     "delete", "void",
    "throw",  "case",   "do",         "else", "extends", "default"};

// Words that are keywords only in some places (contextual keywords, and
// "yield" and "await" outside generators and async code): as names "/"
// after them divides, as keywords it starts a regex.
constexpr std::array<std::string_view, 10> kContextualKeywords = {
    "of", "yield", "await", "let", "async", "get", "set", "static", "as", "from"};

bool isJsLineTerminator(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// JS white space and line terminators: the Unicode set but U+0085, and U+FEFF.
bool isJsSpace(char32_t c) {
  return (isWhiteSpace(c) && c != 0x85) || c == 0xFEFF;
}

bool isJsWordPart(char32_t c) {
  return isAsciiAlnum(c) || c == '_' || c == '$' || c == '#' || (c >= 0x80 && !isJsSpace(c));
}

bool isCssWordPart(char32_t c) {
  return isAsciiAlnum(c) || c == '_' || c == '-' || c == '@' || c >= 0x80;
}

bool isUrlSchemePart(char32_t c) {
  return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.';
}

bool isOctalDigit(char32_t c) {
  return c >= '0' && c <= '7';
}

// Whether `c` joins the JS escape read so far (after the backslash): \xHH,
// \uHHHH, \u{H...}, and legacy octal \0 to \377.
bool joinsJsEscape(std::string_view sofar, char32_t c) {
  const std::size_t n = sofar.size();
  switch (sofar[0]) {
    case 'x':
      return n < 3 && isAsciiHexDigit(c);
    case 'u':
      if (n >= 2 && sofar[1] == '{') {
        return isAsciiHexDigit(c) || c == '}';
      }
      return (n == 1 && c == '{') || (n < 5 && isAsciiHexDigit(c));
    default:
      return isOctalDigit(c) && n < (sofar[0] <= '3' ? 3u : 2u);
  }
}

bool isWholeJsEscape(std::string_view escape) {
  switch (escape[0]) {
    case 'x':
      return escape.size() == 3;
    case 'u':
      return escape.back() == '}' || (escape[1] != '{' && escape.size() == 5);
    default:
      return escape.size() == (escape[0] <= '3' ? 3u : 2u);
  }
}

Result<void> feedJsString(JsContext& js, char32_t c) {
  if (!js.escapeDigits.empty()) {
    if (joinsJsEscape(js.escapeDigits, c)) {
      appendUtf8(c, js.escapeDigits);
      if (isWholeJsEscape(js.escapeDigits)) {
        js.escapeDigits.clear();
      }
      return {};
    }
    js.escapeDigits.clear();
  }
  if (js.escape) {
    js.escape = false;
    if (c == 'x' || c == 'u' || isOctalDigit(c)) {
      js.escapeDigits = std::string(1, static_cast<char>(c));
    }
  } else if (c == '\\') {
    js.escape = true;
  } else if (c == (js.state == JsState::kDq ? U'"' : U'\'')) {
    js.state = JsState::kAfter;
    js.directive = false;
  } else if (c == '\n') {
    return refuse("a JS string is not closed before the end of its line");
  }
  return {};
}

void feedJsTemplate(JsContext& js, char32_t c) {
  const bool escaped = js.escape;
  const bool interpolation = js.dollar && c == '{' && !escaped;
  js.escape = !escaped && c == '\\';
  js.dollar = !escaped && c == '$';
  if (interpolation) {
    js.braces.push_back(0);
    js.state = JsState::kExpr;
  } else if (!escaped && c == '`') {
    js.state = JsState::kAfter;
  }
}

Result<void> feedJsRegex(JsContext& js, char32_t c) {
  if (js.escape) {
    js.escape = false;
  } else if (c == '\\') {
    js.escape = true;
  } else if (c == '[') {
    js.regexClass = true;
  } else if (c == ']') {
    js.regexClass = false;
  } else if (c == '/' && !js.regexClass) {
    js.state = JsState::kAfter;
  } else if (c == '\n') {
    return refuse("a JS regular expression is not closed before the end of its line");
  }
  return {};
}

// CSS outside strings and comments: words are collected for @import and url(.
Result<void> feedCssCode(CssContext& css, char32_t c) {
  if (isCssWordPart(c)) {
    if (css.word.size() < 16) {
      appendUtf8(toAsciiLower(c), css.word);
    }
    return {};
  }
  const std::string word = std::move(css.word);
  css.word.clear();
  if (word == "@import") {
    css.loads = true;
  }
  switch (c) {
    case '/':
      css.state = CssState::kSlash;
      break;
    case '"':
    case '\'':
      css.state = c == '"' ? CssState::kDq : CssState::kSq;
      css.noInsert = css.loads;
      break;
    case '\\':
      return refuse("a backslash outside a CSS string is not supported");
    case '(':
      if (word == "url") {
        css.state = CssState::kUrlOpen;
      } else {
        // Strings inside other functions (image-set, @import's url) may load things.
        css.loads = true;
      }
      break;
    case ')':
    case ';':
    case '{':
    case '}':
      css.loads = false;
      break;
    default:
      break;
  }
  return {};
}

}  // namespace

Result<void> Machine::feedSub(char32_t c) {
  switch (context_.html) {
    case HtmlState::kRcdata:
      trackReference(c);
      return {};
    case HtmlState::kScript:
      return context_.scriptIsJs || context_.scriptIsJson ? feedJs(c) : Result<void>{};
    case HtmlState::kStyle:
      return feedCss(c);
    default:
      return {};
  }
}

Result<void> Machine::feedJs(char32_t c) {
  JsContext& js = context_.js;
  if (js.atSourceStart) {
    js.atSourceStart = false;
    // "#!" at the very start is a hashbang comment; any other "#" there is a
    // syntax error, so reading it as a comment is right either way.
    if (c == '#') {
      js.state = JsState::kLineComment;
      js.resume = JsState::kExpr;
      return {};
    }
  }
  switch (js.state) {
    case JsState::kDq:
    case JsState::kSq:
      return feedJsString(js, c);
    case JsState::kTemplate:
      feedJsTemplate(js, c);
      return {};
    case JsState::kRegex:
      return feedJsRegex(js, c);
    case JsState::kLineComment:
      if (isJsLineTerminator(c)) {
        js.state = js.resume;
        js.newline = true;
      }
      return {};
    case JsState::kBlockComment:
      if (js.star && c == '/') {
        js.state = js.resume;
      }
      js.star = c == '*';
      // A comment holding a line terminator counts as one for semicolon insertion.
      js.newline = js.newline || isJsLineTerminator(c);
      return {};
    case JsState::kSlashExpr:
    case JsState::kSlashAfter:
      return feedJsAfterSlash(c);
    case JsState::kUnknown:
      return {};
    case JsState::kWord:
      if (isJsWordPart(c) || (c == '.' && isAsciiDigit(static_cast<char32_t>(js.word[0])))) {
        if (js.word.size() < 16) {
          appendUtf8(c, js.word);
        }
        return {};
      }
      endJsWord(js);
      return feedJs(c);
    case JsState::kDot:
      if (isJsSpace(c)) {
        return {};
      }
      if (c == '.') {
        js.state = JsState::kExpr;
        return {};
      }
      if (isJsWordPart(c)) {
        js.state = JsState::kWord;
        js.property = !isAsciiDigit(c);
        return feedJs(c);
      }
      js.state = JsState::kExpr;
      return feedJs(c);
    case JsState::kExpr:
    case JsState::kAfter:
      return feedJsCode(c);
  }
  return {};
}

void Machine::endJsWord(JsContext& js) {
  const bool name = js.property || !isOneOf(js.word, kExpressionKeywords);
  js.state = name ? JsState::kAfter : JsState::kExpr;
  if (!js.property && isOneOf(js.word, kContextualKeywords)) {
    // A value may follow, as after a keyword; a "/" is left undecided.
    js.state = JsState::kExpr;
    js.ambiguous = true;
  }
  js.word.clear();
  js.property = false;
}

// The character after a "/": a comment, or the "/" is a token whose goal the
// state before it decides.
Result<void> Machine::feedJsAfterSlash(char32_t c) {
  JsContext& js = context_.js;
  const JsState from = js.state == JsState::kSlashExpr ? JsState::kExpr : JsState::kAfter;
  if (c == '/' || c == '*') {
    js.state = c == '/' ? JsState::kLineComment : JsState::kBlockComment;
    js.resume = from;
    js.star = false;
    return {};
  }
  js.statementStart = false;
  js.prologue = false;
  js.afterArrow = false;
  // After a value a "/" divides, unless a line terminator came between: then
  // the value may end a statement that takes no "/" ("var q", "break",
  // "import 'm'"), a semicolon is inserted and the "/" starts a regex.
  const bool undecided = js.ambiguous || (from == JsState::kAfter && js.newline);
  js.ambiguous = false;
  js.newline = false;
  if (undecided) {
    // Nothing after it is read: what was open (braces, escapes) no longer counts.
    js = JsContext{};
    js.state = JsState::kUnknown;
    js.atSourceStart = false;
    js.statementStart = false;
    js.prologue = false;
    return {};
  }
  js.state = from == JsState::kExpr ? JsState::kRegex : JsState::kExpr;
  return feedJs(c);
}

Result<void> Machine::feedJsCode(char32_t c) {
  JsContext& js = context_.js;
  if (isJsSpace(c)) {
    js.lastOperator = JsOperator::kNone;
    js.newline = js.newline || isJsLineTerminator(c);
    return {};
  }
  const JsOperator previous = js.lastOperator;
  js.lastOperator = JsOperator::kNone;
  if (c == '/') {
    // A comment keeps what came before; the rest is settled at the next character.
    js.state = js.state == JsState::kExpr ? JsState::kSlashExpr : JsState::kSlashAfter;
    return {};
  }
  js.newline = false;
  // A "{" after a value or ")", after "=>" or where a statement starts opens a
  // block or a function body; after an operator it opens an object literal.
  const bool opensBody =
      c == '{' && (js.state == JsState::kAfter || js.statementStart || js.afterArrow);
  js.statementStart = c == ';' || opensBody;
  js.afterArrow = c == '>' && previous == JsOperator::kEquals;
  if (c == '"' || c == '\'') {
    js.directive = js.prologue;
  } else if (c != ';') {
    js.prologue = opensBody;
  }
  if ((c == '+' && previous == JsOperator::kPlus) || (c == '-' && previous == JsOperator::kMinus)) {
    // a++ / b: after a postfix operator "/" divides, after a prefix one it may not.
    js.state = JsState::kAfter;
    js.ambiguous = true;
    js.lastOperator = c == '-' ? JsOperator::kDecrement : JsOperator::kNone;
    return {};
  }
  js.ambiguous = false;
  switch (c) {
    case '"':
      js.state = JsState::kDq;
      return {};
    case '\'':
      js.state = JsState::kSq;
      return {};
    case '`':
      js.state = JsState::kTemplate;
      js.dollar = false;
      return {};
    case '.':
      js.state = JsState::kDot;
      return {};
    case ']':
      js.state = JsState::kAfter;
      return {};
    case ')':
      js.state = JsState::kAfter;
      js.ambiguous = true;
      return {};
    case '}':
      if (!js.braces.empty()) {
        if (js.braces.back() == 0) {
          js.braces.pop_back();
          js.state = JsState::kTemplate;
          return {};
        }
        --js.braces.back();
      }
      js.state = JsState::kAfter;
      js.ambiguous = true;
      return {};
    case '{':
      if (!js.braces.empty()) {
        ++js.braces.back();
      }
      js.state = JsState::kExpr;
      return {};
    case '\\':
      return refuse("a backslash outside a JS string or regular expression is not supported");
    case '<':
      // "<!--" starts a comment in classic scripts, which this machine does not model.
      js.state = JsState::kExpr;
      js.lastOperator = JsOperator::kLessThan;
      return {};
    case '!':
      if (previous == JsOperator::kLessThan) {
        js.lastOperator = JsOperator::kLessBang;
      }
      js.state = JsState::kExpr;
      return {};
    case '+':
    case '-':
      if (previous == JsOperator::kLessBang && c == '-') {
        return refuse("\"<!-\" in JS starts an HTML-like comment, which is not supported");
      }
      js.lastOperator = c == '+' ? JsOperator::kPlus : JsOperator::kMinus;
      js.state = JsState::kExpr;
      return {};
    case '=':
      js.lastOperator = JsOperator::kEquals;
      js.state = JsState::kExpr;
      return {};
    case '>':
      if (previous == JsOperator::kDecrement) {
        return refuse("\"-->\" in JS is not supported: it may start an HTML-like comment");
      }
      js.state = JsState::kExpr;
      return {};
    default:
      break;
  }
  if (isJsWordPart(c)) {
    js.state = JsState::kWord;
    js.property = false;
    return feedJs(c);
  }
  js.state = JsState::kExpr;
  return {};
}

Result<void> Machine::feedCss(char32_t c) {
  CssContext& css = context_.css;
  switch (css.state) {
    case CssState::kDq:
    case CssState::kSq:
      if (css.escape) {
        css.escape = false;
        css.hexDigits = isAsciiHexDigit(c) ? 1 : 0;
        return {};
      }
      if (css.hexDigits > 0) {
        const bool more = isAsciiHexDigit(c) && css.hexDigits < 6;
        css.hexDigits = more ? css.hexDigits + 1 : 0;
        // One blank after a hex escape belongs to the escape.
        if (more || c == ' ' || c == '\t' || c == '\n' || c == '\f') {
          return {};
        }
      }
      if (c == '\\') {
        if (css.inUrl) {
          return refuse("a backslash in a CSS url() string is not supported");
        }
        css.escape = true;
        return {};
      }
      if (c == (css.state == CssState::kDq ? U'"' : U'\'')) {
        css.state = CssState::kCode;
        css.inUrl = false;
        css.noInsert = false;
        context_.url = UrlContext{};
        return {};
      }
      if (c == '\n' || c == '\f') {
        return refuse("a CSS string is not closed before the end of its line");
      }
      return css.inUrl ? feedUrl(c) : Result<void>{};
    case CssState::kComment:
      if (css.star && c == '/') {
        css.state = CssState::kCode;
      }
      css.star = c == '*';
      return {};
    case CssState::kSlash:
      if (c == '*') {
        css.state = CssState::kComment;
        css.star = false;
        return {};
      }
      css.state = CssState::kCode;
      return feedCss(c);
    case CssState::kUrlOpen:
      if (isHtmlSpace(c)) {
        return {};
      }
      if (c != '"' && c != '\'') {
        return refuse("url( without quotes is not supported in CSS: write url(\"...\")");
      }
      css.state = c == '"' ? CssState::kDq : CssState::kSq;
      css.inUrl = true;
      css.noInsert = css.loads;
      context_.url = UrlContext{};
      return {};
    case CssState::kCode:
      break;
  }
  return feedCssCode(css, c);
}

Result<void> Machine::feedUrl(char32_t c) {
  UrlContext& url = context_.url;
  if (c == '\t' || c == '\n') {
    return {};  // the URL parser removes them
  }
  switch (url.part) {
    case UrlPart::kStart:
      if (c <= 0x20) {
        return {};
      }
      if (isAsciiAlpha(c)) {
        url.part = UrlPart::kScheme;
        url.scheme = std::string(1, static_cast<char>(toAsciiLower(c)));
      } else {
        url.part = c == '?' ? UrlPart::kQuery : c == '#' ? UrlPart::kFragment : UrlPart::kPath;
      }
      return {};
    case UrlPart::kScheme:
      if (isUrlSchemePart(c)) {
        url.scheme += static_cast<char>(toAsciiLower(c));
        return {};
      }
      if (c == ':') {
        const bool allowed =
            url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto";
        url.part = allowed ? UrlPart::kPath : UrlPart::kForbidden;
      } else {
        url.part = c == '?' ? UrlPart::kQuery : c == '#' ? UrlPart::kFragment : UrlPart::kPath;
      }
      url.scheme.clear();
      return {};
    case UrlPart::kUnsettled:
      if (c == ':') {
        return refuse("a \":\" after a value at the start of a URL could make the value a scheme");
      }
      if (c == '/' || c == '?' || c == '#') {
        url.part = UrlPart::kUnknown;
      }
      return {};
    case UrlPart::kPath:
      url.part = c == '?' ? UrlPart::kQuery : c == '#' ? UrlPart::kFragment : UrlPart::kPath;
      return {};
    case UrlPart::kQuery:
      url.part = c == '#' ? UrlPart::kFragment : UrlPart::kQuery;
      return {};
    default:
      return {};
  }
}

}  // namespace csvshare::html
