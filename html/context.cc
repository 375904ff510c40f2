/*
 * Decides, for a point in a template, whether a value may be inserted there and with which chain
 * of escapers, and puts the context into words when it may not. chooseChain switches on the HTML
 * state and hands attribute values, script and style to attributeChain, jsChain, jsonChain and
 * cssChain, which build on urlChain. A chain lists its escapers from the innermost language
 * outward, so HTML comes last in an attribute. When a value is refused, describeContext and
 * refusalHint give the message. After an insertion, afterInsertion steps only the JS and URL
 * sub-contexts and leaves the HTML state as it is.
 */
#include "html/context.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "html/char_classes.h"
#include "html/concat.h"

namespace csvshare::html {
namespace {

// Elements whose attributes load or define code, or decide how the page is
// read: no value goes into any of them.
constexpr std::array<std::string_view, 11> kCodeElements = {"script", "style",  "base",  "link",
                                                            "meta",   "iframe", "frame", "object",
                                                            "embed",  "applet", "param"};

// Names whose values are read as URLs; attributeKind consults this only after the refusal, "on"
// and style checks.
constexpr std::array<std::string_view, 21> kUrlAttributes = {
    "href",       "src",      "action", "formaction", "cite",           "poster",  "data",
    "background", "longdesc", "usemap", "codebase",   "classid",        "archive", "profile",
    "manifest",   "icon",     "lowsrc", "dynsrc",     "attributionsrc", "itemid",  "itemtype"};

}  // namespace

// The first matching rule gives the reason, so the order matters: an end tag is caught first, then
// any attribute of a code element whatever its name (e.g. title on <script>); the empty string
// means a value may go in.
std::string refusedAttributeReason(const Context& tag) {
  const std::string& name = tag.attrName;
  if (tag.endTag) {
    return "an end tag takes no attributes";
  }
  if (isOneOf(tag.element, kCodeElements)) {
    return concat({"csvshare inserts no value in the attributes of <", tag.element,
                   ">, an element that loads or defines code or decides how the page is read"});
  }
  if (name == "id" || name == "name") {
    return "a value there would become a global name in the page's scripts";
  }
  if (name == "srcdoc") {
    return "csvshare inserts no value there: it holds a whole HTML document";
  }
  if (name == "srcset" || name == "imagesrcset" || name == "ping") {
    return "csvshare inserts no value there: it holds a list of URLs, which csvshare does not "
           "check one by one";
  }
  // A prefix test, so every attribute name beginning with "shadowroot" is refused.
  if (name.starts_with("shadowroot")) {
    return "csvshare inserts no value there: on a <template> it decides whether the browser "
           "makes it a shadow root, which changes the page's tree";
  }
  if (name == "is") {
    return "csvshare inserts no value there: it names the custom element whose code the page "
           "then runs for this element";
  }
  // Refused only when fosterParents(tag.tree) holds; outside that, type on <input> falls through
  // to the later checks.
  if (tag.element == "input" && name == "type" && fosterParents(tag.tree)) {
    return "in a table the browser keeps <input type=\"hidden\"> there and moves any other "
           "input before the table, so the value would decide the page's tree";
  }
  // Any name containing a colon, whatever the element.
  if (name.find(':') != std::string::npos) {
    return "csvshare inserts no value in a name with \":\": elsewhere it is a namespaced "
           "attribute such as xlink:href, a URL";
  }
  return "";
}

// Refusal is checked first, so onclick on <iframe> is kRefused rather than kJs; after that, any
// name beginning with "on" is JS, "style" is CSS, a listed URL name is a URL, and every other name
// is plain.
AttrKind attributeKind(const Context& tag) {
  if (!refusedAttributeReason(tag).empty()) {
    return AttrKind::kRefused;
  }
  const std::string& name = tag.attrName;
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

namespace {

// kUnsettled and kUnknown share one wording: in both, a value already stands in the URL.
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

}  // namespace

// For kUnknown the message points at the "/" recorded in unknownFrom, so the author can find where
// reading stopped.
std::string describeJs(const JsContext& js) {
  switch (js.state) {
    case JsState::kUnknown:
      return concat({"JS code after the \"/\" at line ", std::to_string(js.unknownFrom.line),
                     ", column ", std::to_string(js.unknownFrom.column)});
    case JsState::kExpr:
      // A string alone there could be a directive such as "use strict".
      return js.statementStart ? "JS code where a statement starts"
                               : "JS code where an expression starts";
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
    case JsState::kSq:
      // An open backslash is reported before unfinished escape digits, and both before the
      // directive case, the same precedence jsChain uses to refuse.
      if (js.escape) {
        return "a JS string after a backslash";
      }
      if (!js.escapeDigits.empty()) {
        return "a JS string after the unfinished escape \\" + js.escapeDigits;
      }
      if (js.directive) {
        return "a JS string that stands where a directive such as \"use strict\" may stand";
      }
      return js.state == JsState::kDq ? "a double-quoted JS string" : "a single-quoted JS string";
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

// kSlash is described as code because a lone "/" has not yet opened a comment.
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
      if (css.hexDigits > 0) {
        return "a CSS string after an unfinished hex escape";
      }
      if (css.noInsert) {
        return "a CSS string that names something to load (@import or a function)";
      }
      return css.inUrl ? "a CSS url() string, " + describeUrl(url) : "a CSS string";
  }
  return "CSS";
}

namespace {

// Unquoted values and the state before a value get only the base wording, since chooseChain gives
// them no chain anyway; a pending character reference is reported ahead of the attribute's kind.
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
      return concat({base, " (", refusedAttributeReason(context), ")"});
    case AttrKind::kPlain:
    case AttrKind::kNone:
      break;
  }
  return context.referencePending ? base + ", directly after \"&\"" : base;
}

// Chains built here always start with leadingNewline false; chooseChain sets it at the end.
Chain chainOf(std::initializer_list<Escaper> steps) {
  return Chain{std::vector<Escaper>(steps), false};
}

// At kStart the value is the whole URL, so it gets the filter, which checks the scheme; at any
// later part it is only a component and is percent-encoded. A forbidden scheme gets no chain.
std::optional<Chain> urlChain(const UrlContext& url) {
  if (url.part == UrlPart::kForbidden) {
    return std::nullopt;
  }
  return chainOf({url.part == UrlPart::kStart ? Escaper::kUrlFilter : Escaper::kUrlComponent});
}

// A value is accepted as a whole literal only where an expression starts but not a statement,
// because a string standing alone at a statement start could be a directive; inside a string that
// cannot be a directive, only the string body is escaped.
std::optional<Chain> jsChain(const JsContext& js) {
  // The value's leading digits would complete an unfinished escape.
  if (js.escape || !js.escapeDigits.empty()) {
    return std::nullopt;
  }
  if (js.state == JsState::kExpr && !js.statementStart) {
    return chainOf({Escaper::kJsLiteral});
  }
  if ((js.state == JsState::kDq || js.state == JsState::kSq) && !js.directive) {
    return chainOf({Escaper::kJsString});
  }
  return std::nullopt;
}

// A data block is never run, so only the JSON grammar matters: a whole string
// where a value may stand, or the body of a double-quoted string.
std::optional<Chain> jsonChain(const JsContext& js) {
  // The same guard as jsChain: pending escape digits would join the value's leading characters.
  if (js.escape || !js.escapeDigits.empty()) {
    return std::nullopt;
  }
  // Unlike jsChain, a statement start is accepted here, because the block is never run and no
  // directive can arise.
  if (js.state == JsState::kExpr) {
    return chainOf({Escaper::kJsonLiteral});
  }
  // Only double-quoted strings, as JSON has no single-quoted ones.
  if (js.state == JsState::kDq) {
    return chainOf({Escaper::kJsonString});
  }
  return std::nullopt;
}

// A number the engine wrote may stand bare in CSS code; anything else needs an open string with no
// pending escape and no loading function. Inside url("...") the URL escaper comes first and the
// CSS string escaper is appended after it, e.g. [kUrlComponent, kCssString].
std::optional<Chain> cssChain(const CssContext& css, const UrlContext& url, bool number) {
  if (number && css.state == CssState::kCode) {
    return chainOf({Escaper::kCssNumber});
  }
  const bool inString = css.state == CssState::kDq || css.state == CssState::kSq;
  if (!inString || css.escape || css.hexDigits > 0 || css.noInsert) {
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

// A half-read "&..." in a JS, CSS or URL value refuses outright, because the value would complete
// it. Every chain that survives ends with kHtml, because the browser decodes the attribute value
// as HTML before any inner language reads it: style="a:url('x')" gives [urlChain's escaper,
// kCssString, kHtml].
std::optional<Chain> attributeChain(const Context& context, bool number) {
  if (!context.reference.empty()) {
    return std::nullopt;
  }
  std::optional<Chain> chain;
  switch (context.attrKind) {
    case AttrKind::kPlain:
      // A plain value gets an empty chain, so it ends up with kHtml alone, unless "&" and name
      // characters are pending.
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
      chain = cssChain(context.css, context.url, number);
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
  // After a value at the start, the scheme can no longer be known from the literal text, so the
  // part becomes kUnsettled and the collected scheme is dropped; later parts are kept.
  if (url.part == UrlPart::kStart || url.part == UrlPart::kScheme) {
    url.part = UrlPart::kUnsettled;
    url.scheme.clear();
  }
}

void stepJsAfterValue(JsContext& js) {
  // An inserted literal is a value, so a following "/" divides; ambiguous is cleared because the
  // token just before is now known.
  if (js.state == JsState::kExpr) {
    js.state = JsState::kAfter;
    js.ambiguous = false;
  }
}

}  // namespace

// In text, the leading-newline case is checked before a pending reference, and both before the
// tree description.
std::string describeContext(const Context& context) {
  switch (context.html) {
    case HtmlState::kText:
      if (context.leadingNewline) {
        return "text directly after a <pre> or <listing> start tag";
      }
      if (context.referencePending) {
        return "text directly after \"&\"";
      }
      return "text" + describeTree(context.tree);
    case HtmlState::kRcdata:
      return concat({"the text of <", context.element, ">",
                     context.leadingNewline ? ", directly after its start tag" : ""});
    case HtmlState::kScript:
      // A pending "<!" or possible end tag is reported before the script's type.
      if (!context.markup.empty()) {
        return "<script> after \"" + context.markup + "\"";
      }
      if (context.scriptIsJson) {
        return describeJs(context.js) + " in a JSON <script> data block";
      }
      if (!context.scriptIsJs) {
        return "a <script> with src or a type other than JavaScript or JSON";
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

namespace {

// What the author can do about a refusal, where the context alone does not say.
std::string refusalHint(const Context& context) {
  // textRefusal is consulted only in text. js.state is tested in every HTML state, but it is
  // kUnknown only once the JS machine has reached an unreadable "/".
  if (context.html == HtmlState::kText && !textRefusal(context.tree).empty()) {
    return ": " + textRefusal(context.tree);
  }
  if (context.js.state == JsState::kUnknown) {
    return ": that \"/\" may divide or start a regular expression, which cannot be told without "
           "parsing the whole script, so nothing after it is read; a separate <script> element "
           "starts afresh";
  }
  return "";
}

}  // namespace

// Only text, RCDATA, script, style and quoted attribute values can yield a chain; every other
// state, unquoted values among them, falls to default and is refused with the context in words
// plus any hint.
Choice chooseChain(const Context& context, bool number) {
  std::optional<Chain> chain;
  switch (context.html) {
    case HtmlState::kText:
      if (!context.referencePending && context.markup.empty() &&
          textRefusal(context.tree).empty()) {
        chain = chainOf({Escaper::kHtml});
      }
      break;
    case HtmlState::kRcdata:
      if (!context.referencePending && context.markup.empty()) {
        chain = chainOf({Escaper::kHtml});
      }
      break;
    case HtmlState::kScript:
      if (context.markup.empty() && context.scriptIsJs) {
        chain = jsChain(context.js);
      } else if (context.markup.empty() && context.scriptIsJson) {
        chain = jsonChain(context.js);
      }
      break;
    case HtmlState::kStyle:
      if (context.markup.empty()) {
        chain = cssChain(context.css, context.url, number);
      }
      break;
    case HtmlState::kAttrValueDq:
    case HtmlState::kAttrValueSq:
      chain = attributeChain(context, number);
      break;
    default:
      break;
  }
  if (!chain) {
    return Choice{std::nullopt, describeContext(context) + refusalHint(context)};
  }
  // The flag travels with the chain, while afterInsertion clears it in the context.
  chain->leadingNewline = context.leadingNewline;
  return Choice{std::move(chain), ""};
}

// The HTML state is left unchanged, as escaped values never move the machine. For href="" at
// kStart, the URL part becomes kUnsettled; in a <script> at kExpr, the JS state becomes kAfter.
Context afterInsertion(Context context) {
  context.leadingNewline = false;
  const bool inAttribute =
      context.html == HtmlState::kAttrValueDq || context.html == HtmlState::kAttrValueSq;
  const bool js =
      context.html == HtmlState::kScript || (inAttribute && context.attrKind == AttrKind::kJs);
  // css.inUrl covers url() strings in both <style> and style attributes, so their URL part steps
  // too.
  const bool url = (inAttribute && context.attrKind == AttrKind::kUrl) || context.css.inUrl;
  if (js) {
    stepJsAfterValue(context.js);
  }
  if (url) {
    stepUrlAfterValue(context.url);
  }
  return context;
}

}  // namespace csvshare::html
