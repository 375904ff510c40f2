#pragma once

#include <string>
#include <string_view>

namespace csvshare::html {

// The escapers and filters of the HTML report. Each appends its output to
// `out`. Input must be well-formed UTF-8 (see appendSanitisedUtf8); NUL is
// allowed and handled per escaper.

// Text, RCDATA and quoted attribute values of every kind: & < > " ', CR and
// the other C0 controls but tab, LF and FF become references, NUL becomes
// U+FFFD, everything else is kept.
void appendHtmlEscaped(std::string_view text, std::string& out);

// The body of a JS string literal in either quote style: ASCII letters,
// digits, space and _ , . - are kept, every other ASCII byte becomes \xHH,
// U+2028 and U+2029 become \u2028 and \u2029, other non-ASCII is kept.
void appendJsStringEscaped(std::string_view text, std::string& out);

// A whole JS string literal: the escaped body between double quotes.
void appendJsStringLiteral(std::string_view text, std::string& out);

// The body of a JSON string and a whole JSON string, for data blocks: as the
// JS escapers, with \u00HH in place of \xHH, which JSON lacks, but keeping
// the punctuation of paths and URLs (/ : ; = ? @ # $ % & * + ( ) [ ] { } ! ~
// ^ |), which cannot end a double-quoted string or the block.
void appendJsonStringEscaped(std::string_view text, std::string& out);
void appendJsonStringLiteral(std::string_view text, std::string& out);

// A number the engine wrote itself (a share) in CSS code: only its digits
// and dots, "0" when none are left, so that nothing else reaches CSS code.
void appendCssNumber(std::string_view text, std::string& out);

// The body of a CSS string in either quote style: ASCII letters, digits,
// space and _ , . - are kept, every other ASCII byte becomes a backslash, six
// hex digits and a space (which CSS takes as the end of the escape), NUL
// becomes U+FFFD, non-ASCII is kept.
void appendCssStringEscaped(std::string_view text, std::string& out);

// A value that starts a URL: C0 controls and spaces trimmed, tab, LF and CR
// removed; a scheme other than http, https or mailto gives "#blocked";
// otherwise URL-safe bytes and well-formed %HH are kept and every other byte
// is percent-encoded.
void appendFilteredUrl(std::string_view text, std::string& out);

// A value inside a URL after its start: every byte but ASCII letters, digits
// and - . _ ~ is percent-encoded, so a value adds no parameter or fragment.
void appendUrlComponentEncoded(std::string_view text, std::string& out);

// The scheme the URL parser finds in `url` (after trimming C0 controls and
// spaces and dropping tab, LF and CR), ASCII-lowercased; empty for a relative
// reference.
std::string urlScheme(std::string_view url);

}  // namespace csvshare::html
