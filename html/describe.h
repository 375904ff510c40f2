#pragma once

// The JS and CSS parts of a context in words, for describeContext and for the
// machine's refusals when a value, script or style ends inside them.

#include <string>

#include "html/context.h"

namespace csvshare::html {

std::string describeJs(const JsContext& js);
std::string describeCss(const CssContext& css, const UrlContext& url);

}  // namespace csvshare::html
