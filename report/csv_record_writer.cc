#include "report/csv_record_writer.h"

#include <cstddef>
#include <span>

#include "compare/byte_scan.h"
#include "text/buffered_writer.h"
#include "text/fetch_ahead.h"
#include "text/white_space.h"

namespace csvshare {

namespace {

// Large enough that a report of millions of rows costs few write calls.
constexpr std::size_t kWriteBufferBytes = std::size_t{64} << 10;

// Bytes that make a field need quotes.
constexpr ByteSet kQuoteTriggers{',', '"', '\r', '\n'};

// Inline in the writer's loop, where the bytes it looks for stay in registers.
[[gnu::always_inline]] inline bool needsQuotes(std::string_view field) {
  // Some importers take a bare "\." line as the end of the data.
  return holdsAnyOf(kQuoteTriggers, field.data(), field.size()) || startsWithWhiteSpace(field) ||
         field == "\\.";
}

Result<void> writeCsvField(BufferedWriter& out, std::string_view field) {
  if (!needsQuotes(field)) {
    return out.write(field);
  }
  Result<void> written = out.put('"');
  // Each double quote goes out with the run before it, then once more.
  std::size_t quote = 0;
  while (written && (quote = field.find('"')) != std::string_view::npos) {
    written = out.write(field.substr(0, quote + 1));
    if (written) {
      written = out.put('"');
    }
    field.remove_prefix(quote + 1);
  }
  if (written) {
    written = out.write(field);
  }
  if (written) {
    written = out.put('"');
  }
  return written;
}

// Stops at the first failed write and returns it.
Result<void> writeCsvRecord(BufferedWriter& out, const ResultRow& row) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) {
      if (auto written = out.put(','); !written) {
        return written;
      }
    }
    if (auto written = writeCsvField(out, row[i]); !written) {
      return written;
    }
  }
  return out.put('\n');
}

}  // namespace

bool csvFieldNeedsQuotes(std::string_view field) {
  return needsQuotes(field);
}

Result<void> writeCsvRecords(const ResultTable& table, ByteSink& sink) {
  BufferedWriter out(sink, kWriteBufferBytes);
  // Only the value is fetched: the shares are a handful of texts that stay
  // in the cache. Paths of 60 to 110 bytes often end on a second cache
  // line: fetching both ends halved the writer's time on such values.
  const std::span<const ResultRow> rows(table.begin(), table.end());
  auto written = visitFetchingAhead(
      rows.size(), [&](std::size_t i) { return std::span(rows[i]).subspan(1); },
      [&](std::size_t i) { return writeCsvRecord(out, rows[i]); });
  if (!written) {
    return written;
  }
  return out.flush();
}

}  // namespace csvshare
