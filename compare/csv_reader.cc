/*
 * Parses CSV handed over one block at a time. Its state carries whatever a block's end leaves
 * open: a CR whose LF may be the next block's first byte, a closing quote that may be the first of
 * a doubled pair, or a captured field's bytes so far in field_. At a record start, feed tries the
 * scanner's record path first and falls back to the byte-by-byte states of onRecordStart through
 * onAfterQuote. A captured field reaches the sink as a view into the block when it lies wholly
 * inside it, and assembled otherwise. The first error is kept, later blocks are skipped, and
 * finish closes the last record.
 */
#include "compare/csv_reader.h"

#include <utility>

#include "compare/byte_scan.h"

namespace csvshare {

namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuoteError = "extraneous or missing \" in quoted-field";
constexpr std::string_view kFieldCount = "wrong number of fields";

// Bytes that can end or change an unquoted field, and a quoted one.
constexpr ByteSet kUnquotedStops{',', '"', '\n', '\r'};
// The CR is repeated only to fill the fourth slot; a comma does not stop a quoted field.
constexpr ByteSet kQuotedStops{'"', '\n', '\r', '\r'};

}  // namespace

void CsvParser::restart() {
  // Allocated and zero-filled afresh for every file, the buffers took about
  // a tenth of the instructions of a run over many small files.
  CsvParser fresh(*sink_);
  // Only the scanner and the field buffer, whose memory is what restart saves, are carried over;
  // all other state comes from the fresh parser.
  fresh.scanner_ = std::move(scanner_);
  fresh.field_.swap(field_);
  fresh.field_.clear();
  *this = std::move(fresh);
}

void CsvParser::feed(std::string_view block) {
  // The pending-CR step below reads *p, so it needs at least one byte. After an error, blocks only
  // advance the offset.
  if (error_ || block.empty()) {
    blockOffset_ += block.size();
    return;
  }
  blockBegin_ = block.data();
  blockEnd_ = blockBegin_ + block.size();
  scanner_.startBlock(blockBegin_, blockEnd_);
  const char* p = blockBegin_;
  // A captured field still open from the previous block continues at this block's first byte.
  if (capturing() && (state_ == State::Unquoted || state_ == State::Quoted)) {
    runStart_ = p;
  }
  if (pendingCR_) {
    pendingCR_ = false;
    resolvePendingCR(*p);
    // Before an LF the pair ended a line, so the LF is used up here and any open field run
    // restarts after it.
    if (*p == '\n') {
      ++p;
    }
    if (capturing() && (state_ == State::Unquoted || state_ == State::Quoted)) {
      runStart_ = p;
    }
  }
  while (p < blockEnd_ && !error_) {
    switch (state_) {
      case State::RecordStart:
        if (canReadRecords()) {
          // When the record path consumes nothing, it has declined this record, and the state
          // machine takes one step instead.
          if (const char* next = readRecords(p); next != p) {
            p = next;
            break;
          }
        }
        p = onRecordStart(p);
        break;
      case State::FieldStart:
        p = onFieldStart(p);
        break;
      case State::Unquoted:
        p = onUnquoted(p);
        break;
      case State::Quoted:
        p = onQuoted(p);
        break;
      case State::AfterQuote:
        p = onAfterQuote(p);
        break;
    }
  }
  blockOffset_ += block.size();
  // runStart_ must not outlive the block; each state that leaves a field open at the block's end
  // has already copied its bytes.
  runStart_ = nullptr;
}

// Reads records from `p` on by the record path and hands them over. Returns
// the first byte that it leaves to the state machine: the start of a record
// handed back, or the block's end.
const char* CsvParser::readRecords(const char* p) {
  // When the capture index is at or past the record's field count, no field is captured, and each
  // record only ends.
  const std::size_t index = captureIndex_;
  const bool captured = index < expectedFields_;
  for (;;) {
    const RecordScanner::Batch batch = scanner_.read(p, expectedFields_, index);
    if (batch.lines != 0) {
      if (captured) {
        sink_->onCapturedRecords(index, batch.values);
      } else {
        for (std::size_t record = 0; record < batch.values.size(); ++record) {
          sink_->onRecordEnd();
        }
      }
      // The line count and line start follow the records the scanner consumed, so a later error in
      // the block still reports its right place.
      line_ += static_cast<std::int64_t>(batch.lines);
      lineStart_ = offsetOf(batch.next);
    }
    p = batch.next;
    // A record the scanner hands back is left to the state machine.
    if (batch.handedBack || p == blockEnd_) {
      return p;
    }
  }
}

