#include "report/csv_record_writer.h"

#include <cstddef>

#include "compare/byte_scan.h"
#include "text/buffered_writer.h"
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
  // The values lie where the comparison stored them, scattered over a large
  // memory: each is fetched a few rows before it is written.
  constexpr std::size_t kFetchAhead = 8;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i + kFetchAhead < table.size()) {
      __builtin_prefetch(table[i + kFetchAhead][1].data());
    }
    if (auto written = writeCsvRecord(out, table[i]); !written) {
      return written;
    }
  }
  return out.flush();
}

}  // namespace csvshare
