#pragma once

#include <cstddef>
#include <string_view>

#include "compare/result_table.h"
#include "platform/error.h"
#include "report/buffered_writer.h"

namespace csvshare {

// True when the first character of `text`, read as UTF-8, is white space:
// U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F or U+3000. Bytes that do not begin with a valid
// UTF-8 character (a lone 0xA0, a truncated or overlong sequence) are not.
bool startsWithWhiteSpace(std::string_view text);

// True when a CSV field must be enclosed in double quotes: it is exactly "\.",
// it holds a comma, a double quote, a carriage return or a line feed, or it
// starts with white space. The empty field never is.
bool csvFieldNeedsQuotes(std::string_view field);

// Writes `field` bare, or quoted with every double quote doubled and line
// breaks kept as they are. Fails with the writer's first failed write.
template <ByteSink Sink, std::size_t Capacity>
Result<void> writeCsvField(BufferedWriter<Sink, Capacity>& out, std::string_view field) {
  if (!csvFieldNeedsQuotes(field)) {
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

// Writes one row as a record: its fields separated by commas, ended by one
// line feed. Stops at the first failed write and returns it.
template <ByteSink Sink, std::size_t Capacity>
Result<void> writeCsvRecord(BufferedWriter<Sink, Capacity>& out, const ResultRow& row) {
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

// Writes every row of `table` as a record into `sink` through a 4096-byte
// buffer, then flushes it. The first failed write ends it: that error is
// returned and nothing more reaches the sink. The sink is not closed.
template <ByteSink Sink>
Result<void> writeCsvRecords(const ResultTable& table, Sink& sink) {
  BufferedWriter<Sink> out(sink);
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
