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
// with quoted and unquoted attributes (the first of two of one name kept),
// comments, doctype and bogus comments.

#include <string>
#include <string_view>
#include <vector>

namespace csvshare::fuzz {

// One line per structural item, e.g. "<a href=url:safe title>", "</a>",
// "<!--x-->", "script: var a = S ;", "script data: {...}" (a script that
// does not run, verbatim), as the browser's tokenizer reads the page with
// scripting on or off: start tags that the tree builder ignores (in a
// frameset, inside select, after <col> in a template) leave it reading
// markup. A relative URL against a base whose scheme is not http or https
// shows as "url:<scheme> via base".
std::vector<std::string> pageStructure(std::string_view page, bool scripting);

// The encoding that the browser's prescan of the page's first 1024 bytes
// finds declared ("utf-8" for every UTF-8 or UTF-16 label), or "".
std::string prescanEncoding(std::string_view page);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). Written apart from the engine's own check.
bool isWellFormedUtf8(std::string_view text);

}  // namespace csvshare::fuzz
