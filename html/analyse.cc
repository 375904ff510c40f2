
#include "html/concat.h"
#include "html/context.h"
#include "html/template.h"
#include "html/utf8.h"

namespace csvshare::html {
namespace {

// The browser looks for the encoding declaration in the first 1024 bytes.
constexpr std::size_t kCharsetWindow = 1024;

enum class Scope { kTop, kRow, kNoRows };

// Decodes well-formed UTF-8 at `text[i]`, advancing i.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  i += length;
  return c;
}

// Moves `at` over one code point of literal text the way the parser counts.
void advancePosition(Position& at, char32_t c, bool crBeforeLf) {
  if ((c == '\n' || c == '\r') && !crBeforeLf) {
    ++at.line;
    at.column = 1;
  } else if (!crBeforeLf) {
    ++at.column;
  }
}

class Analyser {
 public:
  explicit Analyser(Template& tmpl) : tmpl_(tmpl) {}

  Result<std::vector<Insertion>> run() {
    auto end = analyseNodes(tmpl_.nodes, Context{}, Scope::kTop);
    if (!end) {
      return std::unexpected(end.error());
    }
    if (!charsetDeclared_) {
      return charsetMissing(Position{});
    }
    if (end->html != HtmlState::kText) {
      return error(tmpl_.end, "the template ends inside " + describeContext(*end));
    }
    tmpl_.analysed = true;
    return std::move(insertions_);
  }

 private:
  Result<Context> analyseNodes(std::vector<Node>& nodes, Context context, Scope scope) {
    for (Node& node : nodes) {
      Result<Context> next = node.kind == NodeKind::kText ? analyseText(node, context)
                             : node.kind == NodeKind::kInsert
                                 ? analyseInsert(node, context, scope)
                                 : analyseSection(node, context, scope);
      if (!next) {
        return next;
      }
      context = std::move(*next);
    }
    return context;
  }

  Result<Context> analyseText(const Node& node, Context context) {
    const std::string_view text = node.text;
    if (!isValidUtf8(text)) {
      return error(positionOfInvalidByte(node), "the template is not valid UTF-8");
    }
    Machine machine(std::move(context), charsetDeclared_);
    Position at = node.position;
    std::size_t i = 0;
    while (i < text.size()) {
      char32_t c = nextCodePoint(text, i);
      const bool crBeforeLf = c == '\r' && i < text.size() && text[i] == '\n';
      if (c == 0) {
        return error(at, "the template holds a NUL byte");
      }
      // The browser turns CR LF and CR into LF before tokenizing.
      if (crBeforeLf) {
        advancePosition(at, c, true);
        continue;
      }
      if (c == '\r') {
        c = '\n';
      }
      if (auto refused = machine.feed(c)) {
        return error(at, *refused);
      }
      if (!charsetDeclared_ && machine.sawCharsetUtf8()) {
        if (!outputFixed_ || bytesBefore_ + i > kCharsetWindow) {
          return charsetMissing(at);
        }
        charsetDeclared_ = true;
      }
      advancePosition(at, c, false);
    }
    bytesBefore_ += text.size();
    return machine.context();
  }

  Result<Context> analyseInsert(Node& node, Context context, Scope scope) {
    if (auto bad = checkCell(node, scope)) {
      return std::unexpected(*bad);
    }
    noteOutputMoves();
    Choice choice = chooseChain(context);
    if (!choice.chain) {
      return error(node.position,
                   concat({"cannot insert {{", node.text, "}} in ", choice.refusal}));
    }
    node.chain = *choice.chain;
    insertions_.push_back(Insertion{node.position, describeContext(context), node.chain});
    return afterInsertion(std::move(context));
  }

  Result<Context> analyseSection(Node& node, Context context, Scope scope) {
    const std::string_view sigil = node.kind == NodeKind::kRows ? "#" : "^";
    if (node.text != "rows") {
      return error(node.position,
                   concat({"{{", sigil, node.text, "}}: the template has no list named ", node.text,
                           "; its data is the list rows"}));
    }
    if (scope != Scope::kTop) {
      return error(
          node.position,
          concat({"{{", sigil, "rows}} cannot stand inside another {{#rows}} or {{^rows}}"}));
    }
    noteOutputMoves();
    auto end = analyseNodes(node.body, context,
                            node.kind == NodeKind::kRows ? Scope::kRow : Scope::kNoRows);
    if (!end) {
      return end;
    }
    if (*end != context) {
      return error(node.position,
                   concat({"the body of {{", sigil,
                           "rows}} must end in the context it starts in: it starts in ",
                           describeContext(context), " and ends in ", describeContext(*end)}));
    }
    return context;
  }

  std::optional<Error> checkCell(Node& node, Scope scope) const {
    const std::string& name = node.text;
    const bool number = name.find_first_not_of("0123456789") == std::string::npos;
    std::string problem;
    if (name == "rows") {
      problem = "{{rows}} is a list: loop over it with {{#rows}}...{{/rows}}";
    } else if (!number) {
      problem = concat(
          {"{{", name, "}}: the template has no data named ", name, "; its data is the list rows"});
    } else if (scope != Scope::kRow) {
      problem = concat(
          {"{{", name, "}} is a cell of a row: it can only stand inside {{#rows}}...{{/rows}}"});
    } else if (name != "0" && name != "1") {
      problem = concat({"{{", name, "}}: a row has only the cells 0 (share) and 1 (value)"});
    } else {
      node.cell = name == "0" ? 0 : 1;
      return std::nullopt;
    }
    return error(node.position, problem).error();
  }

  // From here on the output offset of later literal text is not fixed.
  void noteOutputMoves() { outputFixed_ = false; }

  std::unexpected<Error> charsetMissing(Position at) const {
    return error(
        at, concat({"the page must declare <meta charset=\"utf-8\"> within its first ",
                    std::to_string(kCharsetWindow), " bytes, before any {{...}} but comments"}));
  }

  Position positionOfInvalidByte(const Node& node) const {
    Position at = node.position;
    const std::string_view text = node.text;
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t length = validSequenceLength(text.substr(i));
      if (length == 0) {
        return at;
      }
      std::size_t j = i;
      const char32_t c = nextCodePoint(text, j);
      advancePosition(at, c, c == '\r' && j < text.size() && text[j] == '\n');
      i = j;
    }
    return at;
  }

  std::unexpected<Error> error(Position at, std::string_view message) const {
    return fail(ErrorKind::Template, concat({tmpl_.name, ":", std::to_string(at.line), ":",
                                             std::to_string(at.column), ": ", message}));
  }

  Template& tmpl_;
  std::vector<Insertion> insertions_;
  bool charsetDeclared_ = false;
  bool outputFixed_ = true;
  std::size_t bytesBefore_ = 0;
};

}  // namespace

Result<std::vector<Insertion>> analyseTemplate(Template& tmpl) {
  tmpl.analysed = false;
  return Analyser(tmpl).run();
}

std::string describeChain(const Chain& chain) {
  std::string out = chain.leadingNewline ? "lf" : "";
  for (Escaper step : chain.steps) {
    static constexpr const char* kNames[] = {"html",       "js-string",  "js-literal",
                                             "css-string", "url-filter", "url-component"};
    if (!out.empty()) {
      out += ',';
    }
    out += kNames[static_cast<int>(step)];
  }
  return out;
}

}  // namespace csvshare::html
