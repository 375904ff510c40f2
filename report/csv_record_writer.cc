#include "report/csv_record_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compare/byte_scan.h"
#include "text/buffered_writer.h"
#include "text/white_space.h"

namespace csvshare {

namespace {

// Large enough that a report of millions of rows costs few write calls.
constexpr std::size_t kWriteBufferBytes = std::size_t{64} << 10;

// Bytes that make a field need quotes.
constexpr ByteSet kQuoteTriggers{',', '"', '\r', '\n'};

constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// Whether one of the eight bytes of `word` equals `byte`: the borrow test
// for a zero byte, exact about whether there is one.
constexpr bool holdsByte(std::uint64_t word, char byte) {
  const std::uint64_t x = word ^ (kEveryByte * static_cast<unsigned char>(byte));
  return ((x - kEveryByte) & ~x & (kEveryByte << 7)) != 0;
}

bool holdsQuoteTriggerAt(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return holdsByte(word, ',') || holdsByte(word, '"') || holdsByte(word, '\r') ||
         holdsByte(word, '\n');
}

// A vector scan for the bulk of a long value, and words of eight bytes for
// the rest: most values are short, and a byte loop over them cost as much
// as the rest of writing the row.
bool holdsQuoteTrigger(std::string_view field) {
  const char* p = field.data();
  const char* const end = p + field.size();
  if (field.size() < 8) {
    return std::any_of(p, end, [](char byte) { return kQuoteTriggers.contains(byte); });
  }
  const char* const vectorEnd = end - field.size() % 16;
  if (findFirstOf(kQuoteTriggers, p, vectorEnd) != vectorEnd) {
    return true;
  }
  // The last 0 to 15 bytes, as one or two words that may overlap the bytes
  // already seen.
  return (end - vectorEnd > 8 && holdsQuoteTriggerAt(vectorEnd)) ||
         (vectorEnd != end && holdsQuoteTriggerAt(end - 8));
}

Result<void> writeCsvField(BufferedWriter& out, std::string_view field) {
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
  if (field.empty()) {
    return false;
  }
  // Some importers take a bare "\." line as the end of the data.
  if (field == "\\.") {
    return true;
  }
  return holdsQuoteTrigger(field) || startsWithWhiteSpace(field);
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
