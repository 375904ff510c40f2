#pragma once

// A strict CSV reader that works on blocks of any size.
//
// Design: the parser is a byte-level state machine (record start, field start,
// unquoted field, quoted field, after a closing quote) that is fed one block
// at a time; a block boundary is an ordinary event, never a special case in
// the result. Within a block it does not look at every byte: it jumps to the
// next byte that can change the state (comma, double quote, LF, CR) with a
// vector scan, so uncaptured fields cost one scan and nothing else.
//
// Only the fields that the sink asks for are handed over (all of them, one
// index, or none). A captured field that lies wholly in the current block and
// needs no unescaping is passed as a view into the block; only fields that
// cross a block boundary or hold doubled quotes or CR LF are copied, once,
// into memory that the value store can take over (ValueDraft): a field of
// hundreds of megabytes is then read at the rate of any other and held once.
//
// When one field or none is captured to the end of the input (every data
// row of the comparison), whole records are read at a time by the record
// path (record_scanner.h), and handed to the sink in batches; the records
// it cannot take go back, from their first byte, to the state machine,
// which is the only place where errors are found.
//
// What must stay true when changing it:
//  - A CR is data unless it is directly followed by LF or by the end of the
//    input. Its fate is decided by the next byte, which may be in the next
//    block: that is what `pendingCR_` carries.
//  - Line numbers count every physical line (LF), also skipped empty ones and
//    those inside quoted fields; columns count bytes from 1 at the start of
//    the line after CR LF has become LF.
//  - Every test of the reader runs at several block sizes and must give the
//    same records and the same errors, with all fields captured and with
//    one, chosen to the end of the input (which takes the record path) or
//    not.
//  - The record path leaves the parser exactly as the state machine would
//    after the same records, or, when it hands a record back, as it was
//    before that record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/record_scanner.h"
#include "compare/value_store.h"
#include "text/error.h"

namespace csvshare {

// Receives what the parser reads.
class CsvRecordSink {
 public:
  virtual ~CsvRecordSink() = default;
  // A captured field is complete. `value` is valid only during the call.
  virtual void onField(std::size_t index, std::string_view value) = 0;
  // The same for a field that had to be assembled (it ran past its read
  // block, or was unescaped): a sink that keeps values may let a
  // ValueStore take `value` over instead of copying it.
  virtual void onAssembledField(std::size_t index, ValueDraft& value) {
    onField(index, value.view());
  }
  // A record is complete and has the right number of fields.
  virtual void onRecordEnd() = 0;
  // Records after a capture chosen with captureFieldToTheEnd, each with
  // its captured field (`index`) in `values`, in order: the same as
  // onField, then onRecordEnd, for each. One call for a batch of rows, whose
  // loop can keep its state in registers. `values` is valid only during the
  // call.
  virtual void onCapturedRecords(std::size_t index, std::span<const std::string_view> values) {
    for (const std::string_view value : values) {
      onField(index, value);
      onRecordEnd();
    }
  }
};

class CsvParser {
 public:
  explicit CsvParser(CsvRecordSink& sink) : sink_(&sink) {}

  // Makes the parser as new, for another input, keeping the memory of its
  // buffers.
  void restart();

  // Which fields of the following records reach the sink. May be changed
  // from within onRecordEnd, for the records after it.
  void captureAllFields() { captureAll_ = true, captureFixed_ = false; }
  void captureField(std::size_t index) {
    captureAll_ = false, captureIndex_ = index, captureFixed_ = false;
  }
  void captureNoField() { captureAll_ = false, captureIndex_ = kNoField, captureFixed_ = false; }
  // As captureField and captureNoField, with the promise that the capture
  // stays so to the end of the input: the records are then read by the
  // record path and reach the sink in batches, through onCapturedRecords.
  void captureFieldToTheEnd(std::size_t index) { captureField(index), captureFixed_ = true; }
  void captureNoFieldToTheEnd() { captureNoField(), captureFixed_ = true; }

  // Parses the next block. After the first error, further input is ignored.
  void feed(std::string_view block);
  // Ends the input; returns the first format error, if any.
  Result<void> finish();

  // True once the first format error was found.
  bool failed() const { return error_.has_value(); }

 private:
  enum class State : std::uint8_t { RecordStart, FieldStart, Unquoted, Quoted, AfterQuote };
  enum class Cause : std::uint8_t { BareQuote, QuoteError, FieldCount };
  static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

  bool canReadRecords() const {
    return captureFixed_ && !captureAll_ && expectedFields_ != 0 && !pendingCR_;
  }
  const char* readRecords(const char* p);
  const char* onRecordStart(const char* p);
  const char* onFieldStart(const char* p);
  const char* onUnquoted(const char* p);
  const char* onQuoted(const char* p);
  const char* onAfterQuote(const char* p);
  void resolvePendingCR(char next);

  bool capturing() const { return captureAll_ || fieldIndex_ == captureIndex_; }
  std::uint64_t offsetOf(const char* p) const { return blockOffset_ + (p - blockBegin_); }
  std::int64_t columnOf(std::uint64_t offset) const {
    return static_cast<std::int64_t>(offset - lineStart_) + 1;
  }
  void startLine(std::uint64_t lineFeedOffset);
  void beginField(const char* p);
  void keepFieldBytes(const char* from, const char* to);
  void endField(const char* valueEnd);
  void endRecord();
  void fail(Cause cause, std::int64_t line, std::int64_t column);

  CsvRecordSink* sink_;
  bool captureAll_ = true;
  std::size_t captureIndex_ = kNoField;
  bool captureFixed_ = false;  // see captureFieldToTheEnd

  State state_ = State::RecordStart;
  bool pendingCR_ = false;
  const char* blockBegin_ = nullptr;
  const char* blockEnd_ = nullptr;
  std::uint64_t blockOffset_ = 0;  // offset of blockBegin_ in the whole input

  std::int64_t line_ = 1;
  std::uint64_t lineStart_ = 0;           // offset of the current line's first byte
  std::uint64_t previousLineLength_ = 0;  // bytes of the line before, LF counted, CR LF as LF
  std::int64_t recordLine_ = 0;
  std::uint64_t closingQuoteOffset_ = 0;
  bool quoteMayBeDoubled_ = false;  // a quote ended the last block

  std::size_t fieldIndex_ = 0;
  std::size_t expectedFields_ = 0;  // 0 until the first record ends
  const char* runStart_ = nullptr;  // captured bytes of this block not yet in field_
  bool fieldSpilled_ = false;       // field_ holds the beginning of the field
  ValueDraft field_;

  RecordScanner scanner_;

  std::optional<Error> error_;
};

// Every record of `text`, all fields, fed to the parser in blocks of
// `blockSize` bytes. For tests, fuzzing and tools; the comparison streams.
Result<std::vector<std::vector<std::string>>> parseCsvText(std::string_view text,
                                                           std::size_t blockSize = 1 << 16);

}  // namespace csvshare