// The CR at the end of the previous block meets its next byte. Before an LF
// it disappears and the LF ends the line here; otherwise it was data.
void CsvParser::resolvePendingCR(char next) {
  // The offset of this block's first byte, which is the byte after the CR.
  const std::uint64_t here = blockOffset_;
  if (next == '\n') {
    switch (state_) {
      case State::RecordStart:
        break;
      case State::FieldStart:
        beginField(blockBegin_);
        endField(blockBegin_);
        endRecord();
        break;
      case State::Unquoted:
        endField(blockBegin_);
        endRecord();
        break;
      case State::Quoted:
        // Inside quotes, CR LF stays in the value as LF alone: this LF is kept, and the CR never
        // was.
        keepFieldBytes(blockBegin_, blockBegin_ + 1);
        // This counts through the CR, as the in-block CR LF case of onQuoted does, and finish uses
        // it for its error column.
        previousLineLength_ = here - lineStart_;
        break;
      case State::AfterQuote:
        endRecord();
        break;
    }
    startLine(here);
    return;
  }
  // The CR was data: it opens a record and an unquoted field when needed. It goes into field_
  // ahead of this block's bytes, which marks the value as assembled.
  switch (state_) {
    case State::RecordStart:
      recordLine_ = line_;
      fieldIndex_ = 0;
      [[fallthrough]];
    case State::FieldStart:
      beginField(blockBegin_);
      state_ = State::Unquoted;
      [[fallthrough]];
    case State::Unquoted:
    case State::Quoted:
      if (capturing()) {
        field_.push_back('\r');
        fieldSpilled_ = true;
      }
      break;
    case State::AfterQuote:
      // After a closing quote only a comma or a line end may follow, and a CR without an LF is
      // neither.
      fail(Cause::QuoteError, line_, columnOf(closingQuoteOffset_));
      break;
  }
}

const char* CsvParser::onRecordStart(const char* p) {
  // Blank lines, whether LF or CR LF, yield no record.
  if (*p == '\n') {
    startLine(offsetOf(p));
    return p + 1;
  }
  if (*p == '\r') {
    // Whether this CR begins a CR LF pair is known only once the next block arrives.
    if (p + 1 == blockEnd_) {
      pendingCR_ = true;
      return p + 1;
    }
    if (p[1] == '\n') {
      startLine(offsetOf(p + 1));
      return p + 2;
    }
  }
  // A record begins: fields are counted from 0, and recordLine_ is kept for error messages.
  recordLine_ = line_;
  fieldIndex_ = 0;
  state_ = State::FieldStart;
  return p;
}

const char* CsvParser::onFieldStart(const char* p) {
  if (*p == '"') {
    state_ = State::Quoted;
    // The value starts after the opening quote.
    beginField(p + 1);
    return p + 1;
  }
  state_ = State::Unquoted;
  beginField(p);
  return p;
}

const char* CsvParser::onUnquoted(const char* p) {
  for (;;) {
    const char* q = findFirstOf(kUnquotedStops, p, blockEnd_);
    if (q == blockEnd_) {
      // The field runs past the block, so its bytes so far are kept.
      keepFieldBytes(runStart_, q);
      return q;
    }
    switch (*q) {
      case ',':
        endField(q);
        ++fieldIndex_;
        state_ = State::FieldStart;
        return q + 1;
      case '"':
        // A quote inside an unquoted field stops parsing; returning the block's end ends feed's
        // loop.
        fail(Cause::BareQuote, line_, columnOf(offsetOf(q)));
        return blockEnd_;
      case '\n':
        endField(q);
        endRecord();
        startLine(offsetOf(q));
        return q + 1;
      default:  // '\r'
        if (q + 1 == blockEnd_) {
          // The bytes before the CR are kept, and resolvePendingCR decides on the CR itself in the
          // next block.
          keepFieldBytes(runStart_, q);
          pendingCR_ = true;
          return blockEnd_;
        }
        if (q[1] == '\n') {
          endField(q);
          endRecord();
          startLine(offsetOf(q + 1));
          return q + 2;
        }
        // runStart_ is left alone, so the CR stays in the value.
        p = q + 1;  // a CR inside a field is data
    }
  }
}

