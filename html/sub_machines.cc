/*
 * Feeds one decoded character at a time into the parts of Machine's context that follow the text
 * inside script, style and RCDATA elements, returning a message when the text takes a form the
 * machine refuses. feedSub picks the sub-machine by HTML state. feedJs tracks strings, template
 * literals, regexes, comments and words, and uses feedJsCode to decide whether a "/" opens a regex
 * or divides. feedCss tracks strings, comments and url(, and hands url string content to feedUrl,
 * which follows the URL's parts to catch schemes. Each call changes context_ in place, so
 * characters must arrive in text order, and several states feed again the character that ended
 * them after switching state.
 */
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "html/char_classes.h"
#include "html/context.h"

namespace csvshare::html {
namespace {

// After these a JS expression starts, so "/" opens a regex.
constexpr std::array<std::string_view, 15> kExpressionKeywords = {
    "return", "typeof", "instanceof", "in",   "of",    "new",   "delete", "void",
    "throw",  "case",   "do",         "else", "yield", "await", "export"};

bool isJsSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == 0xA0 || c == 0xFEFF ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool isJsWordPart(char32_t c) {
  // '#' counts so that private names such as #x read as one word, as does any non-ASCII character
  // that is not JS space.
  return isAsciiAlnum(c) || c == '_' || c == '$' || c == '#' || (c >= 0x80 && !isJsSpace(c));
}

bool isCssWordPart(char32_t c) {
  // '@' counts so that "@import" is collected as one word.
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
  // sofar starts with the character after the backslash. "x" takes up to two hex digits. "u" takes
  // "{" or up to four hex digits, and "u{" takes hex digits until "}". An octal escape starting 0
  // to 3 takes up to three digits, and one starting 4 to 7 takes two, so "\400" is "\40" followed
  // by "0".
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
  // True once the escape can take no more characters; "u{..." stays open until its "}".
  switch (escape[0]) {
    case 'x':
      return escape.size() == 3;
    case 'u':
      return escape.back() == '}' || (escape[1] != '{' && escape.size() == 5);
    default:
      return escape.size() == (escape[0] <= '3' ? 3u : 2u);
  }
}

std::optional<std::string> feedJsString(JsContext& js, char32_t c) {
  // An escape in progress absorbs the characters that extend it. The first one that doesn't ends
  // it and is then read as string text, so the quote in "\x4"" still closes the string.
  if (!js.escapeDigits.empty()) {
    if (joinsJsEscape(js.escapeDigits, c)) {
      appendUtf8(c, js.escapeDigits);
      if (isWholeJsEscape(js.escapeDigits)) {
        js.escapeDigits.clear();
      }
      return std::nullopt;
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
  } else if (c == '\n') {
    return "a JS string is not closed before the end of its line";
  }
  return std::nullopt;
}

void feedJsTemplate(JsContext& js, char32_t c) {
  // The flags for the next character come from this one. An escaped "$" sets no dollar, so "\${"
  // is text, while "${" pushes a zero brace count and switches to code.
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

std::optional<std::string> feedJsRegex(JsContext& js, char32_t c) {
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
    return "a JS regular expression is not closed before the end of its line";
  }
  return std::nullopt;
}

// CSS outside strings and comments: words are collected for @import and url(.
std::optional<std::string> feedCssCode(CssContext& css, char32_t c) {
  // Words are lowercased and kept to 16 bytes, enough for "@import" and "url"; a longer word is
  // cut and matches neither.
  if (isCssWordPart(c)) {
    if (css.word.size() < 16) {
      appendUtf8(toAsciiLower(c), css.word);
    }
    return std::nullopt;
  }
  // The move leaves css.word unspecified, hence the clear before it is used again.
  const std::string word = std::move(css.word);
  css.word.clear();
  // Example: in "@import 'a.css'", the blank ends "@import" and sets loads, and the quote then
  // opens a string with noInsert set.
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
      // noInsert follows loads, which holds after @import, or inside a function other than url(,
      // until the next ")", ";", "{" or "}".
      css.noInsert = css.loads;
      break;
    case '\\':
      return "a backslash outside a CSS string is not supported";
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
  return std::nullopt;
}

}  // namespace

// Outside RCDATA, script and style nothing is tracked here, and a script that is not JS is not
// followed either.
std::optional<std::string> Machine::feedSub(char32_t c) {
  switch (context_.html) {
    case HtmlState::kRcdata:
      trackReference(c);
      return std::nullopt;
    case HtmlState::kScript:
      return context_.scriptIsJs ? feedJs(c) : std::nullopt;
    case HtmlState::kStyle:
      return feedCss(c);
    default:
      return std::nullopt;
  }
}

std::optional<std::string> Machine::feedJs(char32_t c) {
  JsContext& js = context_.js;
  switch (js.state) {
    case JsState::kDq:
    case JsState::kSq:
      return feedJsString(js, c);
    case JsState::kTemplate:
      feedJsTemplate(js, c);
      return std::nullopt;
    case JsState::kRegex:
      return feedJsRegex(js, c);
    case JsState::kLineComment:
      // The state from before "//" comes back, so in "a // c", a newline, then "/ b", the slash
      // still divides.
      if (c == '\n' || c == 0x2028 || c == 0x2029) {
        js.state = js.resume;
      }
      return std::nullopt;
    case JsState::kBlockComment:
      if (js.star && c == '/') {
        js.state = js.resume;
      }
      js.star = c == '*';
      return std::nullopt;
    case JsState::kSlashExpr:
    case JsState::kSlashAfter: {
      const JsState from = js.state == JsState::kSlashExpr ? JsState::kExpr : JsState::kAfter;
      if (c == '/' || c == '*') {
        js.state = c == '/' ? JsState::kLineComment : JsState::kBlockComment;
        js.resume = from;
        js.star = false;
        return std::nullopt;
      }
      js.statementStart = false;
      js.afterArrow = false;
      if (from == JsState::kExpr) {
        js.state = JsState::kRegex;
      } else {
        // Division after a value flagged ambiguous (after ")", "}", "++" or "--") sets uncertain,
        // which this code only ever ORs in.
        js.uncertain = js.uncertain || js.ambiguous;
        js.ambiguous = false;
        js.state = JsState::kExpr;
      }
      // The character after the slash is fed again: as the regex's first character, or as code
      // after the division.
      return feedJs(c);
    }
    case JsState::kWord:
      // A word that starts with a digit also takes ".", so "1.5" stays one number, not a property
      // access.
      if (isJsWordPart(c) || (c == '.' && isAsciiDigit(static_cast<char32_t>(js.word[0])))) {
        if (js.word.size() < 16) {
          appendUtf8(c, js.word);
        }
        return std::nullopt;
      }
      // A keyword puts the machine in kExpr, so "return /a/" reads a regex, but a property with
      // such a name, as in "x.return / 2", does not. The character that ended the word is then fed
      // again.
      js.state =
          !js.property && isOneOf(js.word, kExpressionKeywords) ? JsState::kExpr : JsState::kAfter;
      js.word.clear();
      js.property = false;
      return feedJs(c);
    case JsState::kDot:
      // Blanks between the dot and the name are skipped, and a second "." switches to kExpr.
      if (isJsSpace(c)) {
        return std::nullopt;
      }
      if (c == '.') {
        js.state = JsState::kExpr;
        return std::nullopt;
      }
      if (isJsWordPart(c)) {
        js.state = JsState::kWord;
        // A digit after the dot, as in ".5", is a number, not a property name.
        js.property = !isAsciiDigit(c);
        return feedJs(c);
      }
      js.state = JsState::kExpr;
      return feedJs(c);
    case JsState::kExpr:
    case JsState::kAfter:
      return feedJsCode(c);
  }
  return std::nullopt;
}

std::optional<std::string> Machine::feedJsCode(char32_t c) {
  JsContext& js = context_.js;
  // Blanks break two-character operators: "+ +" is not "++", and "= >" is not an arrow.
  if (isJsSpace(c)) {
    js.plusMinus = 0;
    return std::nullopt;
  }
  // plusMinus holds the previous significant character for the operators that matter: '+', '-',
  // '=', '<', '!', and 'D' for a "--" just read.
  const char previous = js.plusMinus;
  js.plusMinus = 0;
  if (c == '/') {
    // A comment keeps what came before; statementStart is settled at the next character.
    js.state = js.state == JsState::kExpr ? JsState::kSlashExpr : JsState::kSlashAfter;
    return std::nullopt;
  }
  // A "{" after a value or ")", after "=>" or where a statement starts opens a
  // block or a function body; after an operator it opens an object literal.
  const bool opensBody =
      c == '{' && (js.state == JsState::kAfter || js.statementStart || js.afterArrow);
  // statementStart lasts only until the next significant character; a "/" returns above without
  // changing it.
  js.statementStart = c == ';' || opensBody;
  js.afterArrow = c == '>' && previous == '=';
  // Example: in "a++ / b", the second "+" sets kAfter and ambiguous, so the slash divides. After
  // "--", plusMinus is 'D', so a following ">" is caught as "-->".
  if ((c == '+' || c == '-') && previous == static_cast<char>(c)) {
    // a++ / b: after a postfix operator "/" divides, after a prefix one it may not.
    js.state = JsState::kAfter;
    js.ambiguous = true;
    js.plusMinus = c == '-' ? 'D' : 0;
    return std::nullopt;
  }
  js.ambiguous = false;
  switch (c) {
    case '"':
      js.state = JsState::kDq;
      return std::nullopt;
    case '\'':
      js.state = JsState::kSq;
      return std::nullopt;
    case '`':
      js.state = JsState::kTemplate;
      js.dollar = false;
      return std::nullopt;
    case '.':
      js.state = JsState::kDot;
      return std::nullopt;
    case ']':
      js.state = JsState::kAfter;
      return std::nullopt;
    // A ")" may end a value or a statement head such as "if (x)", so a "/" after it is flagged
    // ambiguous.
    case ')':
      js.state = JsState::kAfter;
      js.ambiguous = true;
      return std::nullopt;
    case '}':
      // braces holds one brace count per open "${". A "}" at count 0 closes it and returns to the
      // template: in `${ {a:1} }`, the inner braces go to 1 and back, and the last "}" pops.
      if (!js.braces.empty()) {
        if (js.braces.back() == 0) {
          js.braces.pop_back();
          js.state = JsState::kTemplate;
          return std::nullopt;
        }
        --js.braces.back();
      }
      js.state = JsState::kAfter;
      js.ambiguous = true;
      return std::nullopt;
    case '{':
      // Braces outside any interpolation are not counted.
      if (!js.braces.empty()) {
        ++js.braces.back();
      }
      js.state = JsState::kExpr;
      return std::nullopt;
    case '\\':
      return "a backslash outside a JS string or regular expression is not supported";
    case '<':
      // "<!--" starts a comment in classic scripts, which this machine does not model.
      js.state = JsState::kExpr;
      // Kept in plusMinus, so "<!" followed by "-" raises the error below.
      js.plusMinus = '<';
      return std::nullopt;
    case '!':
      if (previous == '<') {
        js.plusMinus = '!';
      }
      js.state = JsState::kExpr;
      return std::nullopt;
    case '+':
    case '-':
      if (previous == '!' && c == '-') {
        return "\"<!-\" in JS starts an HTML-like comment, which is not supported";
      }
      js.plusMinus = static_cast<char>(c);
      js.state = JsState::kExpr;
      return std::nullopt;
    case '=':
      js.plusMinus = '=';
      js.state = JsState::kExpr;
      return std::nullopt;
    case '>':
      // previous is 'D' only right after "--" with no blank, so "-->" is refused while "- ->" is
      // not.
      if (previous == 'D') {
        return "\"-->\" in JS is not supported: it may start an HTML-like comment";
      }
      js.state = JsState::kExpr;
      return std::nullopt;
    default:
      break;
  }
  // Any other word character starts a word and is fed again in kWord; any remaining punctuation
  // expects an operand next.
  if (isJsWordPart(c)) {
    js.state = JsState::kWord;
    js.property = false;
    return feedJs(c);
  }
  js.state = JsState::kExpr;
  return std::nullopt;
}

std::optional<std::string> Machine::feedCss(char32_t c) {
  CssContext& css = context_.css;
  switch (css.state) {
    case CssState::kDq:
    case CssState::kSq:
      // The character after a backslash is consumed, and a hex digit starts a hex escape that the
      // next characters may extend.
      if (css.escape) {
        css.escape = false;
        css.hexDigits = isAsciiHexDigit(c) ? 1 : 0;
        return std::nullopt;
      }
      // A hex escape takes up to six hex digits in all, plus one blank. Example: "\41 x" reads
      // "\41 " as one escape, then "x" as text.
      if (css.hexDigits > 0) {
        const bool more = isAsciiHexDigit(c) && css.hexDigits < 6;
        css.hexDigits = more ? css.hexDigits + 1 : 0;
        // One blank after a hex escape belongs to the escape.
        if (more || c == ' ' || c == '\t' || c == '\n' || c == '\f') {
          return std::nullopt;
        }
      }
      if (c == '\\') {
        if (css.inUrl) {
          return "a backslash in a CSS url() string is not supported";
        }
        css.escape = true;
        return std::nullopt;
      }
      // Closing the string clears the url and noInsert marks and resets the URL tracking for the
      // next url string.
      if (c == (css.state == CssState::kDq ? U'"' : U'\'')) {
        css.state = CssState::kCode;
        css.inUrl = false;
        css.noInsert = false;
        context_.url = UrlContext{};
        return std::nullopt;
      }
      if (c == '\n' || c == '\f') {
        return "a CSS string is not closed before the end of its line";
      }
      // Inside a url("...") string, each plain character also drives the URL tracker.
      return css.inUrl ? feedUrl(c) : std::nullopt;
    case CssState::kComment:
      if (css.star && c == '/') {
        css.state = CssState::kCode;
      }
      css.star = c == '*';
      return std::nullopt;
    case CssState::kSlash:
      // A "/" not followed by "*" is code, and the next character is fed again in kCode.
      if (c == '*') {
        css.state = CssState::kComment;
        css.star = false;
        return std::nullopt;
      }
      css.state = CssState::kCode;
      return feedCss(c);
    case CssState::kUrlOpen:
      // Blanks after "url(" are skipped, and the first other character must be a quote.
      if (isHtmlSpace(c)) {
        return std::nullopt;
      }
      if (c != '"' && c != '\'') {
        return "url( without quotes is not supported in CSS: write url(\"...\")";
      }
      css.state = c == '"' ? CssState::kDq : CssState::kSq;
      css.inUrl = true;
      css.noInsert = css.loads;
      context_.url = UrlContext{};
      return std::nullopt;
    case CssState::kCode:
      break;
  }
  return feedCssCode(css, c);
}

std::optional<std::string> Machine::feedUrl(char32_t c) {
  UrlContext& url = context_.url;
  if (c == '\t' || c == '\n') {
    return std::nullopt;  // the URL parser removes them
  }
  switch (url.part) {
    case UrlPart::kStart:
      // Spaces and control characters, at or below 0x20, are skipped before the URL starts.
      if (c <= 0x20) {
        return std::nullopt;
      }
      // A letter may begin a scheme. Anything else settles a relative URL's part at once: "?"
      // gives query, "#" gives fragment, and the rest give path.
      if (isAsciiAlpha(c)) {
        url.part = UrlPart::kScheme;
        url.scheme = std::string(1, static_cast<char>(toAsciiLower(c)));
      } else {
        url.part = c == '?' ? UrlPart::kQuery : c == '#' ? UrlPart::kFragment : UrlPart::kPath;
      }
      return std::nullopt;
    case UrlPart::kScheme:
      // Example: "JavaScript:" collects "javascript", and the ":" makes it kForbidden, while
      // "HTTPS:" is allowed; "a/b" meets "/" and becomes a path.
      if (isUrlSchemePart(c)) {
        url.scheme += static_cast<char>(toAsciiLower(c));
        return std::nullopt;
      }
      if (c == ':') {
        const bool allowed =
            url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto";
        url.part = allowed ? UrlPart::kPath : UrlPart::kForbidden;
      } else {
        url.part = c == '?' ? UrlPart::kQuery : c == '#' ? UrlPart::kFragment : UrlPart::kPath;
      }
      url.scheme.clear();
      return std::nullopt;
    case UrlPart::kUnsettled:
      if (c == ':') {
        return "a \":\" after a value at the start of a URL could make the value a scheme";
      }
      // Once a "/", "?" or "#" follows, a later ":" can no longer form a scheme, so the part
      // becomes kUnknown.
      if (c == '/' || c == '?' || c == '#') {
        url.part = UrlPart::kUnknown;
      }
      return std::nullopt;
    case UrlPart::kPath:
      // In a path only "?" and "#" move on, and in a query only "#" does; the remaining parts stay
      // as they are.
      url.part = c == '?' ? UrlPart::kQuery : c == '#' ? UrlPart::kFragment : UrlPart::kPath;
      return std::nullopt;
    case UrlPart::kQuery:
      url.part = c == '#' ? UrlPart::kFragment : UrlPart::kQuery;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace csvshare::html
