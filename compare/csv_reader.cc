#include "compare/csv_reader.h"

#include <bit>
#include <utility>

#include "compare/byte_scan.h"

namespace csvshare {

namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuoteError = "extraneous or missing \" in quoted-field";
constexpr std::string_view kFieldCount = "wrong number of fields";

// Bytes that can end or change an unquoted field, and a quoted one.
constexpr ByteSet kUnquotedStops{',', '"', '\n', '\r'};
constexpr ByteSet kQuotedStops{'"', '\n', '\r', '\r'};

}  // namespace

void CsvParser::feed(std::string_view block) {
  if (error_ || block.empty()) {
    blockOffset_ += block.size();
    return;
  }
  blockBegin_ = block.data();
  blockEnd_ = blockBegin_ + block.size();
  marksMade_ = false;
  const char* p = blockBegin_;
  if (capturing() && (state_ == State::Unquoted || state_ == State::Quoted)) {
    runStart_ = p;
  }
  if (pendingCR_) {
    pendingCR_ = false;
    resolvePendingCR(*p);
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
        if (canScanRecords()) {
          if (const char* next = scanRecords(p); next != p) {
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
  runStart_ = nullptr;
}

// The CR at the end of the previous block meets its next byte. Before an LF
// it disappears and the LF ends the line here; otherwise it was data.
void CsvParser::resolvePendingCR(char next) {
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
        keepFieldBytes(blockBegin_, blockBegin_ + 1);
        previousLineLength_ = here - lineStart_;
        break;
      case State::AfterQuote:
        endRecord();
        break;
    }
    startLine(here);
    return;
  }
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
      fail(Cause::QuoteError, line_, columnOf(closingQuoteOffset_));
      break;
  }
}

const char* CsvParser::onRecordStart(const char* p) {
  if (*p == '\n') {
    startLine(offsetOf(p));
    return p + 1;
  }
  if (*p == '\r') {
    if (p + 1 == blockEnd_) {
      pendingCR_ = true;
      return p + 1;
    }
    if (p[1] == '\n') {
      startLine(offsetOf(p + 1));
      return p + 2;
    }
  }
  recordLine_ = line_;
  fieldIndex_ = 0;
  state_ = State::FieldStart;
  return p;
}

const char* CsvParser::onFieldStart(const char* p) {
  if (*p == '"') {
    state_ = State::Quoted;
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
        fail(Cause::BareQuote, line_, columnOf(offsetOf(q)));
        return blockEnd_;
      case '\n':
        endField(q);
        endRecord();
        startLine(offsetOf(q));
        return q + 1;
      default:  // '\r'
        if (q + 1 == blockEnd_) {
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
      closingQuoteOffset_ = offsetOf(q);
      state_ = State::AfterQuote;
      quoteMayBeDoubled_ = true;
      return blockEnd_;
    }
    if (q[1] == '"') {
      keepFieldBytes(runStart_, q + 1);
      runStart_ = capturing() ? q + 2 : nullptr;
      p = q + 2;
      continue;
    }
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
        field_.push_back('"');
        fieldSpilled_ = true;
      }
      state_ = State::Quoted;
      runStart_ = capturing() ? p + 1 : nullptr;
      return p + 1;
    }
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
      break;
  }
  fail(Cause::QuoteError, line_, columnOf(closingQuoteOffset_));
  return blockEnd_;
}

// Hands the captured field of a well-formed record to the sink, then the
// record's end.
[[gnu::always_inline]] inline void CsvParser::deliverScanned(std::size_t fields) {
  if (captureIndex_ < fields) {
    if (!scannedEscaped_) {
      sink_.onField(captureIndex_, std::string_view(scannedBegin_, scannedEnd_ - scannedBegin_));
    } else {
      field_.clear();
      for (const char* p = scannedBegin_; p < scannedEnd_; ++p) {
        if (*p == '\r' && p[1] == '\n') {
          continue;  // CR LF reaches the value as LF
        }
        field_.push_back(*p);
        if (*p == '"') {
          ++p;  // the second of a doubled pair
        }
      }
      sink_.onField(captureIndex_, field_);
    }
  }
  sink_.onRecordEnd();
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool cpuHasPopcount() {
  static const bool has = __builtin_cpu_supports("popcnt");
  return has;
}
#endif

}  // namespace

