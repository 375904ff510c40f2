/*
 * The HTML tokenizer half of Machine moves context_.html over literal template text one code point
 * at a time and refuses constructs whose reading it cannot predict. feed dispatches through
 * feedHtml to the tag, comment, markup-declaration and raw-text handlers. A tag collects its name
 * and attributes in context_ until emitTag checks it, calls backToText (which keeps only the
 * tree), records it with treeTag and picks the content state. Quoted URL, JS and CSS attribute
 * values go through feedAttrValue, which decodes character references before feedDecoded hands
 * code points to the sub-machines. sawCharset_, set in checkStartTag by a UTF-8 meta charset,
 * lifts the refusals that guard the browser's search for the encoding declaration.
 */
#include "html/machine.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "html/char_classes.h"
#include "html/concat.h"
#include "html/escape.h"
#include "text/utf8.h"

namespace csvshare::html {
namespace {

// Copies the text and lowercases it byte by byte, so tag text and attribute values compare without
// regard to case, e.g. "UTF-8" gives "utf-8".
std::string asciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    c = static_cast<char>(toAsciiLower(static_cast<unsigned char>(c)));
  }
  return result;
}

// Strips HTML spaces from both ends, e.g. " utf-8\n" gives "utf-8". Text made only of spaces gives
// an empty string.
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

// Start tags that emitTag sends to kRawText, whose content feedSub passes to no sub-machine.
constexpr std::array<std::string_view, 3> kRawTextElements = {"xmp", "iframe", "noembed"};

// Elements whose content the tokenizer reads as text rather than markup,
// once the tree builder has inserted them.
constexpr std::array<std::string_view, 7> kNonMarkupElements = {
    "title", "textarea", "script", "style", "xmp", "iframe", "noembed"};

// Values of scriptType, already trimmed and lowercased, that make emitTag read a script's content
// as JS. The empty entry matches a type that is empty after trimming.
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

// Data blocks in JSON, read with the JS machine. Not importmap or
// speculationrules, which name code to load.
constexpr std::array<std::string_view, 2> kJsonTypes = {"application/json", "application/ld+json"};

// Each attribute value starts its URL, JS and CSS reading afresh.
void resetValueContexts(Context& context) {
  context.js = JsContext{};
  context.css = CssContext{};
  context.url = UrlContext{};
}

// True when the JS reading stands where a value or script may end: outside strings, templates,
// regexes, block comments and an undecided "/", with no "${" open. braces gets one entry per open
// interpolation, so a non-empty list means the text is still inside a template literal. An open
// line comment counts as ended.
bool jsEndsInCode(const JsContext& js) {
  const bool code = js.state == JsState::kExpr || js.state == JsState::kAfter ||
                    js.state == JsState::kWord || js.state == JsState::kDot ||
                    js.state == JsState::kLineComment || js.state == JsState::kUnknown;
  return code && js.braces.empty();
}

// Accepts only the five named references and numeric ones of one to six digits whose value is 1 to
// 0x7F. For example "&#x3C;" gives body "#x3C", hex digits "3C" and value 0x3C, which is '<',
// while "&#0;" and "&nbsp;" give nullopt.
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
  // Six digits keep the value below 16^6, so the unsigned accumulator cannot overflow.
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
  // A decoded CR is passed on as LF.
  return static_cast<char32_t>(value == '\r' ? '\n' : value);
}

// A relative base is harmless; any scheme but http and https would give
// every relative URL of the page that scheme.
Result<void> checkBaseHref(std::string_view value) {
  // attrValue is captured before references are decoded, so a reference here would hide the scheme
  // from urlScheme.
  if (value.find('&') != std::string_view::npos) {
    return refuse("a character reference in <base href> is not supported");
  }
  // For example "JavaScript:x" gives "javascript" and is refused, while "/static/" gives "" and
  // passes.
  const std::string scheme = urlScheme(value);
  if (!scheme.empty() && scheme != "http" && scheme != "https") {
    return refuse(concat({"<base href> must be a relative, http or https URL, not ", scheme,
                          ": every relative URL of the page resolves against it"}));
  }
  return {};
}

// Refuses the start tags refused wherever they stand, and says why.
Result<void> checkElement(std::string_view name) {
  if (name == "svg" || name == "math") {
    return refuse(concat({"<", name,
                          "> is not supported: foreign content parses script, style and CDATA "
                          "differently"}));
  }
  if (name == "plaintext") {
    return refuse("<plaintext> is not supported: it never ends");
  }
  if (name == "frameset" || name == "frame" || name == "noframes") {
    return refuse(concat({"<", name,
                          "> is not supported: in a page with frames browsers ignore <title>, "
                          "<textarea>, <script> and <style> and read what they hold as markup"}));
  }
  if (name == "noscript") {
    return refuse(
        "<noscript> is not supported: browsers read what it holds as markup with scripting "
        "off and as plain text with scripting on");
  }
  return {};
}

}  // namespace

