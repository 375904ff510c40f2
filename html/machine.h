#pragma once

// The state machine that moves a page context (context.h) over the literal
// text of a template: the HTML tokenizer in machine.cc, its sub-machines for
// script, style and URLs in machine_js_css_url.cc.

#include <string>
#include <string_view>
#include <utility>

#include "html/context.h"
#include "text/error.h"

namespace csvshare::html {

// Feeds literal code points to the context. A refusal (kind Template) is a
// message without position ("script text may not contain \"<!--\"").
class Machine {
 public:
  // `charsetDeclared`: the page's <meta charset="utf-8"> came before.
  Machine(Context context, bool charsetDeclared)
      : context_(std::move(context)), sawCharset_(charsetDeclared) {}

  Result<void> feed(char32_t c);

  const Context& context() const { return context_; }
  Context& context() { return context_; }

  // Set once the page's <meta charset="utf-8"> start tag ended.
  bool sawCharsetUtf8() const { return sawCharset_; }

 private:
  Result<void> feedHtml(char32_t c);
  Result<void> feedRaw(char32_t c);
  Result<void> feedTagOpen(char32_t c);
  Result<void> feedTag(char32_t c);
  Result<void> feedAttrValue(char32_t c);
  Result<void> feedDecoded(char32_t c);
  Result<void> feedMarkup(char32_t c);
  Result<void> feedComment(char32_t c);
  Result<void> emitTag();
  Result<void> checkStartTag(const Context& tag);
  void backToText();
  Result<void> endAttrName();
  Result<void> endAttrValue();
  Result<void> endRawElement();
  Result<void> feedSub(char32_t c);
  Result<void> feedJs(char32_t c);
  Result<void> feedJsCode(char32_t c);
  Result<void> feedJsAfterSlash(char32_t c);
  static void endJsWord(JsContext& js);
  Result<void> feedCss(char32_t c);
  Result<void> feedUrl(char32_t c);
  void trackReference(char32_t c);

  Context context_;
  bool sawCharset_ = false;
};

// A refusal of the machine's.
inline std::unexpected<Error> refuse(std::string message) {
  return fail(ErrorKind::Template, std::move(message));
}

}  // namespace csvshare::html
