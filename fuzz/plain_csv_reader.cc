/*
 * Reads a whole CSV text into records and stops at the first format error. The text is first cut
 * into physical lines. PlainReader then walks those lines, holding a current line index and a byte
 * column that starts at 1. readAll skips blank lines, reads one record at a time and checks each
 * record's field count against the first record. readRecord picks the quoted or the unquoted
 * reader for each field, and a quoted field may pull in further lines through readNextLine. Each
 * error names the record's start line, plus the line and column where reading failed when these
 * differ.
 */
#include "fuzz/plain_csv_reader.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace csvshare::fuzz {

namespace {

// These causes end the positioned messages, and the tests compare the whole message text.
constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuoteError = "extraneous or missing \" in quoted-field";

// Physical lines, each with its LF where it had one. CR LF becomes LF; a CR
// that ends the text is dropped (which may leave a last line of no bytes).
std::vector<std::string> splitPhysicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    line.push_back(c);
    if (c == '\n') {
      if (line.size() >= 2 && line[line.size() - 2] == '\r') {
        line.erase(line.size() - 2, 1);
      }
      lines.push_back(std::exchange(line, {}));
    }
  }
  if (!line.empty()) {
    if (line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// A line that holds only its LF is skipped between records. So is an empty line, which can only be
// the last line, left by a final lone CR.
bool holdsNothingButItsEnd(const std::string& line) {
  return line.empty() || line == "\n";
}

std::string positionedError(std::int64_t recordLine, std::int64_t line, std::int64_t column,
                            std::string_view cause) {
  const std::string where = std::string("parse error on line ") + std::to_string(line) +
                            ", column " + std::to_string(column);
  if (line == recordLine) {
    return where + ": " + std::string(cause);
  }
  return std::string("record on line ") + std::to_string(recordLine) + "; " + where + ": " +
         std::string(cause);
}

class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : lines_(splitPhysicalLines(text)) {}

  PlainCsvResult readAll() {
    PlainCsvResult result;
    std::optional<std::size_t> fieldsPerRecord;
    for (;;) {
      // Blank lines are skipped only between records; inside a quoted field they are data.
      while (line_ < lines_.size() && holdsNothingButItsEnd(lines_[line_])) {
        ++line_;
      }
      if (line_ == lines_.size()) {
        return result;
      }
      recordLine_ = lineNumber();
      column_ = 1;
      Record record;
      if (auto error = readRecord(record)) {
        result.error = std::move(error);
        return result;
      }
      // The first record fixes the field count. A later record with another count ends reading,
      // and the message names that record's first line even when the record spans several lines.
      if (!fieldsPerRecord) {
        fieldsPerRecord = record.size();
      } else if (record.size() != *fieldsPerRecord) {
        result.error = std::string("record on line ") + std::to_string(recordLine_) +
                       ": wrong number of fields";
        return result;
      }
      result.records.push_back(std::move(record));
    }
  }

 private:
  std::int64_t lineNumber() const { return static_cast<std::int64_t>(line_) + 1; }
  std::int64_t column() const { return static_cast<std::int64_t>(column_); }

  // The bytes of the current line from the current column on, LF included.
  std::string_view rest() const {
    if (inputEnded_) {
      return {};
    }
    // A column one past the last byte yields an empty view, which the field readers take as the
    // end of the line.
    return std::string_view(lines_[line_]).substr(column_ - 1);
  }

  // Inside a quoted field, after the current line was taken whole: the next
  // line becomes current only when it holds a byte.
  void readNextLine() {
    // Only the empty last line left by a final lone CR holds no byte. A line of just LF still
    // continues the quoted field.
    if (line_ + 1 < lines_.size() && !lines_[line_ + 1].empty()) {
      ++line_;
      column_ = 1;
    } else {
      inputEnded_ = true;
    }
  }

  // Fields of one record into `record`; the error message if one breaks
  // the dialect. Afterwards the current line is the one after the record.
  std::optional<std::string> readRecord(Record& record) {
    for (;;) {
      const std::string_view here = rest();
      bool moreFields = false;
      std::optional<std::string> error = !here.empty() && here.front() == '"'
                                             ? readQuotedField(record, moreFields)
                                             : readUnquotedField(record, moreFields);
      if (error) {
        return error;
      }
      if (!moreFields) {
        // Moves past the record's last line. For a multi-line quoted field, line_ already stands
        // on that last line.
        ++line_;
        return std::nullopt;
      }
    }
  }

  std::optional<std::string> readUnquotedField(Record& record, bool& moreFields) {
    std::string_view content = rest();
    // The LF is cut off so it never joins a field. A trailing comma before it still yields one
    // more empty field: " a," gives " a" and "".
    if (!content.empty() && content.back() == '\n') {
      content.remove_suffix(1);
    }
    const std::size_t comma = content.find(',');
    const std::string_view field = content.substr(0, comma);
    // Any quote in an unquoted field is an error, placed at its own byte. In a,b"c the second
    // field starts at column 3, so the quote is at column 4.
    if (const std::size_t quote = field.find('"'); quote != std::string_view::npos) {
      return positionedError(recordLine_, lineNumber(), column() + static_cast<std::int64_t>(quote),
                             kBareQuote);
    }
    record.emplace_back(field);
    moreFields = comma != std::string_view::npos;
    column_ += field.size() + (moreFields ? 1 : 0);
    return std::nullopt;
  }

  std::optional<std::string> readQuotedField(Record& record, bool& moreFields) {
    std::string field;
    column_ += 1;  // the opening quote
    for (;;) {
      const std::string_view here = rest();
      const std::size_t quote = here.find('"');
      if (quote != std::string_view::npos) {
        field.append(here.substr(0, quote));
        column_ += quote;
        const std::int64_t quoteColumn = column();
        column_ += 1;
        const std::string_view after = here.substr(quote + 1);
        // A doubled quote stands for one quote, and the field goes on.
        if (after.starts_with('"')) {
          field.push_back('"');
          column_ += 1;
          continue;
        }
        if (after.starts_with(',')) {
          column_ += 1;
          moreFields = true;
        } else if (after.empty() || after == "\n") {
          moreFields = false;
        } else {
          return positionedError(recordLine_, lineNumber(), quoteColumn, kQuoteError);
        }
        record.push_back(std::move(field));
        return std::nullopt;
      }
      // The text ended with no closing quote, so the error points just past the last byte read.
      // For "abc with no LF, that is column 5.
      if (here.empty()) {
        return positionedError(recordLine_, lineNumber(), column(), kQuoteError);
      }
      // The rest of the line joins the field with its LF, so a quoted line break is kept as LF; CR
      // LF was already folded to LF.
      field.append(here);
      column_ += here.size();
      readNextLine();
    }
  }

  std::vector<std::string> lines_;
  std::size_t line_ = 0;    // index of the current line
  std::size_t column_ = 1;  // byte column in it, from 1
  // Set once a quoted field runs past the last line that holds bytes; from then on rest() is
  // empty.
  bool inputEnded_ = false;
  // The line where the current record began, used in every error message.
  std::int64_t recordLine_ = 0;
};

}  // namespace

PlainCsvResult readCsvPlainly(std::string_view text) {
  return PlainReader(text).readAll();
}

}  // namespace csvshare::fuzz