// Replaces the whole context with a fresh one, moving over only the tree. Tag name, attribute
// list, value buffers and sub-machine state all start again.
void Machine::backToText() {
  Context text;
  text.tree = std::move(context_.tree);
  context_ = std::move(text);
}

Result<void> Machine::feed(char32_t c) {
  // emitTag sets leadingNewline after pre, listing or textarea, so it lasts only until the next
  // code point is fed.
  context_.leadingNewline = false;
  return feedHtml(c);
}

Result<void> Machine::feedHtml(char32_t c) {
  switch (context_.html) {
    case HtmlState::kText:
      // '<' cancels a pending reference. Any other character updates reference tracking and is
      // reported to the tree as text.
      if (c == '<') {
        context_.html = HtmlState::kTagOpen;
        context_.referencePending = false;
      } else {
        trackReference(c);
        treeText(context_.tree);
      }
      return {};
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
      // A doctype or bogus comment ends at the first '>', whatever it holds.
      if (c == '>') {
        backToText();
      }
      return {};
    // Covers the tag-name, attribute and self-closing states.
    default:
      return feedTag(c);
  }
}

// referencePending turns on at '&', stays on through ASCII letters, digits and '#', and turns off
// at anything else. "&am" leaves it on, and the ';' of "&amp;" turns it off.
void Machine::trackReference(char32_t c) {
  if (c == '&') {
    context_.referencePending = true;
  } else if (!(context_.referencePending && (isAsciiAlnum(c) || c == '#'))) {
    context_.referencePending = false;
  }
}

Result<void> Machine::feedTagOpen(char32_t c) {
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
      // After '<', a character that starts nothing means the '<' was text. The character is fed
      // again in kText, as in "< b" or "<1".
      context_.html = HtmlState::kText;
      return feedHtml(c);
    }
    return {};
  }
  // After "</", a letter starts an end tag name. "</>" is dropped entirely, and anything else
  // opens a bogus comment.
  if (isAsciiAlpha(c)) {
    context_.html = HtmlState::kTagName;
    context_.endTag = true;
    context_.element = std::string(1, static_cast<char>(toAsciiLower(c)));
  } else if (c == '>') {
    backToText();
  } else {
    context_.html = HtmlState::kBogusComment;
  }
  return {};
}

// Collects the lowercased characters after "<!" while they remain a prefix of "doctype" or are
// "-". "--" opens a comment, and "<!DOCTYPE" in any case opens kDoctype. "<![CDATA[" turns bogus
// at '[', and that character is fed again in the bogus state, so "<!x>" ends at its '>'.
Result<void> Machine::feedMarkup(char32_t c) {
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
  return {};
}

