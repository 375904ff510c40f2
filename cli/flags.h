#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace csvshare {

// The five settings of a run, each stored exactly as typed.
struct Settings {
  std::string directory;   // -d
  std::string baseline;    // -b
  std::string header;      // -header
  std::string format;      // -o
  std::string outputPath;  // -f
};

// The user asked for the usage text (-h, -help, with or without "=value").
struct HelpRequest {};

// The arguments were rejected; `message` is the parser's text, without newline.
struct FlagFailure {
  std::string message;
};

using FlagOutcome = std::variant<Settings, HelpRequest, FlagFailure>;

// Parses `arguments` (without the invocation name). Parsing stops at the first
// plain word, lone "-" or empty argument, or after "--"; what follows is
// ignored. Flags not given keep their defaults; a repeated flag keeps its last
// value.
FlagOutcome parseFlags(std::span<const std::string_view> arguments);

// The usage text: "Usage of NAME:\n", then two lines per flag sorted by name.
std::string usageText(std::string_view invocationName);

// `text` between double quotes, with backslash escapes for the quote, the
// backslash and control bytes.
std::string quoteText(std::string_view text);

}  // namespace csvshare
