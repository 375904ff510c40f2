#include "html/context.h"

#include <algorithm>
#include <array>

#include "html/concat.h"

namespace csvshare::html {
namespace {

bool isAsciiAlpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char32_t c) {
  return c >= '0' && c <= '9';
}

bool isAsciiAlnum(char32_t c) {
  return isAsciiAlpha(c) || isAsciiDigit(c);
}

// HTML whitespace as the tokenizer sees it; CR never arrives (normalised).
bool isHtmlSpace(char32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ';
}

char32_t toAsciiLower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string asciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    c = static_cast<char>(toAsciiLower(static_cast<unsigned char>(c)));
  }
  return result;
}

std::string trimHtmlSpace(std::string_view text) {
  const auto space = [](char c) { return isHtmlSpace(static_cast<unsigned char>(c)); };
  while (!text.empty() && space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && space(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Elements whose attributes load or define code: no value goes into any of them.
constexpr std::array<std::string_view, 11> kCodeElements = {"script", "style",  "base",  "link",
                                                            "meta",   "iframe", "frame", "object",
                                                            "embed",  "applet", "param"};

constexpr std::array<std::string_view, 20> kUrlAttributes = {
    "href",       "src",      "action", "formaction", "cite",    "poster",  "data",
    "background", "longdesc", "usemap", "codebase",   "classid", "archive", "profile",
    "manifest",   "icon",     "lowsrc", "dynsrc",     "itemid",  "itemtype"};

constexpr std::array<std::string_view, 5> kRawTextElements = {"xmp", "iframe", "noembed",
                                                              "noframes", "noscript"};

constexpr std::array<std::string_view, 16> kJsTypes = {"",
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
                                                       "text/x-javascript"};

// After these a JS expression starts, so "/" opens a regex.
constexpr std::array<std::string_view, 15> kExpressionKeywords = {
    "return", "typeof", "instanceof", "in",   "of",    "new",   "delete", "void",
    "throw",  "case",   "do",         "else", "yield", "await", "export"};

AttrKind attributeKind(std::string_view element, std::string_view name, bool endTag) {
  if (endTag || isOneOf(element, kCodeElements) || name == "srcdoc" || name == "srcset" ||
      name == "ping" || name.find(':') != std::string_view::npos) {
    return AttrKind::kRefused;
  }
  if (name.starts_with("on")) {
    return AttrKind::kJs;
  }
  if (name == "style") {
    return AttrKind::kCss;
  }
  if (isOneOf(name, kUrlAttributes)) {
    return AttrKind::kUrl;
  }
  return AttrKind::kPlain;
}

bool isJsSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == 0xA0 || c == 0xFEFF ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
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

bool jsEndsInCode(const JsContext& js) {
  const bool code = js.state == JsState::kExpr || js.state == JsState::kAfter ||
                    js.state == JsState::kWord || js.state == JsState::kDot ||
                    js.state == JsState::kLineComment;
  return code && js.braces.empty();
}

std::string describeJs(const JsContext& js) {
  if (js.uncertain) {
    return "JS code after a \"/\" that may start a regular expression or divide";
  }
  switch (js.state) {
    case JsState::kExpr:
      return "JS code where an expression starts";
    case JsState::kAfter:
      return "JS code directly after a value";
    case JsState::kWord:
      return "a JS name, keyword or number";
    case JsState::kDot:
      return "JS code after \".\"";
    case JsState::kSlashExpr:
    case JsState::kSlashAfter:
      return "JS code after \"/\"";
    case JsState::kDq:
      return js.escape ? "a JS string after a backslash" : "a double-quoted JS string";
    case JsState::kSq:
      return js.escape ? "a JS string after a backslash" : "a single-quoted JS string";
    case JsState::kTemplate:
      return "a JS template literal";
    case JsState::kRegex:
      return "a JS regular expression";
    case JsState::kLineComment:
    case JsState::kBlockComment:
      return "a JS comment";
  }
  return "JS";
}

std::string describeUrl(const UrlContext& url) {
  switch (url.part) {
    case UrlPart::kStart:
      return "the start of a URL";
    case UrlPart::kScheme:
      return "the first word of a URL";
    case UrlPart::kUnsettled:
    case UrlPart::kUnknown:
      return "a URL after a value";
    case UrlPart::kPath:
      return "a URL path";
    case UrlPart::kQuery:
      return "a URL query";
    case UrlPart::kFragment:
      return "a URL fragment";
    case UrlPart::kForbidden:
      return "a URL whose scheme is not http, https or mailto";
  }
  return "a URL";
}

std::string describeCss(const CssContext& css, const UrlContext& url) {
  switch (css.state) {
    case CssState::kCode:
    case CssState::kSlash:
      return "CSS code outside a string";
    case CssState::kComment:
      return "a CSS comment";
    case CssState::kUrlOpen:
      return "an unquoted CSS url(";
    case CssState::kDq:
    case CssState::kSq:
      if (css.escape) {
        return "a CSS string after a backslash";
      }
      if (css.noInsert) {
        return "a CSS string that names something to load (@import or a function)";
      }
      return css.inUrl ? "a CSS url() string, " + describeUrl(url) : "a CSS string";
  }
  return "CSS";
}

std::string describeAttributeValue(const Context& context) {
  const char* quoting = context.html == HtmlState::kAttrValueDq   ? "double-quoted"
                        : context.html == HtmlState::kAttrValueSq ? "single-quoted"
                                                                  : "unquoted";
  std::string base = concat({"the ", quoting, " value of ", context.attrName, " in <",
                             context.endTag ? "/" : "", context.element, ">"});
  if (context.html == HtmlState::kAttrValueUnquoted ||
      context.html == HtmlState::kBeforeAttrValue) {
    return base;
  }
  if (!context.reference.empty()) {
    return base + ", inside the character reference " + context.reference;
  }
  switch (context.attrKind) {
    case AttrKind::kUrl:
      return base + ", " + describeUrl(context.url);
    case AttrKind::kJs:
      return base + ", " + describeJs(context.js);
    case AttrKind::kCss:
      return base + ", " + describeCss(context.css, context.url);
    case AttrKind::kRefused:
      return base + " (this attribute takes no values)";
    case AttrKind::kPlain:
    case AttrKind::kNone:
      break;
  }
  return context.referencePending ? base + ", directly after \"&\"" : base;
}

Chain chainOf(std::initializer_list<Escaper> steps) {
  return Chain{std::vector<Escaper>(steps), false};
}

std::optional<Chain> urlChain(const UrlContext& url) {
  if (url.part == UrlPart::kForbidden) {
    return std::nullopt;
  }
  return chainOf({url.part == UrlPart::kStart ? Escaper::kUrlFilter : Escaper::kUrlComponent});
}

std::optional<Chain> jsChain(const JsContext& js) {
  if (js.uncertain || js.escape) {
    return std::nullopt;
  }
  if (js.state == JsState::kExpr) {
    return chainOf({Escaper::kJsLiteral});
  }
  if (js.state == JsState::kDq || js.state == JsState::kSq) {
    return chainOf({Escaper::kJsString});
  }
  return std::nullopt;
}

std::optional<Chain> cssChain(const CssContext& css, const UrlContext& url) {
  const bool inString = css.state == CssState::kDq || css.state == CssState::kSq;
  if (!inString || css.escape || css.noInsert) {
    return std::nullopt;
  }
  if (!css.inUrl) {
    return chainOf({Escaper::kCssString});
  }
  auto chain = urlChain(url);
  if (chain) {
    chain->steps.push_back(Escaper::kCssString);
  }
  return chain;
}

std::optional<Chain> attributeChain(const Context& context) {
  if (!context.reference.empty()) {
    return std::nullopt;
  }
  std::optional<Chain> chain;
  switch (context.attrKind) {
    case AttrKind::kPlain:
      if (!context.referencePending) {
        chain = Chain{};
      }
      break;
    case AttrKind::kUrl:
      chain = urlChain(context.url);
      break;
    case AttrKind::kJs:
      chain = jsChain(context.js);
      break;
    case AttrKind::kCss:
      chain = cssChain(context.css, context.url);
      break;
    case AttrKind::kRefused:
    case AttrKind::kNone:
      break;
  }
  if (chain) {
    chain->steps.push_back(Escaper::kHtml);
  }
  return chain;
}

void stepUrlAfterValue(UrlContext& url) {
  if (url.part == UrlPart::kStart || url.part == UrlPart::kScheme) {
    url.part = UrlPart::kUnsettled;
    url.scheme.clear();
  }
}

void stepJsAfterValue(JsContext& js) {
  if (js.state == JsState::kExpr) {
    js.state = JsState::kAfter;
    js.ambiguous = false;
  }
}

std::optional<char32_t> decodeReference(std::string_view reference) {
  // reference is "&...;"
  const std::string_view body = reference.substr(1, reference.size() - 2);
  if (body == "amp") {
    return U'&';
  }
  if (body == "lt") {
    return U'<';
  }
  if (body == "gt") {
    return U'>';
  }
  if (body == "quot") {
    return U'"';
  }
  if (body == "apos") {
    return U'\'';
  }
  if (body.size() < 2 || body[0] != '#') {
    return std::nullopt;
  }
  const bool hex = body[1] == 'x' || body[1] == 'X';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 6) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (char d : digits) {
    unsigned digit = 0;
    if (d >= '0' && d <= '9') {
      digit = static_cast<unsigned>(d - '0');
    } else if (hex && d >= 'a' && d <= 'f') {
      digit = static_cast<unsigned>(d - 'a' + 10);
    } else if (hex && d >= 'A' && d <= 'F') {
      digit = static_cast<unsigned>(d - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  // Only ASCII: the browser maps 0x80-0x9F and other odd numbers in ways not modelled here.
  if (value == 0 || value > 0x7F) {
    return std::nullopt;
  }
  return static_cast<char32_t>(value == '\r' ? '\n' : value);
}

}  // namespace

std::string describeContext(const Context& context) {
  switch (context.html) {
    case HtmlState::kText:
      if (context.leadingNewline) {
        return "text directly after a <pre> or <listing> start tag";
      }
      return context.referencePending ? "text directly after \"&\"" : "text";
    case HtmlState::kRcdata:
      return concat({"the text of <", context.element, ">",
                     context.leadingNewline ? ", directly after its start tag" : ""});
    case HtmlState::kScript:
      if (!context.markup.empty()) {
        return "<script> after \"" + context.markup + "\"";
      }
      if (!context.scriptIsJs) {
        return "a <script> with src or a type other than JavaScript";
      }
      return describeJs(context.js) + " in <script>";
    case HtmlState::kStyle:
      if (!context.markup.empty()) {
        return "<style> after \"" + context.markup + "\"";
      }
      return describeCss(context.css, context.url) + " in <style>";
    case HtmlState::kRawText:
      return concat({"the raw text of <", context.element, ">"});
    case HtmlState::kTagOpen:
    case HtmlState::kEndTagOpen:
    case HtmlState::kTagName:
      return "a tag name";
    case HtmlState::kBeforeAttrName:
    case HtmlState::kAttrName:
    case HtmlState::kAfterAttrName:
    case HtmlState::kAfterAttrValue:
    case HtmlState::kSelfClosing:
      return concat({"the attributes of <", context.endTag ? "/" : "", context.element,
                     ">, outside a quoted value"});
    case HtmlState::kBeforeAttrValue:
    case HtmlState::kAttrValueUnquoted:
    case HtmlState::kAttrValueDq:
    case HtmlState::kAttrValueSq:
      return describeAttributeValue(context);
    case HtmlState::kMarkupDeclaration:
      return "markup after \"<!\"";
    case HtmlState::kCommentStart:
    case HtmlState::kCommentStartDash:
    case HtmlState::kComment:
    case HtmlState::kCommentEndDash:
    case HtmlState::kCommentEnd:
    case HtmlState::kCommentEndBang:
      return "an HTML comment";
    case HtmlState::kDoctype:
      return "a DOCTYPE";
    case HtmlState::kBogusComment:
      return "markup after \"<?\", \"<!\" or \"</\"";
  }
  return "an unknown context";
}

Choice chooseChain(const Context& context) {
  std::optional<Chain> chain;
  switch (context.html) {
    case HtmlState::kText:
    case HtmlState::kRcdata:
      if (!context.referencePending && context.markup.empty()) {
        chain = chainOf({Escaper::kHtml});
      }
      break;
    case HtmlState::kScript:
      if (context.markup.empty() && context.scriptIsJs) {
        chain = jsChain(context.js);
      }
      break;
    case HtmlState::kStyle:
      if (context.markup.empty()) {
        chain = cssChain(context.css, context.url);
      }
      break;
    case HtmlState::kAttrValueDq:
    case HtmlState::kAttrValueSq:
      chain = attributeChain(context);
      break;
    default:
      break;
  }
  if (!chain) {
    return Choice{std::nullopt, describeContext(context)};
  }
  chain->leadingNewline = context.leadingNewline;
  return Choice{std::move(chain), ""};
}

Context afterInsertion(Context context) {
  context.leadingNewline = false;
  const bool inAttribute =
      context.html == HtmlState::kAttrValueDq || context.html == HtmlState::kAttrValueSq;
  const bool js =
      context.html == HtmlState::kScript || (inAttribute && context.attrKind == AttrKind::kJs);
  const bool url = (inAttribute && context.attrKind == AttrKind::kUrl) || context.css.inUrl;
  if (js) {
    stepJsAfterValue(context.js);
  }
  if (url) {
    stepUrlAfterValue(context.url);
  }
  return context;
}

std::optional<std::string> Machine::feed(char32_t c) {
  context_.leadingNewline = false;
  return feedHtml(c);
}

std::optional<std::string> Machine::feedHtml(char32_t c) {
  switch (context_.html) {
    case HtmlState::kText:
      if (c == '<') {
        context_.html = HtmlState::kTagOpen;
        context_.referencePending = false;
      } else {
        trackReference(c);
      }
      return std::nullopt;
    case HtmlState::kRcdata:
    case HtmlState::kScript:
    case HtmlState::kStyle:
    case HtmlState::kRawText:
      return feedRaw(c);
    case HtmlState::kTagOpen:
    case HtmlState::kEndTagOpen:
      return feedTagOpen(c);
    case HtmlState::kMarkupDeclaration:
      return feedMarkup(c);
    case HtmlState::kCommentStart:
    case HtmlState::kCommentStartDash:
    case HtmlState::kComment:
    case HtmlState::kCommentEndDash:
    case HtmlState::kCommentEnd:
    case HtmlState::kCommentEndBang:
      return feedComment(c);
    case HtmlState::kDoctype:
    case HtmlState::kBogusComment:
      if (c == '>') {
        context_ = Context{};
      }
      return std::nullopt;
    default:
      return feedTag(c);
  }
}

void Machine::trackReference(char32_t c) {
  if (c == '&') {
    context_.referencePending = true;
  } else if (!(context_.referencePending && (isAsciiAlnum(c) || c == '#'))) {
    context_.referencePending = false;
  }
}

std::optional<std::string> Machine::feedTagOpen(char32_t c) {
  if (context_.html == HtmlState::kTagOpen) {
    if (c == '!') {
      context_.html = HtmlState::kMarkupDeclaration;
    } else if (c == '/') {
      context_.html = HtmlState::kEndTagOpen;
    } else if (c == '?') {
      context_.html = HtmlState::kBogusComment;
    } else if (isAsciiAlpha(c)) {
      context_.html = HtmlState::kTagName;
      context_.element = std::string(1, static_cast<char>(toAsciiLower(c)));
    } else {
      context_.html = HtmlState::kText;
      return feedHtml(c);
    }
    return std::nullopt;
  }
  if (isAsciiAlpha(c)) {
    context_.html = HtmlState::kTagName;
    context_.endTag = true;
    context_.element = std::string(1, static_cast<char>(toAsciiLower(c)));
  } else if (c == '>') {
    context_ = Context{};
  } else {
    context_.html = HtmlState::kBogusComment;
  }
  return std::nullopt;
}

std::optional<std::string> Machine::feedMarkup(char32_t c) {
  std::string candidate = context_.markup;
  appendUtf8(toAsciiLower(c), candidate);
  if (candidate == "--") {
    context_.markup.clear();
    context_.html = HtmlState::kCommentStart;
  } else if (candidate == "doctype") {
    context_.markup.clear();
    context_.html = HtmlState::kDoctype;
  } else if (std::string_view("doctype").starts_with(candidate) || candidate == "-") {
    context_.markup = candidate;
  } else {
    context_.markup.clear();
    context_.html = HtmlState::kBogusComment;
    return feedHtml(c);
  }
  return std::nullopt;
}

std::optional<std::string> Machine::feedComment(char32_t c) {
  HtmlState& state = context_.html;
  const bool close =
      c == '>' && (state == HtmlState::kCommentStart || state == HtmlState::kCommentStartDash ||
                   state == HtmlState::kCommentEnd || state == HtmlState::kCommentEndBang);
  if (close) {
    context_ = Context{};
    return std::nullopt;
  }
  switch (state) {
    case HtmlState::kCommentStart:
      state = c == '-' ? HtmlState::kCommentStartDash : HtmlState::kComment;
      break;
    case HtmlState::kCommentStartDash:
    case HtmlState::kCommentEndDash:
      state = c == '-' ? HtmlState::kCommentEnd : HtmlState::kComment;
      break;
    case HtmlState::kComment:
      state = c == '-' ? HtmlState::kCommentEndDash : HtmlState::kComment;
      break;
    case HtmlState::kCommentEnd:
      state = c == '!'   ? HtmlState::kCommentEndBang
              : c == '-' ? HtmlState::kCommentEnd
                         : HtmlState::kComment;
      break;
    case HtmlState::kCommentEndBang:
      state = c == '-' ? HtmlState::kCommentEndDash : HtmlState::kComment;
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> Machine::feedTag(char32_t c) {
  Context& x = context_;
  const auto startAttribute = [&x] {
    x.attrName.clear();
    x.attrKind = AttrKind::kNone;
    x.attrValue.clear();
    x.html = HtmlState::kAttrName;
  };
  switch (x.html) {
    case HtmlState::kTagName:
      if (isHtmlSpace(c)) {
        x.html = HtmlState::kBeforeAttrName;
      } else if (c == '/') {
        x.html = HtmlState::kSelfClosing;
      } else if (c == '>') {
        return emitTag();
      } else {
        appendUtf8(toAsciiLower(c), x.element);
      }
      return std::nullopt;
    case HtmlState::kBeforeAttrName:
      if (isHtmlSpace(c)) {
        return std::nullopt;
      }
      if (c == '/' || c == '>') {
        x.html = HtmlState::kAfterAttrName;
        return feedTag(c);
      }
      startAttribute();
      if (c == '=') {
        x.attrName = "=";
        return std::nullopt;
      }
      return feedTag(c);
    case HtmlState::kAttrName:
      if (isHtmlSpace(c) || c == '/' || c == '>') {
        if (auto refused = endAttrName()) {
          return refused;
        }
        x.html = HtmlState::kAfterAttrName;
        return feedTag(c);
      }
      if (c == '=') {
        x.html = HtmlState::kBeforeAttrValue;
        return endAttrName();
      }
      appendUtf8(toAsciiLower(c), x.attrName);
      return std::nullopt;
    case HtmlState::kAfterAttrName:
      if (isHtmlSpace(c)) {
        return std::nullopt;
      }
      if (c == '/') {
        x.html = HtmlState::kSelfClosing;
      } else if (c == '=') {
        x.html = HtmlState::kBeforeAttrValue;
      } else if (c == '>') {
        return emitTag();
      } else {
        startAttribute();
        return feedTag(c);
      }
      return std::nullopt;
    case HtmlState::kBeforeAttrValue:
      if (isHtmlSpace(c)) {
        return std::nullopt;
      }
      if (c == '>') {
        return emitTag();
      }
      x.js = JsContext{};
      x.css = CssContext{};
      x.url = UrlContext{};
      if (c == '"' || c == '\'') {
        x.html = c == '"' ? HtmlState::kAttrValueDq : HtmlState::kAttrValueSq;
        return std::nullopt;
      }
      x.html = HtmlState::kAttrValueUnquoted;
      return feedTag(c);
    case HtmlState::kAttrValueDq:
    case HtmlState::kAttrValueSq:
      if (c == (x.html == HtmlState::kAttrValueDq ? '"' : '\'')) {
        x.html = HtmlState::kAfterAttrValue;
        return endAttrValue();
      }
      return feedAttrValue(c);
    case HtmlState::kAttrValueUnquoted:
      if (isHtmlSpace(c) || c == '>') {
        x.html = HtmlState::kBeforeAttrName;
        if (auto refused = endAttrValue()) {
          return refused;
        }
        return c == '>' ? emitTag() : std::nullopt;
      }
      return feedAttrValue(c);
    case HtmlState::kAfterAttrValue:
      if (isHtmlSpace(c)) {
        x.html = HtmlState::kBeforeAttrName;
      } else if (c == '/') {
        x.html = HtmlState::kSelfClosing;
      } else if (c == '>') {
        return emitTag();
      } else {
        x.html = HtmlState::kBeforeAttrName;
        return feedTag(c);
      }
      return std::nullopt;
    case HtmlState::kSelfClosing:
      if (c == '>') {
        return emitTag();
      }
      x.html = HtmlState::kBeforeAttrName;
      return feedTag(c);
    default:
      return std::nullopt;
  }
}

std::optional<std::string> Machine::endAttrName() {
  Context& x = context_;
  x.attrKind = attributeKind(x.element, x.attrName, x.endTag);
  if (x.element == "script" && !x.endTag && x.attrName == "src") {
    x.scriptHasSrc = true;
  }
  return std::nullopt;
}

std::optional<std::string> Machine::feedAttrValue(char32_t c) {
  Context& x = context_;
  const bool captured = !x.endTag && ((x.element == "script" && x.attrName == "type") ||
                                      (x.element == "meta" && x.attrName == "charset"));
  if (captured) {
    appendUtf8(c, x.attrValue);
  }
  if (x.html == HtmlState::kAttrValueUnquoted) {
    return std::nullopt;
  }
  switch (x.attrKind) {
    case AttrKind::kPlain:
      trackReference(c);
      return std::nullopt;
    case AttrKind::kUrl:
    case AttrKind::kJs:
    case AttrKind::kCss:
      break;
    default:
      return std::nullopt;
  }
  // The browser decodes character references before the URL, JS or CSS
  // parser sees the value, so the sub-machines get the decoded text.
  if (x.reference.empty() && c != '&') {
    return feedDecoded(c);
  }
  appendUtf8(c, x.reference);
  if (c == ';') {
    const auto decoded = decodeReference(x.reference);
    if (!decoded) {
      return concat({"the character reference ", x.reference, " in the value of ", x.attrName,
                     " is not supported here: use &amp; &lt; &gt; &quot; &apos; or a numeric "
                     "reference to an ASCII character"});
    }
    x.reference.clear();
    return feedDecoded(*decoded);
  }
  const bool nameLike = isAsciiAlnum(c) || (c == '#' && x.reference.size() == 2) || c == '&';
  if (!nameLike || x.reference.size() > 10 || (c == '&' && x.reference.size() > 1)) {
    return concat({"an \"&\" in the value of ", x.attrName,
                   " must start a character reference ending in \";\", such as &amp;"});
  }
  return std::nullopt;
}

std::optional<std::string> Machine::feedDecoded(char32_t c) {
  switch (context_.attrKind) {
    case AttrKind::kUrl:
      return feedUrl(c);
    case AttrKind::kJs:
      return feedJs(c);
    case AttrKind::kCss:
      return feedCss(c);
    default:
      return std::nullopt;
  }
}

std::optional<std::string> Machine::endAttrValue() {
  Context& x = context_;
  const bool quoted = x.html == HtmlState::kAfterAttrValue;
  if (!x.reference.empty()) {
    return concat(
        {"the value of ", x.attrName, " ends inside the character reference ", x.reference});
  }
  if (quoted && x.attrKind == AttrKind::kJs && !jsEndsInCode(x.js)) {
    return concat({"the value of ", x.attrName, " ends inside ", describeJs(x.js)});
  }
  if (quoted && x.attrKind == AttrKind::kCss && x.css.state != CssState::kCode) {
    return concat({"the value of ", x.attrName, " ends inside ", describeCss(x.css, x.url)});
  }
  if (!x.endTag && x.element == "script" && x.attrName == "type") {
    x.scriptType = asciiLower(trimHtmlSpace(x.attrValue));
  }
  if (!x.endTag && x.element == "meta" && x.attrName == "charset") {
    x.charsetUtf8 = asciiLower(trimHtmlSpace(x.attrValue)) == "utf-8";
  }
  x.attrName.clear();
  x.attrKind = AttrKind::kNone;
  x.attrValue.clear();
  x.referencePending = false;
  x.js = JsContext{};
  x.css = CssContext{};
  x.url = UrlContext{};
  return std::nullopt;
}

std::optional<std::string> Machine::emitTag() {
  const std::string name = context_.element;
  const bool endTag = context_.endTag;
  const bool scriptIsJs = !context_.scriptHasSrc && isOneOf(context_.scriptType, kJsTypes);
  if (!endTag && name == "meta" && context_.charsetUtf8) {
    sawCharset_ = true;
  }
  context_ = Context{};
  if (endTag) {
    return std::nullopt;
  }
  if (name == "svg" || name == "math") {
    return concat({"<", name,
                   "> is not supported: foreign content parses script, style and CDATA "
                   "differently"});
  }
  if (name == "plaintext") {
    return "<plaintext> is not supported: it never ends";
  }
  if (name == "script") {
    context_.html = HtmlState::kScript;
    context_.scriptIsJs = scriptIsJs;
  } else if (name == "style") {
    context_.html = HtmlState::kStyle;
  } else if (name == "title" || name == "textarea") {
    context_.html = HtmlState::kRcdata;
  } else if (isOneOf(name, kRawTextElements)) {
    context_.html = HtmlState::kRawText;
  }
  if (context_.html != HtmlState::kText) {
    context_.element = name;
  }
  context_.leadingNewline = name == "pre" || name == "listing" || name == "textarea";
  return std::nullopt;
}

std::optional<std::string> Machine::feedRaw(char32_t c) {
  Context& x = context_;
  if (x.markup.empty() && c != '<') {
    return feedSub(c);
  }
  const std::string endTag = "</" + x.element;
  const bool script = x.html == HtmlState::kScript;
  if (asciiLower(x.markup) == endTag) {
    if (isHtmlSpace(c) || c == '/' || c == '>') {
      if (auto refused = endRawElement()) {
        return refused;
      }
      const std::string name = x.element;
      context_ = Context{};
      context_.html = HtmlState::kTagName;
      context_.endTag = true;
      context_.element = name;
      return feedTag(c);
    }
  } else {
    std::string candidate = asciiLower(x.markup);
    appendUtf8(toAsciiLower(c), candidate);
    if (script && (candidate == "<!--" || candidate == "<script")) {
      return "script text may not contain \"" + candidate + "\" (in any case): write \"\\x3C" +
             candidate.substr(1) + "\" instead";
    }
    const auto prefixOf = [&candidate](std::string_view target) {
      return target.starts_with(candidate);
    };
    if (prefixOf(endTag) || (script && (prefixOf("<!--") || prefixOf("<script")))) {
      appendUtf8(c, x.markup);
      return std::nullopt;
    }
  }
  // Not an end tag after all: the held characters are ordinary content.
  const std::string held = std::move(x.markup);
  x.markup.clear();
  for (char byte : held) {
    if (auto refused = feedSub(static_cast<unsigned char>(byte))) {
      return refused;
    }
  }
  return feedRaw(c);
}

std::optional<std::string> Machine::endRawElement() {
  const Context& x = context_;
  if (x.html == HtmlState::kScript && x.scriptIsJs && !jsEndsInCode(x.js)) {
    return "<script> ends inside " + describeJs(x.js);
  }
  if (x.html == HtmlState::kStyle && x.css.state != CssState::kCode) {
    return "<style> ends inside " + describeCss(x.css, x.url);
  }
  return std::nullopt;
}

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
      if (js.escape) {
        js.escape = false;
      } else if (c == '\\') {
        js.escape = true;
      } else if (c == (js.state == JsState::kDq ? U'"' : U'\'')) {
        js.state = JsState::kAfter;
      } else if (c == '\n') {
        return "a JS string is not closed before the end of its line";
      }
      return std::nullopt;
    case JsState::kTemplate: {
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
      return std::nullopt;
    }
    case JsState::kRegex:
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
    case JsState::kLineComment:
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
      if (from == JsState::kExpr) {
        js.state = JsState::kRegex;
      } else {
        js.uncertain = js.uncertain || js.ambiguous;
        js.ambiguous = false;
        js.state = JsState::kExpr;
      }
      return feedJs(c);
    }
    case JsState::kWord:
      if (isJsWordPart(c) || (c == '.' && isAsciiDigit(static_cast<char32_t>(js.word[0])))) {
        if (js.word.size() < 16) {
          appendUtf8(c, js.word);
        }
        return std::nullopt;
      }
      js.state =
          !js.property && isOneOf(js.word, kExpressionKeywords) ? JsState::kExpr : JsState::kAfter;
      js.word.clear();
      js.property = false;
      return feedJs(c);
    case JsState::kDot:
      if (isJsSpace(c)) {
        return std::nullopt;
      }
      if (c == '.') {
        js.state = JsState::kExpr;
        return std::nullopt;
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
  return std::nullopt;
}

std::optional<std::string> Machine::feedJsCode(char32_t c) {
  JsContext& js = context_.js;
  if (isJsSpace(c)) {
    js.plusMinus = 0;
    return std::nullopt;
  }
  const char previous = js.plusMinus;
  js.plusMinus = 0;
  if ((c == '+' || c == '-') && previous == static_cast<char>(c)) {
    // a++ / b: after a postfix operator "/" divides, after a prefix one it may not.
    js.state = JsState::kAfter;
    js.ambiguous = true;
    js.plusMinus = c == '-' ? 'D' : 0;
    return std::nullopt;
  }
  if (c == '/') {
    js.state = js.state == JsState::kExpr ? JsState::kSlashExpr : JsState::kSlashAfter;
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
    case ')':
      js.state = JsState::kAfter;
      js.ambiguous = true;
      return std::nullopt;
    case '}':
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
    case '>':
      if (previous == 'D') {
        return "\"-->\" in JS is not supported: it may start an HTML-like comment";
      }
      js.state = JsState::kExpr;
      return std::nullopt;
    default:
      break;
  }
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
      if (css.escape) {
        css.escape = false;
        return std::nullopt;
      }
      if (c == '\\') {
        if (css.inUrl) {
          return "a backslash in a CSS url() string is not supported";
        }
        css.escape = true;
        return std::nullopt;
      }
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
      return css.inUrl ? feedUrl(c) : std::nullopt;
    case CssState::kComment:
      if (css.star && c == '/') {
        css.state = CssState::kCode;
      }
      css.star = c == '*';
      return std::nullopt;
    case CssState::kSlash:
      if (c == '*') {
        css.state = CssState::kComment;
        css.star = false;
        return std::nullopt;
      }
      css.state = CssState::kCode;
      return feedCss(c);
    case CssState::kUrlOpen:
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
  if (isCssWordPart(c)) {
    if (css.word.size() < 16) {
      appendUtf8(toAsciiLower(c), css.word);
    }
    return std::nullopt;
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

std::optional<std::string> Machine::feedUrl(char32_t c) {
  UrlContext& url = context_.url;
  if (c == '\t' || c == '\n') {
    return std::nullopt;  // the URL parser removes them
  }
  switch (url.part) {
    case UrlPart::kStart:
      if (c <= 0x20) {
        return std::nullopt;
      }
      if (isAsciiAlpha(c)) {
        url.part = UrlPart::kScheme;
        url.scheme = std::string(1, static_cast<char>(toAsciiLower(c)));
      } else {
        url.part = c == '?' ? UrlPart::kQuery : c == '#' ? UrlPart::kFragment : UrlPart::kPath;
      }
      return std::nullopt;
    case UrlPart::kScheme:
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
      if (c == '/' || c == '?' || c == '#') {
        url.part = UrlPart::kUnknown;
      }
      return std::nullopt;
    case UrlPart::kPath:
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