Result<void> Machine::feedComment(char32_t c) {
  HtmlState& state = context_.html;
  // A '>' closes the comment directly after "<!--" or "<!---" as well as after "--" or "--!",
  // matching "<!-->", "<!--->", "-->" and "--!>".
  const bool close =
      c == '>' && (state == HtmlState::kCommentStart || state == HtmlState::kCommentStartDash ||
                   state == HtmlState::kCommentEnd || state == HtmlState::kCommentEndBang);
  if (close) {
    // The browser's search for the encoding declaration ends a comment only at "-->".
    if (state == HtmlState::kCommentEndBang && !sawCharset_) {
      return refuse(
          "a comment before <meta charset=\"utf-8\"> must end with \"-->\", not \"--!>\"");
    }
    backToText();
    return {};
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
  return {};
}

Result<void> Machine::feedTag(char32_t c) {
  Context& x = context_;
  // Clears the attribute fields before the first character of a new name is fed again in
  // kAttrName.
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
        x.slashAfterName = true;
      } else if (c == '>') {
        return emitTag();
      } else {
        appendUtf8(toAsciiLower(c), x.element);
      }
      return {};
    case HtmlState::kBeforeAttrName:
      if (isHtmlSpace(c)) {
        return {};
      }
      // Sends '/' and '>' to kAfterAttrName, which knows how to end the tag.
      if (c == '/' || c == '>') {
        x.html = HtmlState::kAfterAttrName;
        return feedTag(c);
      }
      // An '=' that starts an attribute becomes the first character of its name rather than
      // starting a value.
      startAttribute();
      if (c == '=') {
        // assign() rather than = "=": g++ 12 at -O3 reports a false -Wrestrict here.
        x.attrName.assign(1, '=');
        return {};
      }
      return feedTag(c);
    case HtmlState::kAttrName:
      if (isHtmlSpace(c) || c == '/' || c == '>') {
        // endAttrName may refuse a duplicate name, and its refusal is passed up before the
        // character is read again.
        if (auto done = endAttrName(); !done) {
          return done;
        }
        x.html = HtmlState::kAfterAttrName;
        return feedTag(c);
      }
      if (c == '=') {
        x.html = HtmlState::kBeforeAttrValue;
        return endAttrName();
      }
      appendUtf8(toAsciiLower(c), x.attrName);
      return {};
    case HtmlState::kAfterAttrName:
      if (isHtmlSpace(c)) {
        return {};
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
      return {};
    case HtmlState::kBeforeAttrValue:
      if (isHtmlSpace(c)) {
        return {};
      }
      if (c == '>') {
        return emitTag();
      }
      // Each value starts its sub-machines from their initial state. The first character of an
      // unquoted value is fed again in kAttrValueUnquoted.
      resetValueContexts(x);
      if (c == '"' || c == '\'') {
        x.html = c == '"' ? HtmlState::kAttrValueDq : HtmlState::kAttrValueSq;
        return {};
      }
      x.html = HtmlState::kAttrValueUnquoted;
      return feedTag(c);
    case HtmlState::kAttrValueDq:
    case HtmlState::kAttrValueSq:
      // Only the quote that opened the value ends it; the other quote is content.
      if (c == (x.html == HtmlState::kAttrValueDq ? '"' : '\'')) {
        x.html = HtmlState::kAfterAttrValue;
        return endAttrValue();
      }
      return feedAttrValue(c);
    case HtmlState::kAttrValueUnquoted:
      // The value is finished before emitTag runs, so its checks happen while the tag is still
      // open.
      if (isHtmlSpace(c) || c == '>') {
        x.html = HtmlState::kBeforeAttrName;
        if (auto done = endAttrValue(); !done) {
          return done;
        }
        return c == '>' ? emitTag() : Result<void>{};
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
        // A character right after a closing quote, as in a="1"b, starts a new attribute.
        x.html = HtmlState::kBeforeAttrName;
        return feedTag(c);
      }
      return {};
    case HtmlState::kSelfClosing:
      // A '/' just before '>' has no effect on the tag emitted.
      if (c == '>') {
        return emitTag();
      }
      // The search for the encoding declaration reads "<p/a=...>" as one name
      // up to the next blank or ">", so it would not see the same attributes.
      if (x.slashAfterName && !sawCharset_ && !isHtmlSpace(c)) {
        return refuse(
            "before <meta charset=\"utf-8\">, write a blank between a tag's name and its "
            "attributes, not \"/\"");
      }
      // Any other character after '/' forgets the slash and is read again as the start of an
      // attribute.
      x.slashAfterName = false;
      x.html = HtmlState::kBeforeAttrName;
      return feedTag(c);
    default:
      return {};
  }
}

Result<void> Machine::endAttrName() {
  Context& x = context_;
  // The browser keeps the first of two attributes of one name and drops the
  // rest; one that the engine reads (type, src, charset, on...) must not be
  // read from the wrong one, so there is never a second.
  if (std::find(x.attrNames.begin(), x.attrNames.end(), x.attrName) != x.attrNames.end()) {
    return refuse(concat({"<", x.endTag ? "/" : "", x.element, "> has the attribute ", x.attrName,
                          " twice: browsers keep only the first"}));
  }
  x.attrNames.push_back(x.attrName);
  // attributeKind fixes how feedAttrValue routes this value: to reference tracking, to a
  // sub-machine, or nowhere.
  x.attrKind = attributeKind(x);
  if (x.element == "script" && !x.endTag && x.attrName == "src") {
    x.scriptHasSrc = true;
  }
  if (x.element == "meta" && !x.endTag && x.attrName == "charset") {
    x.declaresEncoding = true;
  }
  return {};
}

