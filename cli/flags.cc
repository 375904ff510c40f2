/*
 * Parses one- or two-dash flags against a table of five string flags, each bound to a Settings
 * member through a member pointer. The same table gives the defaults and, in its order, the usage
 * text, where quoteText writes each default.
 */
#include "cli/flags.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace csvshare {
namespace {

// A member pointer, so one assignment can set any of the settings.
struct FlagDefinition {
  std::string_view name;
  std::string_view usage;
  std::string_view defaultValue;
  std::string Settings::*setting;
};

// Kept in byte order of the names: the usage text lists them in this order.
constexpr std::array<FlagDefinition, 5> kFlags{{
    {"b", "Baseline CSV file (optional)", "", &Settings::baseline},
    {"d", "Directory containing CSV files", ".", &Settings::directory},
    {"f", "Output file path for CSV format", "output.csv", &Settings::outputPath},
    {"header", "CSV header to filter on", "Path", &Settings::header},
    {"o", "Output format: console, html, csv", "console", &Settings::format},
}};
// An unsorted table fails to build.
static_assert(std::ranges::is_sorted(kFlags, {}, &FlagDefinition::name));

// Null for a name not in the table.
const FlagDefinition* findFlag(std::string_view name) {
  auto found = std::ranges::find(kFlags, name, &FlagDefinition::name);
  return found == kFlags.end() ? nullptr : &*found;
}

Settings defaultSettings() {
  Settings settings;
  for (const FlagDefinition& flag : kFlags) {
    settings.*flag.setting = flag.defaultValue;
  }
  return settings;
}

// A lone "-", an empty argument or a word without a leading dash ends the flags.
bool endsParsing(std::string_view argument) {
  return argument.size() < 2 || argument[0] != '-';
}

// The argument without its one or two leading dashes.
std::string_view flagText(std::string_view argument) {
  // Only reached when endsParsing is false, so the argument starts with a dash and has at least
  // two bytes.
  argument.remove_prefix(1);
  if (argument.starts_with('-')) {
    argument.remove_prefix(1);
  }
  return argument;
}

struct NamedEscape {
  char byte;
  std::string_view text;
};

constexpr std::array<NamedEscape, 9> kNamedEscapes{{
    {'"', "\\\""},
    {'\\', "\\\\"},
    {'\a', "\\a"},
    {'\b', "\\b"},
    {'\f', "\\f"},
    {'\n', "\\n"},
    {'\r', "\\r"},
    {'\t', "\\t"},
    {'\v', "\\v"},
}};

FlagFailure failure(std::string_view prefix, std::string_view detail) {
  return FlagFailure{std::string(prefix) + std::string(detail)};
}

}  // namespace

FlagOutcome parseFlags(std::span<const std::string_view> arguments) {
  Settings settings = defaultSettings();
  for (std::size_t next = 0; next < arguments.size();) {
    std::string_view argument = arguments[next];
    if (endsParsing(argument)) {
      break;
    }
    ++next;
    if (argument == "--") {
      break;
    }
    std::string_view text = flagText(argument);
    // "---d" and "-=x" are rejected here.
    if (text.empty() || text[0] == '-' || text[0] == '=') {
      return failure("bad flag syntax: ", argument);
    }
    // The search starts at 1 because text[0] is not '='. Example: "-d=/tmp" gives name "d", value
    // "/tmp"; "-d=" gives an empty value.
    std::size_t equals = text.find('=', 1);
    std::string_view name = text.substr(0, equals);
    const FlagDefinition* flag = findFlag(name);
    if (flag == nullptr) {
      // help and h are not in the table, so they are checked only after the lookup fails;
      // "-help=x" is help as well.
      if (name == "help" || name == "h") {
        return HelpRequest{};
      }
      return failure("flag provided but not defined: -", name);
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = text.substr(equals + 1);
    } else if (next < arguments.size()) {
      value = arguments[next++];
    } else {
      return failure("flag needs an argument: -", name);
    }
    // A later occurrence overwrites this value.
    settings.*flag->setting = value;
  }
  return settings;
}

std::string usageText(std::string_view invocationName) {
  std::string text = "Usage of " + std::string(invocationName) + ":\n";
  for (const FlagDefinition& flag : kFlags) {
    // Example: "  -d string\n    \tDirectory containing CSV files (default \".\")\n".
    text += "  -" + std::string(flag.name) + " string\n    \t" + std::string(flag.usage);
    // The baseline's default is empty, so it gets no default note.
    if (!flag.defaultValue.empty()) {
      text += " (default " + quoteText(flag.defaultValue) + ")";
    }
    text += '\n';
  }
  return text;
}

std::string quoteText(std::string_view text) {
  static constexpr std::string_view kHexDigits = "0123456789abcdef";
  std::string quoted = "\"";
  for (char c : text) {
    // Named escapes come first; other control bytes and 0x7f become \x and two lowercase hex
    // digits (0x01 gives \x01); bytes from 0x80 up are copied unchanged.
    auto named = std::ranges::find(kNamedEscapes, c, &NamedEscape::byte);
    auto byte = static_cast<unsigned char>(c);
    if (named != kNamedEscapes.end()) {
      quoted += named->text;
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted += "\\x";
      quoted += kHexDigits[byte >> 4];
      quoted += kHexDigits[byte & 0xf];
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace csvshare
