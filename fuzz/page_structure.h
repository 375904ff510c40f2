#pragma once

// What a page is made of, with the data left out: the sequence of tags with
// their attribute names, comments, the token shape of every script and style
// (string literals collapsed to one mark), and the scheme of every URL
// attribute. Two renderings of one template with different values must have
// the same structure, except that a value at the start of a URL may bring a
// safe scheme of its own (http, https, mailto).
//
// The tokenizer follows the HTML Standard's tokenizer closely enough for
// the pages the fuzz target builds: data, RCDATA and raw-text elements, tags
// with quoted and unquoted attributes, comments, doctype and bogus comments.

#include <string>
#include <string_view>
#include <vector>

namespace csvshare::fuzz {

// One line per structural item, e.g. "<a href=url:relative title>",
// "</a>", "<!--x-->", "script: var a = S ;".
std::vector<std::string> pageStructure(std::string_view page);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). Written apart from the engine's own check.
bool isWellFormedUtf8(std::string_view text);

}  // namespace csvshare::fuzz
