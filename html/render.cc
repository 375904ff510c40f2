/*
 * Writes an analysed Template's nodes to a ByteSink for a span of rows, through a BufferedWriter
 * that is flushed once every node has rendered. Renderer walks the node tree recursively: text is
 * copied, rows sections loop over a sub-span chosen by rowsIn, and insertions take a cell of the
 * current row or a table-wide figure and pass it through the node's escaper chain. The current row
 * is passed down as a pointer. The loop's row number, the lazily built figures and the scratch
 * strings are shared members.
 */
#include <algorithm>
#include <optional>

#include "html/escape.h"
#include "html/summary.h"
#include "html/template.h"
#include "text/buffered_writer.h"
#include "text/fetch_ahead.h"
#include "text/utf8.h"

namespace csvshare::html {
namespace {

// Appends to out and never clears it, so escaped() clears each scratch string before a step.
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
    case Escaper::kJsonString:
      appendJsonStringEscaped(value, out);
      return;
    case Escaper::kJsonLiteral:
      appendJsonStringLiteral(value, out);
      return;
    case Escaper::kCssNumber:
      appendCssNumber(value, out);
      return;
  }
}

class Renderer {
 public:
  Renderer(Rows rows, ByteSink& sink) : rows_(rows), out_(sink, kRenderBufferSize) {}

  // An error returns at once, without flushing what is buffered.
  Result<void> render(const std::vector<Node>& nodes) {
    if (auto rendered = renderNodes(nodes, nullptr); !rendered) {
      return rendered;
    }
    return out_.flush();
  }

 private:
  Result<void> renderNodes(const std::vector<Node>& nodes, const Row* row) {
    for (const Node& node : nodes) {
      Result<void> done = renderNode(node, row);
      if (!done) {
        return done;
      }
    }
    return {};
  }

  Result<void> renderNode(const Node& node, const Row* row) {
    switch (node.kind) {
      case NodeKind::kText:
        return out_.write(node.text);
      case NodeKind::kInsert:
        // A cell insertion reads the current row, so it needs a non-null row. Summary figures come
        // from all of rows_.
        return writeValue(node.summary == Summary::kNone ? (*row)[node.cell] : figure(node.summary),
                          node.chain);
      case NodeKind::kRows:
        // Each rows section takes its own sub-span of the whole table, not of any enclosing loop's
        // rows.
        return renderLoop(node, rowsIn(rows_, node.range));
      case NodeKind::kEvery:
        // rowNumber_ counts from 1, so "{{#every 3}}" renders its body on rows 3, 6, 9 and so on.
        return rowNumber_ % node.every == 0 ? renderNodes(node.body, row) : Result<void>{};
      case NodeKind::kNoRows:
        // Tests the whole table, not any range: the body shows only when there are no rows at all,
        // and it gets no row.
        return rows_.empty() ? renderNodes(node.body, nullptr) : Result<void>{};
    }
    return {};
  }

  Result<void> renderLoop(const Node& loop, Rows rows) {
    auto cells = [&](std::size_t i) -> const Row& { return rows[i]; };
    return visitFetchingAhead(rows.size(), cells, [&](std::size_t i) {
      // Numbered within the sub-span: with "after 5", the sixth table row is row number 1.
      rowNumber_ = i + 1;
      return renderNodes(loop.body, &rows[i]);
    });
  }

  // Worked out at the first figure asked for: a page that shows none pays
  // nothing for them.
  std::string_view figure(Summary summary) {
    if (!figures_) {
      figures_.emplace(rows_);
    }
    return figures_->text(summary);
  }

  Result<void> writeValue(std::string_view value, const Chain& chain) {
    if (chain.leadingNewline) {
      if (auto written = out_.put('\n'); !written) {
        return written;
      }
    }
    return out_.write(escaped(value, chain.steps));
  }

  // When any work is done, the returned view points into sanitised_, first_ or second_, so it is
  // only good until the next call; writeValue writes it at once.
  std::string_view escaped(std::string_view value, const std::vector<Escaper>& steps) {
    if (!isValidUtf8(value)) {
      sanitised_.clear();
      appendSanitisedUtf8(value, sanitised_);
      value = sanitised_;
    }
    // Each step writes into a scratch string; the two scratch strings take
    // turns so that a step never reads what it writes.
    std::string* const scratch[] = {&first_, &second_};
    // Example with steps [kJsString, kHtml]: the first step fills first_ from the value, and the
    // second fills second_ from first_.
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::string& out = *scratch[i % 2];
      out.clear();
      applyEscaper(steps[i], value, out);
      value = out;
    }
    return value;
  }

  Rows rows_;
  std::size_t rowNumber_ = 0;  // of the loop's current row, from 1
  std::optional<TableFigures> figures_;
  BufferedWriter out_;
  std::string sanitised_;
  std::string first_;
  std::string second_;
};

}  // namespace

Rows rowsIn(Rows rows, RowRange range) {
  // Both ends are clamped to the row count. With 10 rows, skip 4 and limit 3 give indexes 4 to 6;
  // skip 20 gives an empty span.
  const std::size_t skip = std::min(range.skip, rows.size());
  return rows.subspan(skip, std::min(range.limit, rows.size() - skip));
}

Result<void> renderTemplate(const Template& tmpl, Rows rows, ByteSink& sink) {
  // A template that was not analysed is refused before anything reaches the sink.
  if (!tmpl.analysed) {
    return fail(ErrorKind::Template, tmpl.name + ": the template was not analysed");
  }
  return Renderer(rows, sink).render(tmpl.nodes);
}

}  // namespace csvshare::html
