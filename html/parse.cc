/*
 * Turns template text into a tree of Nodes, or into the first format error, written as
 * "name:line:column: message". Parser::parse drives a recursive parseNodes over one Cursor, so the
 * cursor's position is shared state that each call moves forward. Text before each "{{" becomes a
 * text node, and readTag reads each tag into a Tag. A "{{#...}}" or "{{^...}}" tag opens a section
 * whose body is read by a nested parseNodes call, which returns at the matching "{{/name}}", so
 * sections nest like brackets. Comments are dropped, and the Template keeps the position reached
 * at the end of the text.
 */
#include <charconv>
#include <optional>
#include <string>

#include "html/concat.h"
#include "html/template.h"

namespace csvshare::html {
namespace {

// Walks the text keeping the position of the byte it stands at.
class Cursor {
 public:
  // The counter is built over the same text, and its offset indexes text_, so rest() and atEnd()
  // agree with position().
  explicit Cursor(std::string_view text) : text_(text), counter_(text) {}

  bool atEnd() const { return counter_.offset() >= text_.size(); }
  TextPosition position() const { return counter_.position(); }
  std::string_view rest() const { return text_.substr(counter_.offset()); }

  // Moves by bytes, not characters, so callers pass byte counts such as find() results.
  void advance(std::size_t bytes) { counter_.advanceTo(counter_.offset() + bytes); }