// The record path. Returns the first byte that it leaves to the state
// machine: the start of a record it could not take, or the block's end.
const char* CsvParser::scanRecords(const char* p) {
#if defined(__x86_64__) || defined(__i386__)
  // Counting a record's commas with the popcount instruction (nearly every
  // x86-64 CPU since 2008 has it) made the whole run on unquoted files about
  // a tenth faster than walking the commas one by one.
  if (cpuHasPopcount()) {
    return scanRecordsWithPopcount(p);
  }
#endif
  return scanRecordsHere(p);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) const char* CsvParser::scanRecordsWithPopcount(const char* p) {
  return scanRecordsHere(p);
}
#endif

[[gnu::always_inline]] inline const char* CsvParser::scanRecordsHere(const char* p) {
  if (!marksMade_) {
    const std::size_t size = static_cast<std::size_t>(blockEnd_ - blockBegin_);
    commaMarks_.resize((size + 63) / 64);
    otherMarks_.resize((size + 63) / 64);
    quoteMarks_.resize((size + 63) / 64);
    markSpecialBytes(blockBegin_, size, commaMarks_.data(), otherMarks_.data(), quoteMarks_.data());
    marksMade_ = true;
  }
  while (p != blockEnd_ && canScanRecords()) {
    const char* next = scanPlainRecord(p);
    if (next == p) {
      next = scanQuotedRecord(p);
    }
    if (next == nullptr) {
      break;
    }
    p = next;
  }
  return p;
}

// A record without quotes or CR data, the common kind: its end is the
// first quote, LF or CR, and its fields lie between the commas before it.
// Returns the byte after the record (or empty line); `record` when the
// record holds a quote or CR data; nullptr, with the parser as it was, when
// the state machine must take the record.
[[gnu::always_inline]] inline const char* CsvParser::scanPlainRecord(const char* record) {
  const std::uint64_t* const commas = commaMarks_.data();
  const std::uint64_t* const others = otherMarks_.data();
  const std::size_t wordCount = otherMarks_.size();
  const std::size_t from = static_cast<std::size_t>(record - blockBegin_);
  std::size_t word = from / 64;
  std::uint64_t bits = others[word] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++word == wordCount) {
      return nullptr;  // the record runs past the block
    }
    bits = others[word];
  }
  const std::size_t to = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  const char* const lineEnd = blockBegin_ + to;
  const char* lineFeed = lineEnd;
  if (*lineEnd != '\n') {
    if (*lineEnd == '"') {
      return record;
    }
    if (lineEnd + 1 == blockEnd_) {
      return nullptr;  // a CR whose fate lies in the next block
    }
    if (lineEnd[1] != '\n') {
      return record;
    }
    lineFeed = lineEnd + 1;
  }
  if (lineEnd != record) {
    const std::size_t count = countMarks(commas, from, to);  // fields - 1
    if (count + 1 != expectedFields_) {
      return nullptr;
    }
    const std::size_t capture = captureIndex_;
    std::size_t begin = from;
    std::size_t end = to;
    if (capture <= count) {
      if (capture > 0) {
        begin = findMark(commas, from, capture - 1) + 1;
      }
      if (capture < count) {
        end = findMark(commas, begin, 0);
      }
    }
    scannedBegin_ = blockBegin_ + begin;
    scannedEnd_ = blockBegin_ + end;
    scannedEscaped_ = false;
    startLine(offsetOf(lineFeed));
    deliverScanned(count + 1);
  } else {
    startLine(offsetOf(lineFeed));  // an empty line
  }
  return lineFeed + 1;
}