Result<void> Machine::feedAttrValue(char32_t c) {
  Context& x = context_;
  // Raw, undecoded capture of the values that endAttrValue and checkBaseHref inspect.
  const bool captured =
      !x.endTag &&
      ((x.element == "script" && x.attrName == "type") ||
       (x.element == "meta" && (x.attrName == "charset" || x.attrName == "http-equiv")) ||
       (x.element == "base" && x.attrName == "href"));
  if (captured) {
    appendUtf8(c, x.attrValue);
  }
  // Unquoted values are captured but reach neither reference tracking nor a sub-machine.
  if (x.html == HtmlState::kAttrValueUnquoted) {
    return {};
  }
  switch (x.attrKind) {
    case AttrKind::kPlain:
      trackReference(c);
      return {};
    case AttrKind::kUrl:
    case AttrKind::kJs:
    case AttrKind::kCss:
      break;
    default:
      return {};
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
      return refuse(
          concat({"the character reference ", x.reference, " in the value of ", x.attrName,
                  " is not supported here: use &amp; &lt; &gt; &quot; &apos; or a numeric "
                  "reference to an ASCII character"}));
    }
    x.reference.clear();
    return feedDecoded(*decoded);
  }
  // Allowed while gathering: letters and digits, '#' only right after '&', and the opening '&'.
  // "&#x41;" grows "&", "&#", "&#x", "&#x4" and "&#x41", then decodes to 'A'. "& ", "&&" and
  // references past ten characters are refused.
  const bool nameLike = isAsciiAlnum(c) || (c == '#' && x.reference.size() == 2) || c == '&';
  if (!nameLike || x.reference.size() > 10 || (c == '&' && x.reference.size() > 1)) {
    return refuse(concat({"an \"&\" in the value of ", x.attrName,
                          " must start a character reference ending in \";\", such as &amp;"}));
  }
  return {};
}

Result<void> Machine::feedDecoded(char32_t c) {
  switch (context_.attrKind) {
    case AttrKind::kUrl:
      return feedUrl(c);
    case AttrKind::kJs:
      return feedJs(c);
    case AttrKind::kCss:
      return feedCss(c);
    default:
      return {};
  }
}

Result<void> Machine::endAttrValue() {
  Context& x = context_;
  // Only quoted values were fed to the sub-machines, so only they are checked for ending
  // mid-string or mid-comment.
  const bool quoted = x.html == HtmlState::kAfterAttrValue;
  if (!x.reference.empty()) {
    return refuse(concat(
        {"the value of ", x.attrName, " ends inside the character reference ", x.reference}));
  }
  if (quoted && x.attrKind == AttrKind::kJs && !jsEndsInCode(x.js)) {
    return refuse(concat({"the value of ", x.attrName, " ends inside ", describeJs(x.js)}));
  }
  if (quoted && x.attrKind == AttrKind::kCss && x.css.state != CssState::kCode) {
    return refuse(
        concat({"the value of ", x.attrName, " ends inside ", describeCss(x.css, x.url)}));
  }
  if (!x.endTag && x.element == "script" && x.attrName == "type") {
    // scriptType stays in the context until emitTag reads it.
    x.scriptType = asciiLower(trimHtmlSpace(x.attrValue));
  }
  if (!x.endTag && x.element == "meta" && x.attrName == "charset") {
    x.charsetUtf8 = asciiLower(trimHtmlSpace(x.attrValue)) == "utf-8";
  }
  if (!x.endTag && x.element == "meta" && x.attrName == "http-equiv" &&
      asciiLower(trimHtmlSpace(x.attrValue)) == "content-type") {
    return refuse(
        "<meta http-equiv=\"content-type\"> is not supported: the page declares its "
        "encoding once, with <meta charset=\"utf-8\">");
  }
  if (!x.endTag && x.element == "base" && x.attrName == "href") {
    if (auto done = checkBaseHref(x.attrValue); !done) {
      return done;
    }
  }
  // Clears the per-attribute state so the next attribute starts without a leftover name, kind,
  // capture or pending reference.
  x.attrName.clear();
  x.attrKind = AttrKind::kNone;
  x.attrValue.clear();
  x.referencePending = false;
  resetValueContexts(x);
  return {};
}

Result<void> Machine::checkStartTag(const Context& tag) {
  const std::string& name = tag.element;
  if (auto done = checkElement(name); !done) {
    return done;
  }
  // sawCharset_ is set here before the non-markup check below, so a title later in the page
  // passes. A meta charset declared before this machine was built counts as a second one.
  if (name == "meta" && tag.declaresEncoding) {
    if (sawCharset_) {
      return refuse("a second <meta charset> is not allowed: the page declares its encoding once");
    }
    if (!tag.charsetUtf8) {
      return refuse("the only encoding declaration allowed is <meta charset=\"utf-8\">");
    }
    sawCharset_ = true;
  }
  // Other elements need no placement checks.
  if (!isOneOf(name, kNonMarkupElements)) {
    return {};
  }
  // Where the tree builder ignores the start tag, the tokenizer reads on in
  // markup, and the template's own text inside it becomes tags and attributes.
  if (!sawCharset_) {
    return refuse(concat({"<", name,
                          "> must come after <meta charset=\"utf-8\">: browsers looking for the "
                          "encoding read what it holds as markup"}));
  }
  const bool select = inSelect(tag.tree);
  if (select || innermostScope(tag.tree) == 'c') {
    return refuse(concat({"<", name, "> is not supported ",
                          select ? "inside <select>" : "after <col> in a <template>",
                          ": browsers may ignore it there and read what it holds as markup"}));
  }
  return {};
}