 private:
  std::string_view text_;
  PositionCounter counter_;
};

bool isNameByte(char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == '-' || byte == '.';
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view sigilOf(const Node& section) {
  return section.kind == NodeKind::kNoRows ? "^" : "#";
}

// One parsed "{{...}}". A range and every are only kept for '#' tags: "{{#every 3}}" gives the
// name "every" with every 3.
struct Tag {
  char sigil = 0;  // '#', '^', '/', '!' or 0 for an insertion
  std::string name;
  RowRange range;         // '#': "first N" or "after N" after the name
  std::size_t every = 0;  // "#every N"
};

bool isDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Nine digits at most: more rows than that is no page.
std::optional<std::size_t> readCount(std::string_view text) {
  // Example: "500" and "0500" give 500, while "1234567890", "5x" and "" give nullopt. The
  // nine-digit cap keeps every accepted count well within size_t.
  std::size_t count = 0;
  if (!isDigits(text) || text.size() > 9 ||
      std::from_chars(text.data(), text.data() + text.size(), count).ec != std::errc()) {
    return std::nullopt;
  }
  return count;
}

// "first 500" or "after 500"; nullopt for anything else.
std::optional<RowRange> readRowRange(std::string_view text) {
  // Splits at the first blank: "first 500" sets a limit of 500, and "after 500" sets a skip of
  // 500. A lone "first" has no blank and is rejected.
  const std::size_t blank = text.find_first_of(" \t");
  if (blank == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view word = text.substr(0, blank);
  const std::optional<std::size_t> n = readCount(trimBlanks(text.substr(blank)));
  if (!n || (word != "first" && word != "after")) {
    return std::nullopt;
  }
  // Only one field of the RowRange is set; the other keeps its default.
  return word == "first" ? RowRange{.limit = *n} : RowRange{.skip = *n};
}

class Parser {
 public:
  Parser(std::string_view name, std::string_view text) : name_(name), cursor_(text) {}

  // The outermost parseNodes call has no open section, so it reads to the end of the text; end is
  // the cursor's position there.
  Result<Template> parse() {
    Template tmpl;
    tmpl.name = std::string(name_);
    auto nodes = parseNodes(nullptr);
    if (!nodes) {
      return std::unexpected(nodes.error());
    }
    tmpl.nodes = std::move(*nodes);
    tmpl.end = cursor_.position();
    return tmpl;
  }

 private:
  // Nodes up to the end of the text, or up to the {{/name}} closing `open`.
  Result<std::vector<Node>> parseNodes(const Node* open) {
    std::vector<Node> nodes;
    while (!cursor_.atEnd()) {
      // With no "{{" left, find gives npos and appendText takes all the rest. Example: "ab{{x}}"
      // gives a text node "ab", then an insertion named x.
      const std::size_t brace = cursor_.rest().find("{{");
      if (brace != 0) {
        appendText(nodes, brace);
        continue;
      }
      const TextPosition at = cursor_.position();
      auto tag = readTag(at);
      if (!tag) {
        return std::unexpected(tag.error());
      }
      // A comment makes no node, so the text on either side of it stays as two separate text
      // nodes.
      if (tag->sigil == '!') {
        continue;
      }
      if (tag->sigil == '/') {
        // A closing tag ends this call, and the nodes read so far become the open section's body.
        // At the top level there is nothing to close.
        if (open == nullptr) {
          return error(at, concat({"{{/", tag->name, "}} without an open section"}));
        }
        if (tag->name != open->text) {
          return error(at, concat({"{{/", tag->name, "}} closes {{", sigilOf(*open), open->text,
                                   "}} opened at ", std::to_string(open->position.line), ":",
                                   std::to_string(open->position.column)}));
        }
        return nodes;
      }
      // The node is filled in before its body is read, so the nested call can match its closing
      // tag and name it in errors. It is moved into nodes only after that call returns.
      Node node;
      node.position = at;
      node.text = tag->name;
      node.range = tag->range;
      if (tag->sigil == 0) {
        node.kind = NodeKind::kInsert;
      } else {
        // readTag rejects every and ranges on '^', so only '#' tags reach kEvery or carry a range.
        // "{{#every 3}}" closes with "{{/every}}".
        node.kind = tag->sigil == '^' ? NodeKind::kNoRows
                    : tag->every > 0  ? NodeKind::kEvery
                                      : NodeKind::kRows;
        node.every = tag->every;
        auto body = parseNodes(&node);
        if (!body) {
          return std::unexpected(body.error());
        }
        node.body = std::move(*body);
      }
      nodes.push_back(std::move(node));
    }
    // The text ran out inside a section, so the error points at the opening tag, not at the end.
    if (open != nullptr) {
      return error(open->position, concat({"{{", sigilOf(*open), open->text,
                                           "}} is never closed with {{/", open->text, "}}"}));
    }
    return nodes;
  }

  void appendText(std::vector<Node>& nodes, std::size_t length) {
    const std::string_view rest = cursor_.rest();
    // npos, meaning no further "{{", takes the rest of the text.
    const std::size_t take = length == std::string_view::npos ? rest.size() : length;
    Node node;
    node.position = cursor_.position();
    node.text = std::string(rest.substr(0, take));
    cursor_.advance(take);
    nodes.push_back(std::move(node));
  }

  Result<Tag> readTag(TextPosition at) {
    const std::string_view rest = cursor_.rest();
    const bool comment = rest.starts_with("{{!");
    // The search starts at offset 2, so "}}" can't overlap the opening braces: "{{}}" finds it at
    // 2 and leaves an empty inner text.
    const std::size_t close = rest.find("}}", 2);
    if (close == std::string_view::npos) {
      return error(at,
                   comment ? "{{! comment is never closed with }}" : "{{ is never closed with }}");
    }
    std::string_view inner = rest.substr(2, close - 2);
    // The cursor moves past "}}" before the tag is checked; an error ends the parse, so the cursor
    // is not read again.
    cursor_.advance(close + 2);
    Tag tag;
    // A comment's content is never checked, and it ends at its first "}}".
    if (comment) {
      tag.sigil = '!';
      return tag;
    }
    inner = trimBlanks(inner);
    // Blanks may stand between the sigil and the name, so "{{# rows }}" reads as the section
    // "rows".
    if (!inner.empty() && (inner[0] == '#' || inner[0] == '^' || inner[0] == '/')) {
      tag.sigil = inner[0];
      inner = trimBlanks(inner.substr(1));
    }
    if (inner.empty()) {
      return error(at, "empty tag {{}}: write a name, such as {{1}}");
    }
    const std::size_t blank = inner.find_first_of(" \t");
    // A '#' or '^' tag whose first word is "every" must be "{{#every N}}" with N at least 1.
    // "{{#every}}" has no blank and fails, as does any '^' form.
    if ((tag.sigil == '#' || tag.sigil == '^') && inner.substr(0, blank) == "every") {
      const std::optional<std::size_t> every = blank == std::string_view::npos
                                                   ? std::nullopt
                                                   : readCount(trimBlanks(inner.substr(blank)));
      if (!every || *every == 0 || tag.sigil == '^') {
        return error(at, concat({"{{", rest.substr(2, close - 2),
                                 "}}: a part after every Nth row is written {{#every N}}, N from 1 "
                                 "to nine digits"}));
      }
      tag.every = *every;
      inner = inner.substr(0, blank);
    } else if ((tag.sigil == '#' || tag.sigil == '^') && blank != std::string_view::npos) {
      const std::optional<RowRange> range = readRowRange(trimBlanks(inner.substr(blank)));
      if (!range || tag.sigil == '^') {
        return error(at, concat({"{{", rest.substr(2, close - 2),
                                 "}}: a part of the rows is written {{#rows first N}} or "
                                 "{{#rows after N}}, N of at most nine digits"}));
      }
      tag.range = *range;
      inner = inner.substr(0, blank);
    }
    // The error repeats the tag's raw inner text, blanks included, not the trimmed name.
    for (char byte : inner) {
      if (!isNameByte(byte)) {
        // "{{{#rows}}": a "{" of the page's own right before a tag.
        const std::string_view hint =
            rest.starts_with("{{{")
                ? " (to write \"{\" right before a tag, put a blank between: { {{)"
                : "";
        return error(at,
                     concat({"{{", rest.substr(2, close - 2),
                             "}} is not a tag: a name has only letters, digits and _ - .", hint}));
      }
    }
    tag.name = std::string(inner);
    return tag;
  }

  // name is the template name the parser was given, so each message locates the tag within that
  // template.
  std::unexpected<Error> error(TextPosition at, std::string_view message) const {
    return fail(ErrorKind::Format, concat({name_, ":", std::to_string(at.line), ":",
                                           std::to_string(at.column), ": ", message}));
  }

  std::string_view name_;
  Cursor cursor_;
};

}  // namespace

Result<Template> parseTemplate(std::string_view name, std::string_view text) {
  return Parser(name, text).parse();
}

}  // namespace csvshare::html
