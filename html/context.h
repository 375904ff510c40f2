#pragma once

// The page context at a point of a template, which the Machine (machine.h)
// moves over literal text.
//
// The machine follows the tokenizer of the HTML Standard over the template's
// literal text only, with sub-machines for URLs, JS and CSS inside script,
// style and attribute values. Where a template leaves the subset modelled
// here it is refused instead of guessed at: a wrong guess about the context
// is exactly how escaping fails. Things to keep true when changing it:
// - Escaped values never move the machine (no escaper emits a byte that
//   changes the state it was chosen for), so an insertion steps the context
//   only where analyseTemplate says so.
// - Every field is part of the context compared at loop boundaries, so reset
//   what a state no longer needs when leaving it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "html/template.h"
#include "html/tree.h"
#include "text/position.h"

namespace csvshare::html {

enum class HtmlState : std::uint8_t {
  kText,
  kRcdata,   // title, textarea
  kScript,   // script element content
  kStyle,    // style element content
  kRawText,  // xmp, iframe, noembed, noframes, noscript
  kTagOpen,
  kEndTagOpen,
  kTagName,
  kBeforeAttrName,
  kAttrName,
  kAfterAttrName,
  kBeforeAttrValue,
  kAttrValueDq,
  kAttrValueSq,
  kAttrValueUnquoted,
  kAfterAttrValue,
  kSelfClosing,
  kMarkupDeclaration,  // after "<!"
  kCommentStart,
  kCommentStartDash,
  kComment,
  kCommentEndDash,
  kCommentEnd,
  kCommentEndBang,
  kDoctype,
  kBogusComment,
};

enum class AttrKind : std::uint8_t { kNone, kPlain, kUrl, kJs, kCss, kRefused };

enum class JsState : std::uint8_t {
  kExpr,        // an expression may start: "/" opens a regex
  kAfter,       // a value just ended: "/" divides
  kWord,        // inside an identifier, keyword or number
  kDot,         // after "."
  kSlashExpr,   // "/" where a regex may start
  kSlashAfter,  // "/" after a value
  kDq,
  kSq,
  kTemplate,
  kRegex,
  kLineComment,
  kBlockComment,
  // After a "/" whose lexical goal (division or regular expression) cannot be
  // told without parsing the script: what follows is not read at all.
  kUnknown,
};

// The operator character or pair just before, where the next character's
// meaning depends on it: "++" and "--", "=>", and the HTML-like comments
// "<!-" and "-->".
enum class JsOperator : std::uint8_t {
  kNone,
  kPlus,       // "+"
  kMinus,      // "-"
  kLessThan,   // "<"
  kLessBang,   // "<!"
  kEquals,     // "="
  kDecrement,  // "--"
};

enum class CssState : std::uint8_t { kCode, kSlash, kComment, kUrlOpen, kDq, kSq };

enum class UrlPart : std::uint8_t {
  kStart,      // nothing yet
  kScheme,     // literal text that may still become a scheme
  kUnsettled,  // a value was inserted before the scheme was settled
  kPath,
  kQuery,
  kFragment,
  kUnknown,    // after a value that may have held "?" or "#"
  kForbidden,  // a scheme other than http, https, mailto
};

struct JsContext {
  JsState state = JsState::kExpr;
  JsState resume = JsState::kExpr;  // where a comment returns to
  bool escape = false;              // after a backslash in a string, template or regex
  bool regexClass = false;
  bool star = false;    // "*" in a block comment
  bool dollar = false;  // "$" in a template literal
  // After ")", "}", a postfix ++/-- or a contextual keyword: the grammar
  // alone does not tell whether a "/" here divides or starts a regex.
  bool ambiguous = false;
  // A line terminator came after the last token: automatic semicolon
  // insertion may end the statement before a "/" that would not fit it.
  bool newline = false;
  bool atSourceStart = true;  // nothing read yet: "#!" is a hashbang comment
  bool property = false;      // the word follows "."
  // A statement may start here, and a string there could be a directive
  // ("use strict"): at the start, after ";" and after a "{" that opens a block
  // or a function body.
  bool statementStart = true;
  // Only string literals have stood as statements since the start of the
  // script or of the last body: a string here is in the directive prologue.
  bool prologue = true;
  bool directive = false;   // the open string may be a directive
  bool afterArrow = false;  // after "=>": a "{" opens a function body
  JsOperator lastOperator = JsOperator::kNone;
  // The escape being read in a string after \x, \u or an octal digit ("x4",
  // "u{1", "1"): a digit that follows would still join it.
  std::string escapeDigits;
  std::string word;
  std::string braces;              // per open "${": depth of "{" inside it
  TextPosition unknownFrom{0, 0};  // kUnknown: the "/" that made it so, once known
  bool operator==(const JsContext&) const = default;
};

struct CssContext {
  CssState state = CssState::kCode;
  bool escape = false;
  // Hex digits of an escape in a string so far: more digits, or one blank
  // that ends it, would still join it.
  std::uint8_t hexDigits = 0;
  bool star = false;
  bool inUrl = false;     // the current string is the argument of url(
  bool loads = false;     // after @import or "(" of a function other than url(
  bool noInsert = false;  // the current string may name something to load
  std::string word;
  bool operator==(const CssContext&) const = default;
};

struct UrlContext {
  UrlPart part = UrlPart::kStart;
  std::string scheme;
  bool operator==(const UrlContext&) const = default;
};

struct Context {
  HtmlState html = HtmlState::kText;
  // Where the tree builder puts text: the insertion mode and the open
  // formatting elements.
  TreeContext tree;
  // The element whose raw or RCDATA content this is, or the tag being read.
  std::string element;
  bool endTag = false;
  bool scriptIsJs = false;             // the open script element takes insertions
  bool scriptIsJson = false;           // the open script element is a JSON data block
  bool scriptHasSrc = false;           // tag being read: script with src
  std::string scriptType;              // tag being read: script type
  bool charsetUtf8 = false;            // tag being read: charset="utf-8"
  bool declaresEncoding = false;       // tag being read: meta charset or http-equiv content-type
  bool slashAfterName = false;         // tag being read: "/" ended its name
  std::vector<std::string> attrNames;  // tag being read: the attributes so far
  std::string attrName;
  AttrKind attrKind = AttrKind::kNone;
  std::string attrValue;          // captured for script type and meta charset
  std::string reference;          // an undecoded "&..." in a JS, CSS or URL attribute
  bool referencePending = false;  // after "&" and name characters in text
  std::string markup;             // after "<!", or a possible end tag in raw text
  bool leadingNewline = false;    // directly after <pre>, <listing>, <textarea>
  JsContext js;
  CssContext css;
  UrlContext url;
  bool operator==(const Context&) const = default;
};

// The kind of the attribute whose name `tag` has just read.
AttrKind attributeKind(const Context& tag);

// Why no value goes into that attribute, or "" when one may.
std::string refusedAttributeReason(const Context& tag);

// The context in words, for messages: "text", "a JS string in <script>",
// "the double-quoted value of title in <td>".
std::string describeContext(const Context& context);

// The JS and CSS parts of a context in words, also for the machine's refusals
// when a value, script or style ends inside them.
std::string describeJs(const JsContext& js);
std::string describeCss(const CssContext& css, const UrlContext& url);

// The chain for an insertion at `context`, or why none is safe.
struct Choice {
  std::optional<Chain> chain;
  std::string refusal;  // when there is no chain: the context in words
};
// `number`: the value is a number the engine wrote itself (a share), which
// may also stand in CSS code.
Choice chooseChain(const Context& context, bool number);

// The context after an insertion with the chain chooseChain gave.
Context afterInsertion(Context context);

}  // namespace csvshare::html