const char* CsvParser::onQuoted(const char* p) {
  for (;;) {
    const char* q = findFirstOf(kQuotedStops, p, blockEnd_);
    if (q == blockEnd_) {
      keepFieldBytes(runStart_, q);
      return q;
    }
    if (*q == '\n') {
      // An LF inside quotes is part of the value. The line's length, LF included, is kept in case
      // the input ends inside this field.
      previousLineLength_ = offsetOf(q) - lineStart_ + 1;
      startLine(offsetOf(q));
      p = q + 1;
      continue;
    }
    if (*q == '\r') {
      if (q + 1 == blockEnd_) {
        keepFieldBytes(runStart_, q);
        pendingCR_ = true;
        return blockEnd_;
      }
      if (q[1] == '\n') {
        // CR LF reaches the value as LF alone.
        keepFieldBytes(runStart_, q);
        // The run restarts at the LF, so the CR is left out of the value.
        runStart_ = capturing() ? q + 1 : nullptr;
        previousLineLength_ = offsetOf(q) - lineStart_ + 1;
        startLine(offsetOf(q + 1));
        p = q + 2;
        continue;
      }
      p = q + 1;
      continue;
    }
    // A double quote: doubled, or the end of the field.
    if (q + 1 == blockEnd_) {
      keepFieldBytes(runStart_, q);
      // The quote's offset is kept for an error message. The field stays open until the next byte
      // shows whether the quote was doubled.
      closingQuoteOffset_ = offsetOf(q);
      state_ = State::AfterQuote;
      quoteMayBeDoubled_ = true;
      return blockEnd_;
    }
    if (q[1] == '"') {
      // A doubled quote keeps its first quote and skips the second, so a""b becomes a"b.
      keepFieldBytes(runStart_, q + 1);
      runStart_ = capturing() ? q + 2 : nullptr;
      p = q + 2;
      continue;
    }
    // A closing quote ends the value just before itself.
    endField(q);
    closingQuoteOffset_ = offsetOf(q);
    state_ = State::AfterQuote;
    return q + 1;
  }
}

const char* CsvParser::onAfterQuote(const char* p) {
  if (quoteMayBeDoubled_) {
    // The quote ended the previous block: only now is it known whether it
    // was the first of a doubled pair.
    quoteMayBeDoubled_ = false;
    if (*p == '"') {
      if (capturing()) {
        // The doubled pair spanned two blocks, so one quote goes into field_ and the field goes
        // on.
        field_.push_back('"');
        fieldSpilled_ = true;
      }
      state_ = State::Quoted;
      runStart_ = capturing() ? p + 1 : nullptr;
      return p + 1;
    }
    // The closing quote is confirmed. The value lies wholly in field_, since its bytes were kept
    // at the previous block's end.
    endField(nullptr);
  }
  switch (*p) {
    case ',':
      ++fieldIndex_;
      state_ = State::FieldStart;
      return p + 1;
    case '\n':
      endRecord();
      startLine(offsetOf(p));
      return p + 1;
    case '\r':
      if (p + 1 == blockEnd_) {
        pendingCR_ = true;
        return p + 1;
      }
      if (p[1] == '\n') {
        endRecord();
        startLine(offsetOf(p + 1));
        return p + 2;
      }
      // A CR followed by anything but an LF falls through to the error below.
      break;
  }
  fail(Cause::QuoteError, line_, columnOf(closingQuoteOffset_));
  return blockEnd_;
}

Result<void> CsvParser::finish() {
  if (!error_) {
    const std::uint64_t end = blockOffset_;
    const bool droppedCR = pendingCR_;  // a CR right before the end is dropped
    pendingCR_ = false;
    switch (state_) {
      case State::RecordStart:
        break;
      case State::FieldStart:
        // A comma at the very end of input leaves an empty last field.
        beginField(nullptr);
        endField(nullptr);
        endRecord();
        break;
      case State::Unquoted:
        // The value's bytes were kept when the last block ended, so no part of it remains in a
        // block.
        endField(nullptr);
        endRecord();
        break;
      case State::Quoted: {
        // An unterminated quoted field. For example, in "ab followed by LF, the LF at offset 3
        // sets previousLineLength_ to 4 and lineStart_ to 4. That equals the end, so the error
        // names the line before, column 5.
        const std::uint64_t lastByteEnd = end - (droppedCR ? 1 : 0);
        if (lastByteEnd == lineStart_) {
          // No byte after the last line feed: the error lies just past the
          // end of the line that the line feed ended.
          fail(Cause::QuoteError, line_ - 1, static_cast<std::int64_t>(previousLineLength_) + 1);
        } else {
          fail(Cause::QuoteError, line_, columnOf(lastByteEnd));
        }
        break;
      }
      case State::AfterQuote:
        // A quote that ends the input closes the field.
        if (quoteMayBeDoubled_) {
          quoteMayBeDoubled_ = false;
          endField(nullptr);
        }
        endRecord();
        break;
    }
  }
  // This also returns an error kept from an earlier block, not only one found here.
  if (error_) {
    return std::unexpected(*error_);
  }
  return {};
}

