#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "compare/csv_reader.h"
#include "compare/occurrence_table.h"
#include "text/error.h"

namespace csvshare {

// Reads one file's records for the comparison: the column is the first,
// leftmost header field whose bytes equal the column name, and every data
// row adds its field there to the occurrence table. The header row adds no
// value. Only the header's fields and the column's field are looked at.
class ColumnValues final : public CsvRecordSink {
 public:
  ColumnValues(std::string_view columnName, OccurrenceTable& table)
      : columnName_(columnName), table_(table), parser_(*this) {}

  CsvParser& parser() { return parser_; }
  // Ready for the next file, keeping the parser's memory.
  void restart();

  // After the whole file was read without error: whether it had a record
  // and its header held the column ("CSV file is empty", "The header %s was
  // not found in the CSV file").
  Result<void> checkHeader() const;

  void onField(std::size_t index, std::string_view value) override;
  void onAssembledField(std::size_t index, ValueDraft& value) override;
  void onRecordEnd() override;
  void onCapturedRecords(std::size_t, std::span<const std::string_view> values) override {
    table_.add(values);
  }

 private:
  std::string_view columnName_;
  OccurrenceTable& table_;
  CsvParser parser_;
  bool inHeader_ = true;
  std::optional<std::size_t> column_;
};

}  // namespace csvshare