// A record with quotes or CR data. Each 64-byte word is read at once: the
// parity of the quotes before a byte tells whether it lies inside quotes,
// so the commas and line ends outside quotes are the separators; an opening
// quote must start a field or follow a closing quote (a doubled quote), and
// a closing quote must be followed by a comma, a quote or a line end. No
// branch depends on where the quotes fall: a quarter less time for the
// whole run on quoted files than reading them from mark to mark, whose
// branches the quotes' random places defeated. Returns as scanPlainRecord.
[[gnu::always_inline]] inline const char* CsvParser::scanQuotedRecord(const char* record) {
  const std::uint64_t* const commas = commaMarks_.data();
  const std::uint64_t* const others = otherMarks_.data();
  const std::uint64_t* const quotes = quoteMarks_.data();
  const std::size_t size = static_cast<std::size_t>(blockEnd_ - blockBegin_);
  const std::size_t wordCount = otherMarks_.size();
  const std::size_t from = static_cast<std::size_t>(record - blockBegin_);
  const std::size_t capture = captureIndex_;
  std::size_t commaCount = 0;  // outside quotes, before this word
  std::size_t begin = from;    // of the captured field
  std::size_t end = kNoField;  // of the captured field, once known
  std::uint64_t inside = 0;    // all ones when the last word ended inside quotes
  std::uint64_t fieldStartCarry = std::uint64_t{1} << (from % 64);
  std::uint64_t afterClosingCarry = 0;
  std::int64_t lines = 0;
  for (std::size_t word = from / 64; word < wordCount; ++word) {
    const std::uint64_t valid =
        word == from / 64 ? ~std::uint64_t{0} << (from % 64) : ~std::uint64_t{0};
    const std::uint64_t q = quotes[word] & valid;
    const std::uint64_t insideBits = prefixXor(q) ^ inside;  // opening quotes in, closing out
    const std::uint64_t commaBits = commas[word] & valid & ~insideBits;
    const std::uint64_t lineEnds = others[word] & ~quotes[word] & valid;
    const std::uint64_t opening = q & insideBits;
    const std::uint64_t closing = q & ~insideBits;
    const std::uint64_t afterClosing = closing << 1 | afterClosingCarry;

    // The record ends at the first LF outside quotes, or at a CR before it.
    std::uint64_t keep = ~std::uint64_t{0};  // the bits of this word in the record
    const char* lineEnd = nullptr;
    const char* lineFeed = nullptr;
    for (std::uint64_t bits = lineEnds & ~insideBits; bits != 0; bits &= bits - 1) {
      const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      const char* byte = blockBegin_ + at;
      if (*byte == '\n') {
        lineEnd = lineFeed = byte;
      } else if (at + 1 == size) {
        return nullptr;  // a CR whose fate lies in the next block
      } else if (byte[1] == '\n') {
        lineEnd = byte;
        lineFeed = byte + 1;
      } else if ((afterClosing >> (at % 64) & 1) != 0) {
        return nullptr;  // a closing quote, then CR data
      } else {
        continue;
      }
      keep = ~std::uint64_t{0} >> (63 - at % 64);  // up to the line end
      break;
    }
    const std::uint64_t fieldStarts = (commaBits << 1 | fieldStartCarry) & keep;
    if ((opening & keep & ~(fieldStarts | afterClosing)) != 0 ||
        (afterClosing & keep & ~(commaBits | q | lineEnds)) != 0) {
      return nullptr;  // a misplaced quote: the state machine tells which
    }
    for (std::uint64_t bits = lineEnds & keep; bits != 0; bits &= bits - 1) {
      lines += blockBegin_[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))] == '\n';
    }
    lines += lineFeed != lineEnd;  // the LF of a CR LF
    // The captured field lies between the outside commas number capture - 1
    // and capture.
    std::uint64_t fieldCommas = commaBits & keep;
    if (lineEnd != nullptr) {
      fieldCommas &= ~(std::uint64_t{1} << (lineEnd - blockBegin_) % 64);
    }
    const std::size_t inWord = static_cast<std::size_t>(countBits(fieldCommas));
    if (capture > commaCount && capture - 1 < commaCount + inWord) {
      std::uint64_t bits = fieldCommas;
      for (std::size_t skip = capture - 1 - commaCount; skip > 0; --skip) {
        bits &= bits - 1;
      }
      begin = word * 64 + static_cast<std::size_t>(std::countr_zero(bits)) + 1;
    }
    if (capture >= commaCount && capture < commaCount + inWord) {
      std::uint64_t bits = fieldCommas;
      for (std::size_t skip = capture - commaCount; skip > 0; --skip) {
        bits &= bits - 1;
      }
      end = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    }
    commaCount += inWord;

    if (lineEnd != nullptr) {
      if (commaCount + 1 != expectedFields_) {
        return nullptr;
      }
      if (end == kNoField) {
        end = static_cast<std::size_t>(lineEnd - blockBegin_);
      }
      scannedEscaped_ = false;
      if (begin < end && blockBegin_[begin] == '"') {
        // Between its quotes; copied when it holds a quote or a line end.
        ++begin, --end;
        scannedEscaped_ = begin < end && countMarks(others, begin, end) != 0;
      }
      scannedBegin_ = blockBegin_ + begin;
      scannedEnd_ = blockBegin_ + end;
      line_ += lines;
      lineStart_ = offsetOf(lineFeed) + 1;
      deliverScanned(commaCount + 1);
      return lineFeed + 1;
    }
    inside = 0 - (insideBits >> 63);
    fieldStartCarry = commaBits >> 63;
    afterClosingCarry = closing >> 63;
  }
  return nullptr;  // the record runs past the block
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
        beginField(nullptr);
        endField(nullptr);
        endRecord();
        break;
      case State::Unquoted:
        endField(nullptr);
        endRecord();
        break;
      case State::Quoted: {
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
        if (quoteMayBeDoubled_) {
          quoteMayBeDoubled_ = false;
          endField(nullptr);
        }
        endRecord();
        break;
    }
  }
  if (error_) {
    return std::unexpected(*error_);
  }
  return {};
}