void CsvParser::startLine(std::uint64_t lineFeedOffset) {
  ++line_;
  // lineStart_ is the offset of the byte after the LF, and columns are counted from it.
  lineStart_ = lineFeedOffset + 1;
}

void CsvParser::beginField(const char* p) {
  // fieldSpilled_ tells whether any value byte went to field_; when the field is not captured, no
  // run is tracked.
  fieldSpilled_ = false;
  if (capturing()) {
    field_.clear();
    runStart_ = p;
  } else {
    runStart_ = nullptr;
  }
}

void CsvParser::keepFieldBytes(const char* from, const char* to) {
  // A null run means there is nothing to keep here.
  if (from != nullptr && capturing()) {
    field_.append(from, to);
    fieldSpilled_ = true;
  }
  runStart_ = nullptr;
}

// Hands the field over when it is captured. `valueEnd` ends the bytes of
// this block that belong to the value; nullptr when there are none.
void CsvParser::endField(const char* valueEnd) {
  if (!capturing()) {
    return;
  }
  const bool inThisBlock = runStart_ != nullptr && valueEnd != nullptr;
  // The whole value lies in this block and none of it was spilled, so the sink gets a view into
  // the block without a copy.
  if (inThisBlock && !fieldSpilled_) {
    sink_->onField(fieldIndex_, std::string_view(runStart_, valueEnd - runStart_));
  } else {
    if (inThisBlock) {
      field_.append(runStart_, valueEnd);
    }
    sink_->onAssembledField(fieldIndex_, field_);  // cleared when the field began
  }
  runStart_ = nullptr;
}

void CsvParser::endRecord() {
  const std::size_t fields = fieldIndex_ + 1;
  // The first record sets the field count that every later record must match. A three-field
  // header, for example, makes a two-field record fail, and that record never reaches the sink.
  if (expectedFields_ == 0) {
    expectedFields_ = fields;
  } else if (fields != expectedFields_) {
    fail(Cause::FieldCount, recordLine_, 0);
    // The state is left as it is, since feed stops once error_ is set.
    return;
  }
  state_ = State::RecordStart;
  fieldIndex_ = 0;
  sink_->onRecordEnd();
}

void CsvParser::fail(Cause cause, std::int64_t line, std::int64_t column) {
  std::string message;
  if (cause == Cause::FieldCount) {
    message = "record on line " + std::to_string(recordLine_) + ": " + std::string(kFieldCount);
  } else {
    const std::string_view text = cause == Cause::BareQuote ? kBareQuote : kQuoteError;
    const std::string where =
        "parse error on line " + std::to_string(line) + ", column " + std::to_string(column);
    // When the error lies on a later line than the record's first, as inside a multi-line quoted
    // field, the record's line is named first.
    message = line == recordLine_ ? where + ": " + std::string(text)
                                  : "record on line " + std::to_string(recordLine_) + "; " + where +
                                        ": " + std::string(text);
  }
  error_ = Error{ErrorKind::Format, std::move(message)};
}

namespace {

// Collects every record as copied strings, for parseCsvText.
class RecordCollector final : public CsvRecordSink {
 public:
  void onField(std::size_t, std::string_view value) override { record_.emplace_back(value); }
  void onRecordEnd() override { records_.push_back(std::exchange(record_, {})); }
  std::vector<std::vector<std::string>> take() { return std::move(records_); }

 private:
  std::vector<std::string> record_;
  std::vector<std::vector<std::string>> records_;
};

}  // namespace

Result<std::vector<std::vector<std::string>>> parseCsvText(std::string_view text,
                                                           std::size_t blockSize) {
  RecordCollector collector;
  CsvParser parser(collector);
  // Splits the text into pieces of blockSize bytes, the last one shorter, so block boundaries fall
  // where the caller chooses.
  for (std::size_t at = 0; at < text.size(); at += blockSize) {
    parser.feed(text.substr(at, blockSize));
  }
  if (auto done = parser.finish(); !done) {
    return std::unexpected(done.error());
  }
  return collector.take();
}

}  // namespace csvshare
