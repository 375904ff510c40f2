/*
 * Feeds one file's column into the occurrence table. During the first record it finds the column
 * among the header fields, and then it tells the parser to capture only that field in every later
 * record.
 */
#include "compare/column_values.h"

#include <string>

namespace csvshare {

void ColumnValues::restart() {
  parser_.restart();
  inHeader_ = true;
  column_.reset();
}

void ColumnValues::onField(std::size_t index, std::string_view value) {
  if (!inHeader_) {
    table_.add(value);
  } else if (!column_ && value == columnName_) {
    column_ = index;
  }
}

void ColumnValues::onAssembledField(std::size_t index, ValueDraft& value) {
  if (!inHeader_) {
    table_.add(value);
  } else {
    onField(index, value.view());
  }
}

void ColumnValues::onRecordEnd() {
  if (!inHeader_) {
    return;
  }
  inHeader_ = false;
  if (column_) {
    parser_.captureFieldToTheEnd(*column_);
  } else {
    parser_
        .captureNoFieldToTheEnd();  // the file will be left out, but must still be read to its end
  }
}

Result<void> ColumnValues::checkHeader() const {
  // Still being in the header means no record ever ended, so the file had none.
  if (inHeader_) {
    return fail(ErrorKind::Format, "CSV file is empty");
  }
  if (!column_) {
    return fail(ErrorKind::Format,
                "The header " + std::string(columnName_) + " was not found in the CSV file");
  }
  return {};
}

}  // namespace csvshare
