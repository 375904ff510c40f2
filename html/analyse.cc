/*
 * Checks a parsed template and decides how each {{...}} insertion must be escaped. Analyser walks
 * the node tree in order and passes one Context from node to node. Text nodes are decoded and fed
 * to a Machine code point by code point. Insertions get an escaper chain for the context they
 * stand in, and section bodies must end in the context they start in. Alongside, a utf-8 charset
 * declaration must appear in literal text before any insertion or section and within the first
 * 1024 bytes. describeChain turns a chain into a comma-separated list of escaper names.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "html/concat.h"
#include "html/context.h"
#include "html/machine.h"
#include "html/summary.h"
#include "html/template.h"
#include "text/utf8.h"

namespace csvshare::html {
namespace {

// The browser looks for the encoding declaration in the first 1024 bytes.
constexpr std::size_t kCharsetWindow = 1024;

// Where a node stands: at the top, in a {{#rows}} or {{#every}} body (kRow), or in a {{^rows}}
// body. Cells are accepted only in kRow.
enum class Scope { kTop, kRow, kNoRows };

class Analyser {
 public:
  explicit Analyser(Template& tmpl) : tmpl_(tmpl) {}

  // The charset is checked before the final context, so a template lacking both reports the
  // charset. Only on success is analysed set and the insertions handed over.
  Result<std::vector<Insertion>> run() {
    auto end = analyseNodes(tmpl_.nodes, Context{}, Scope::kTop);
    if (!end) {
      return std::unexpected(end.error());
    }
    if (!charsetDeclared_) {
      return charsetMissing(TextPosition{});
    }
    if (end->html != HtmlState::kText) {
      return error(tmpl_.end, "the template ends inside " + describeContext(*end));
    }
    tmpl_.analysed = true;
    return std::move(insertions_);
  }

 private:
  Result<Context> analyseNodes(std::vector<Node>& nodes, Context context, Scope scope) {
    // The first failing node ends the walk; each node starts in the context the previous one left.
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
    // Invalid UTF-8 is reported at the first byte past the valid prefix, before any character is
    // fed.
    if (const std::size_t valid = validUtf8Prefix(text); valid < text.size()) {
      return error(positionIn(node, valid), "the template is not valid UTF-8");
    }
    // A new Machine runs for each text node, starting from the incoming context and the charset
    // flag so far.
    Machine machine(std::move(context), charsetDeclared_);
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t start = i;
      const DecodedCharacter decoded = decodeUtf8(text.substr(i));
      char32_t c = decoded.codePoint;
      i += decoded.length;
      if (c == 0) {
        return error(positionIn(node, start), "the template holds a NUL byte");
      }
      // The browser turns CR LF and CR into LF before tokenizing.
      if (c == '\r' && i < text.size() && text[i] == '\n') {
        continue;
      }
      if (c == '\r') {
        c = '\n';
      }
      if (auto fed = machine.feed(c); !fed) {
        return error(positionIn(node, start), fed.error().message);
      }
      noteSlash(machine.context().js, node, start);
      if (!charsetDeclared_ && machine.sawCharsetUtf8()) {
        // Once an insertion or section has come before, literal offsets no longer fix output
        // offsets, so any declaration is refused. Otherwise i is the offset just past the current
        // character. With 1000 bytes in earlier nodes, a declaration seen at i = 30 gives 1030 >
        // 1024 and is refused.
        if (!outputFixed_ || bytesBefore_ + i > kCharsetWindow) {
          return charsetMissing(positionIn(node, start));
        }
        charsetDeclared_ = true;
      }
    }
    // Only literal text is counted; the total matters only while outputFixed_ holds.
    bytesBefore_ += text.size();
    return machine.context();
  }

  Result<Context> analyseInsert(Node& node, Context context, Scope scope) {
    if (auto bad = checkData(node, scope)) {
      return std::unexpected(*bad);
    }
    noteOutputMoves();
    // The share and the figures are numbers csvshare writes itself.
    Choice choice = chooseChain(context, node.cell == 0 || node.summary != Summary::kNone);
    // Without a chain, the choice carries the refusal text that explains the context.
    if (!choice.chain) {
      return error(node.position,
                   concat({"cannot insert {{", node.text, "}} in ", choice.refusal}));
    }
    node.chain = *choice.chain;
    // Each insertion is listed with its context description and chain; analyseBody may drop those
    // of a trial second run.
    insertions_.push_back(Insertion{node.position, describeContext(context), node.chain});
    return afterInsertion(std::move(context));
  }

  Result<Context> analyseSection(Node& node, Context context, Scope scope) {
    if (node.kind == NodeKind::kEvery) {
      // Accepted only where scope is kRow, that is inside {{#rows}} or another {{#every}}.
      if (scope != Scope::kRow) {
        return error(node.position,
                     "{{#every N}} stands inside a loop: {{#rows}}...{{#every N}}...{{/every}}"
                     "...{{/rows}}");
      }
      // It runs between rows, zero or more times, as a loop's body does.
      return analyseBody(node, std::move(context), Scope::kRow, "{{#every N}}");
    }
    const std::string_view sigil = node.kind == NodeKind::kRows ? "#" : "^";
    // The only list is rows, so any other section name is refused before nesting is checked.
    if (node.text != "rows") {
      return error(node.position,
                   concat({"{{", sigil, node.text, "}}: the template has no list named ", node.text,
                           "; its data is the list rows"}));
    }
    // Rows sections do not nest; kRow and kNoRows scopes both refuse them.
    if (scope != Scope::kTop) {
      return error(
          node.position,
          concat({"{{", sigil, "rows}} cannot stand inside another {{#rows}} or {{^rows}}"}));
    }
    return analyseBody(node, std::move(context),
                       node.kind == NodeKind::kRows ? Scope::kRow : Scope::kNoRows,
                       concat({"{{", sigil, "rows}}"}));
  }

  // A section's body must end in the context it starts in, as it runs any
  // number of times, or once.
  Result<Context> analyseBody(Node& node, Context context, Scope inner, std::string_view name) {
    // A section's output may appear any number of times, so output offsets stop being fixed here,
    // even for an empty body.
    noteOutputMoves();
    const std::size_t first = insertions_.size();
    auto end = analyseNodes(node.body, context, inner);
    if (!end) {
      return end;
    }
    if (*end != context && sameButTree(context, *end)) {
      // Only the tree moved: the tags of the body imply elements (tbody, the
      // body itself) on its first run. {{^rows}} runs only when no value is
      // written anywhere; the later runs of {{#rows}} start where the first
      // ended, which is right when they end there too with the same chains.
      if (node.kind == NodeKind::kNoRows) {
        return context;
      }
      // Keeps the first run's chains, then analyses the body once more from where that run ended,
      // as the later runs start.
      const std::vector<Insertion> once(insertions_.begin() + static_cast<std::ptrdiff_t>(first),
                                        insertions_.end());
      Context second = *end;
      auto again = analyseNodes(node.body, second, inner);
      if (!again) {
        return again;
      }
      const auto later = insertions_.begin() + static_cast<std::ptrdiff_t>(first + once.size());
      // Called with both ranges, std::equal also requires both runs to yield the same number of
      // insertions.
      const bool sameChains =
          std::equal(once.begin(), once.end(), later, insertions_.end(),
                     [](const Insertion& a, const Insertion& b) { return a.chain == b.chain; });
      // The second run's insertions are dropped, so each insertion node is listed once.
      insertions_.resize(first + once.size());
      if (*again == second && sameChains) {
        return second;
      }
      // Otherwise the check below compares the second run's start with its end.
      context = std::move(second);
      end = std::move(again);
    }
    // For example, a body starting in plain text and ending inside a tag is refused with both
    // contexts described.
    if (*end != context) {
      return error(node.position, concat({"the body of ", name,
                                          " must end in the context it starts in: it starts in ",
                                          describeContext(context), " and ends in ",
                                          describeContext(*end), loopHint(context)}));
    }
    return context;
  }

  static bool sameButTree(const Context& start, Context end) {
    // Copying the start's tree into end makes the comparison ignore the tree alone.
    end.tree = start.tree;
    return end == start;
  }

  static std::string_view loopHint(const Context& start) {
    if (start.leadingNewline) {
      return " (write a line feed right after the start tag, which the browser drops, and the "
             "body starts in plain text)";
    }
    return "";
  }

  std::optional<Error> checkData(Node& node, Scope scope) const {
    const std::string& name = node.text;
    const bool number = name.find_first_not_of("0123456789") == std::string::npos;
    std::string problem;
    // Summary names are checked first and need no scope; they set node.summary and leave cell
    // unset.
    if (const std::optional<Summary> summary = summaryNamed(name)) {
      node.summary = *summary;
      return std::nullopt;
    }
    if (name == "rows") {
      problem = "{{rows}} is a list: loop over it with {{#rows}}...{{/rows}}";
    } else if (!number) {
      problem = concat({"{{", name, "}}: the template has no data named ", name,
                        "; its data is the list rows and the figures ", summaryNames()});
    } else if (scope != Scope::kRow) {
      problem = concat(
          {"{{", name, "}} is a cell of a row: it can only stand inside {{#rows}}...{{/rows}}"});
    } else if (name != "0" && name != "1") {
      problem = concat({"{{", name, "}}: a row has only the cells 0 (share) and 1 (value)"});
    } else {
      node.cell = name == "0" ? 0 : 1;
      return std::nullopt;
    }
    // error() builds the positioned message; its Error is taken out of the unexpected wrapper.
    return error(node.position, problem).error();
  }

  // Keeps where the last JS "/" stood, for the message of the insertions that
  // its undecided reading refuses.
  void noteSlash(JsContext& js, const Node& node, std::size_t offset) {
    // While a "/" is undecided, its position is kept. When the JS state later turns unknown with
    // unknownFrom's line still 0, that slash's position is written into the context.
    if (js.state == JsState::kSlashExpr || js.state == JsState::kSlashAfter) {
      slashNode_ = &node;
      slashOffset_ = offset;
    } else if (js.state == JsState::kUnknown && js.unknownFrom.line == 0 && slashNode_ != nullptr) {
      js.unknownFrom = positionIn(*slashNode_, slashOffset_);
    }
  }

  // From here on the output offset of later literal text is not fixed.
  void noteOutputMoves() { outputFixed_ = false; }

  std::unexpected<Error> charsetMissing(TextPosition at) const {
    return error(
        at, concat({"the page must declare <meta charset=\"utf-8\"> within its first ",
                    std::to_string(kCharsetWindow), " bytes, before any {{...}} but comments"}));
  }

  // TextPositions are counted only for messages: a template is read once.
  static TextPosition positionIn(const Node& node, std::size_t offset) {
    // Turns a byte offset in the node's text into a line and column counted from the node's own
    // position.
    return positionAt(node.text, offset, node.position);
  }

  std::unexpected<Error> error(TextPosition at, std::string_view message) const {
    // Every message starts with the template name, line and column, as in "name:3:7: ...".
    return fail(ErrorKind::Template, concat({tmpl_.name, ":", std::to_string(at.line), ":",
                                             std::to_string(at.column), ": ", message}));
  }

  Template& tmpl_;
  std::vector<Insertion> insertions_;
  // Passed to each new Machine, and set once a declaration is accepted.
  bool charsetDeclared_ = false;
  // True until the first insertion or section is analysed.
  bool outputFixed_ = true;
  const Node* slashNode_ = nullptr;
  std::size_t slashOffset_ = 0;
  // Bytes of the text nodes analysed so far, CRs included.
  std::size_t bytesBefore_ = 0;
};

}  // namespace

Result<std::vector<Insertion>> analyseTemplate(Template& tmpl) {
  // Cleared first, so a failed analysis leaves the template marked unanalysed.
  tmpl.analysed = false;
  return Analyser(tmpl).run();
}

namespace {

struct EscaperName {
  Escaper escaper;
  std::string_view name;
};

// Indexed by the escaper.
constexpr std::array<EscaperName, 9> kEscaperNames = {{
    {Escaper::kHtml, "html"},
    {Escaper::kJsString, "js-string"},
    {Escaper::kJsLiteral, "js-literal"},
    {Escaper::kCssString, "css-string"},
    {Escaper::kUrlFilter, "url-filter"},
    {Escaper::kUrlComponent, "url-component"},
    {Escaper::kJsonString, "json-string"},
    {Escaper::kJsonLiteral, "json-literal"},
    {Escaper::kCssNumber, "css-number"},
}};

// Checked at compile time. Each entry's escaper must equal its index, so a lookup by enum value
// lands on its own name, and the last entry must be kCssNumber.
constexpr bool namesFollowTheEscapers() {
  for (std::size_t i = 0; i < kEscaperNames.size(); ++i) {
    if (static_cast<std::size_t>(kEscaperNames[i].escaper) != i) {
      return false;
    }
  }
  return kEscaperNames.back().escaper == Escaper::kCssNumber;  // the last one
}
static_assert(namesFollowTheEscapers(), "kEscaperNames must list every Escaper in its order");

}  // namespace

std::string describeChain(const Chain& chain) {
  // A chain with leadingNewline and steps kJsString, kHtml reads "lf,js-string,html"; with
  // neither, the result is empty.
  std::string out = chain.leadingNewline ? "lf" : "";
  for (Escaper step : chain.steps) {
    if (!out.empty()) {
      out += ',';
    }
    out += kEscaperNames[static_cast<std::size_t>(step)].name;
  }
  return out;
}

}  // namespace csvshare::html