Result<void> Machine::emitTag() {
  const std::string name = context_.element;
  const bool endTag = context_.endTag;
  // These are computed before backToText wipes scriptHasSrc and scriptType. A script with src is
  // neither JS nor JSON, so feedSub ignores its content.
  const bool scriptIsJs = !context_.scriptHasSrc && isOneOf(context_.scriptType, kJsTypes);
  const bool scriptIsJson = !context_.scriptHasSrc && isOneOf(context_.scriptType, kJsonTypes);
  if (!endTag) {
    if (auto done = checkStartTag(context_); !done) {
      return done;
    }
  }
  backToText();
  // The tag is recorded on the tree that backToText kept.
  treeTag(context_.tree, name, endTag);
  // An end tag leaves the machine in text.
  if (endTag) {
    return {};
  }
  if (name == "script") {
    context_.html = HtmlState::kScript;
    context_.scriptIsJs = scriptIsJs;
    context_.scriptIsJson = scriptIsJson;
  } else if (name == "style") {
    context_.html = HtmlState::kStyle;
  } else if (name == "title" || name == "textarea") {
    context_.html = HtmlState::kRcdata;
  } else if (isOneOf(name, kRawTextElements)) {
    context_.html = HtmlState::kRawText;
  }
  // The element name is kept only in raw states, where feedRaw needs it to recognise the end tag.
  if (context_.html != HtmlState::kText) {
    context_.element = name;
  }
  context_.leadingNewline = name == "pre" || name == "listing" || name == "textarea";
  return {};
}

Result<void> Machine::feedRaw(char32_t c) {
  Context& x = context_;
  // markup holds a possible end tag "</name" and, in scripts, a prefix of "<!--" or "<script".
  if (x.markup.empty() && c != '<') {
    return feedSub(c);
  }
  const std::string endTag = "</" + x.element;
  const bool script = x.html == HtmlState::kScript;
  // A full "</name" followed by a space, '/' or '>' ends the element. Inside a title, "</title>"
  // ends it, but "</titles" does not match, and its held text becomes content.
  if (asciiLower(x.markup) == endTag) {
    if (isHtmlSpace(c) || c == '/' || c == '>') {
      if (auto done = endRawElement(); !done) {
        return done;
      }
      const std::string name = x.element;
      // The end tag goes on through kTagName, so its attributes and '>' are read as in any tag,
      // after the end checks have run.
      backToText();
      context_.html = HtmlState::kTagName;
      context_.endTag = true;
      context_.element = name;
      return feedTag(c);
    }
  } else {
    std::string candidate = asciiLower(x.markup);
    appendUtf8(toAsciiLower(c), candidate);
    // Matching is case-insensitive, so "<SCRIPT" and "<!--" are refused in script text, whatever
    // the type.
    if (script && (candidate == "<!--" || candidate == "<script")) {
      return refuse("script text may not contain \"" + candidate +
                    "\" (in any case): write \"\\x3C" + candidate.substr(1) + "\" instead");
    }
    const auto prefixOf = [&candidate](std::string_view target) {
      return target.starts_with(candidate);
    };
    if (prefixOf(endTag) || (script && (prefixOf("<!--") || prefixOf("<script")))) {
      appendUtf8(c, x.markup);
      return {};
    }
  }
  // Not an end tag after all: the held characters are ordinary content.
  const std::string held = std::move(x.markup);
  x.markup.clear();
  for (char byte : held) {
    if (auto done = feedSub(static_cast<unsigned char>(byte)); !done) {
      return done;
    }
  }
  return feedRaw(c);
}

Result<void> Machine::endRawElement() {
  const Context& x = context_;
  // Only JS and JSON scripts were read by the sub-machine. Style content always goes through
  // feedCss, so its state is always checked.
  if (x.html == HtmlState::kScript && (x.scriptIsJs || x.scriptIsJson) && !jsEndsInCode(x.js)) {
    return refuse("<script> ends inside " + describeJs(x.js));
  }
  if (x.html == HtmlState::kStyle && x.css.state != CssState::kCode) {
    return refuse("<style> ends inside " + describeCss(x.css, x.url));
  }
  return {};
}

}  // namespace csvshare::html
