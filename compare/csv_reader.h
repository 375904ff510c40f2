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
// cross a block boundary or hold doubled quotes or CR LF are copied.
//
// When one field or none is captured (every data row of the comparison), a
// second path takes whole records at a time. The block's commas, and its
// quotes, LFs and CRs, are first marked in bitmaps (with AVX2 where the CPU
// has it). A record without quotes then ends at its first LF or CR and its
// fields lie between the commas counted before it. From the first record
// with quotes on, the rest of the block is marked once more: its quotes,
// then, from the parity of the quotes before each byte, the commas and line
// ends outside quotes, and the quotes out of place; its records are then
// read the same way. Records are read ahead in small batches, and a batch
// is then handed to the sink, in one call when the capture stays to the end
// of the input. The path hands a record over only once it is known to be
// well formed; anything else (a record that runs past the block, a bare
// quote, a misplaced quote, a wrong field count, CR data in a record with
// quotes, a CR whose next byte is in the next block) goes back, from the
// record's first byte, to the state machine, which is the only place where
// errors are found. Together
// with the table's changes it took the whole run on large unquoted files
// from about 950 to 430 ms of CPU time per GB, and on quoted ones from 280
// to 130 ms per 200 MB.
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
//    one (which takes the record path), chosen to the end of the input or
//    not.
//  - The record path leaves the parser exactly as the state machine would
//    after the same records, or, when it gives up on a record, as it was
//    before that record.
//  - The comma marks (also those outside quotes) and the other marks of a
//    block are followed by words of zero (kMarkPadding), which the record
//    path reads instead of testing where the marks end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/byte_marks.h"
#include "text/error.h"

namespace csvshare {

// Receives what the parser reads.
class CsvRecordSink {
 public:
  virtual ~CsvRecordSink() = default;
  // A captured field is complete. `value` is valid only during the call.
  virtual void onField(std::size_t index, std::string_view value) = 0;
  // A record is complete and has the right number of fields.
  virtual void onRecordEnd() = 0;
  // A record that is not the first one, of which the one captured field
  // (`index`) is `value`: the same as onField, then onRecordEnd. One call
  // instead of two for every row of a large file.
  virtual void onCapturedRecord(std::size_t index, std::string_view value) {
    onField(index, value);
    onRecordEnd();
  }
  // Records after a capture chosen with captureFieldToTheEnd, each with
  // its captured field (`index`) in `values`, in order: the same as
  // onCapturedRecord for each. A loop over them can then keep its state in
  // registers.
  virtual void onCapturedRecords(std::size_t index, std::span<const std::string_view> values) {
    for (const std::string_view value : values) {
      onCapturedRecord(index, value);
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
  // As captureField, with the promise that the capture stays so to the end
  // of the input: the records may then reach the sink in batches, through
  // onCapturedRecords.
  void captureFieldToTheEnd(std::size_t index) { captureField(index), captureFixed_ = true; }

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

  // Records read ahead of their delivery.
  static constexpr std::size_t kMaxReadAhead = 64;
  struct RecordBatch {
    std::string_view values[kMaxReadAhead];  // the captured field of each record
    const char* recordEnds[kMaxReadAhead];   // the byte after each record's line feed
    std::size_t records = 0;
    std::size_t lines = 0;       // line feeds, also of empty lines and inside quotes
    const char* next = nullptr;  // the byte after the last record or empty line
  };
  // Why a batch stopped before its limit.
  enum class ScanStop : std::uint8_t {
    None,
    QuotedRecord,    // a record with a quote or CR data, to be read from the quoted marks
    EscapedValue,    // a record whose captured field must be copied
    StateMachine,    // a record that the state machine must take
    CaptureChanged,  // the sink changed the capture
  };
  struct RecordRun {
    const char* next;  // the first byte not taken
    ScanStop stop;
  };

  bool canScanRecords() const { return !captureAll_ && expectedFields_ != 0 && !pendingCR_; }
  const char* scanRecords(const char* p);
  RecordRun takeRecords(const char* p);
  ScanStop scanPlainRecords(const char* p, RecordBatch& batch) const;
  ScanStop scanQuotedRecords(const char* p, RecordBatch& batch) const;
  RecordRun deliverRecords(const char* p, const RecordBatch& batch);
  void markQuotedStructure(std::size_t from);
  void markQuotedStructureWithClmul(std::size_t from);
  template <class PrefixXor>
  void markQuotedStructureHere(std::size_t from, PrefixXor prefixXorOf);
  const char* scanQuotedRecord(const char* record);
  void deliverScanned(std::size_t fields);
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
  std::string field_;

  // The record path: the marks of the current block (made when first
  // needed), and the captured field of the record it is reading.
  std::vector<std::uint64_t> commaMarks_;
  std::vector<std::uint64_t> otherMarks_;
  std::vector<std::uint64_t> quoteMarks_;
  bool marksMade_ = false;
  // How many records are read ahead while the capture may change: one after
  // it changed (a sink may change it after any record), more while it stays.
  std::size_t readAhead_ = 1;
  // Made from the first record with quotes on, for the rest of the block:
  // commas and line ends outside quotes, the quotes out of place, and those
  // together with the LFs and CRs inside quotes (see markQuotedStructure).
  std::vector<std::uint64_t> fieldCommaMarks_;
  std::vector<std::uint64_t> recordEndMarks_;
  std::vector<std::uint64_t> misplacedQuoteMarks_;
  std::vector<std::uint64_t> unusualMarks_;  // misplaced quotes, LFs and CRs in quotes
  bool structureMade_ = false;
  const char* scannedBegin_ = nullptr;
  const char* scannedEnd_ = nullptr;
  bool scannedEscaped_ = false;  // quoted, with doubled quotes or CR LF inside

  std::optional<Error> error_;
};

// Every record of `text`, all fields, fed to the parser in blocks of
// `blockSize` bytes. For tests, fuzzing and tools; the comparison streams.
Result<std::vector<std::vector<std::string>>> parseCsvText(std::string_view text,
                                                           std::size_t blockSize = 1 << 16);

}  // namespace csvshare