void CsvParser::startLine(std::uint64_t lineFeedOffset) {
  ++line_;
  lineStart_ = lineFeedOffset + 1;
}

void CsvParser::beginField(const char* p) {
  fieldSpilled_ = false;
  if (capturing()) {
    field_.clear();
    runStart_ = p;
  } else {
    runStart_ = nullptr;
  }
}

void CsvParser::keepFieldBytes(const char* from, const char* to) {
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
  if (inThisBlock && !fieldSpilled_) {
    sink_.onField(fieldIndex_, std::string_view(runStart_, valueEnd - runStart_));
  } else {
    if (inThisBlock) {
      field_.append(runStart_, valueEnd);
    }
    sink_.onField(fieldIndex_, field_);  // cleared when the field began
  }
  runStart_ = nullptr;
}

void CsvParser::endRecord() {
  const std::size_t fields = fieldIndex_ + 1;
  if (expectedFields_ == 0) {
    expectedFields_ = fields;
  } else if (fields != expectedFields_) {
    fail(Cause::FieldCount, recordLine_, 0);
    return;
  }
  state_ = State::RecordStart;
  fieldIndex_ = 0;
  sink_.onRecordEnd();
}

void CsvParser::fail(Cause cause, std::int64_t line, std::int64_t column) {
  std::string message;
  if (cause == Cause::FieldCount) {
    message = "record on line " + std::to_string(recordLine_) + ": " + std::string(kFieldCount);
  } else {
    const std::string_view text = cause == Cause::BareQuote ? kBareQuote : kQuoteError;
    const std::string where =
        "parse error on line " + std::to_string(line) + ", column " + std::to_string(column);
    message = line == recordLine_ ? where + ": " + std::string(text)
                                  : "record on line " + std::to_string(recordLine_) + "; " + where +
                                        ": " + std::string(text);
  }
  error_ = Error{ErrorKind::Format, std::move(message)};
}

namespace {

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
  for (std::size_t at = 0; at < text.size(); at += blockSize) {
    parser.feed(text.substr(at, blockSize));
  }
  if (auto done = parser.finish(); !done) {
    return std::unexpected(done.error());
  }
  return collector.take();
}

}  // namespace csvshare
