#include "html/escape.h"
#include "html/template.h"
#include "html/utf8.h"

namespace csvshare::html {
namespace {

void applyEscaper(Escaper step, std::string_view value, std::string& out) {
  switch (step) {
    case Escaper::kHtml:
      appendHtmlEscaped(value, out);
      return;
    case Escaper::kJsString:
      appendJsStringEscaped(value, out);
      return;
    case Escaper::kJsLiteral:
      appendJsStringLiteral(value, out);
      return;
    case Escaper::kCssString:
      appendCssStringEscaped(value, out);
      return;
    case Escaper::kUrlFilter:
      appendFilteredUrl(value, out);
      return;
    case Escaper::kUrlComponent:
      appendUrlComponentEncoded(value, out);
      return;
  }
}

class Renderer {
 public:
  Renderer(const ResultTable& table, Sink& sink) : table_(table), sink_(sink) {
    buffer_.reserve(kRenderBufferSize);
  }

  Result<void> render(const std::vector<Node>& nodes) {
    if (auto rendered = renderNodes(nodes, nullptr); !rendered) {
      return rendered;
    }
    return flush();
  }

 private:
  Result<void> renderNodes(const std::vector<Node>& nodes, const ResultRow* row) {
    for (const Node& node : nodes) {
      Result<void> done = renderNode(node, row);
      if (!done) {
        return done;
      }
    }
    return {};
  }

  Result<void> renderNode(const Node& node, const ResultRow* row) {
    switch (node.kind) {
      case NodeKind::kText:
        buffer_.append(node.text);
        return flushWhenFull();
      case NodeKind::kInsert:
        appendValue((*row)[node.cell], node.chain);
        return flushWhenFull();
      case NodeKind::kRows:
        for (const ResultRow& each : table_) {
          if (auto done = renderNodes(node.body, &each); !done) {
            return done;
          }
        }
        return {};
      case NodeKind::kNoRows:
        return table_.empty() ? renderNodes(node.body, nullptr) : Result<void>{};
    }
    return {};
  }

  void appendValue(std::string_view value, const Chain& chain) {
    if (chain.leadingNewline) {
      buffer_ += '\n';
    }
    if (!isValidUtf8(value)) {
      sanitised_.clear();
      appendSanitisedUtf8(value, sanitised_);
      value = sanitised_;
    }
    // Every step but the last writes into a scratch string; the two scratch
    // strings take turns so that a step never reads what it writes.
    std::string* scratch[2] = {&first_, &second_};
    for (std::size_t i = 0; i + 1 < chain.steps.size(); ++i) {
      std::string& out = *scratch[i % 2];
      out.clear();
      applyEscaper(chain.steps[i], value, out);
      value = out;
    }
    applyEscaper(chain.steps.back(), value, buffer_);
  }

  Result<void> flushWhenFull() {
    return buffer_.size() >= kRenderBufferSize ? flush() : Result<void>{};
  }

  Result<void> flush() {
    if (buffer_.empty()) {
      return {};
    }
    auto written = sink_.write(buffer_);
    buffer_.clear();
    return written;
  }

  const ResultTable& table_;
  Sink& sink_;
  std::string buffer_;
  std::string sanitised_;
  std::string first_;
  std::string second_;
};

}  // namespace

Result<void> renderTemplate(const Template& tmpl, const ResultTable& table, Sink& sink) {
  if (!tmpl.analysed) {
    return fail(ErrorKind::Template, tmpl.name + ": the template was not analysed");
  }
  return Renderer(table, sink).render(tmpl.nodes);
}

}  // namespace csvshare::html
