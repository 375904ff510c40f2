#include "compare/csv_reader.h"

#include <algorithm>
#include <bit>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "compare/byte_scan.h"

namespace csvshare {

namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuoteError = "extraneous or missing \" in quoted-field";
constexpr std::string_view kFieldCount = "wrong number of fields";

// Bytes that can end or change an unquoted field, and a quoted one.
constexpr ByteSet kUnquotedStops{',', '"', '\n', '\r'};
constexpr ByteSet kQuotedStops{'"', '\n', '\r', '\r'};

struct FieldBounds {
  std::size_t begin, end;
};

// Where field `index` of a record lies, from the marks of its `count`
// separating commas between the positions `from` and `to`; an index past the
// last field (no capture) gives the whole record, which is not delivered.
CSVSHARE_INLINE FieldBounds locateField(const std::uint64_t* commas, std::size_t from,
                                        std::size_t to, std::size_t count, std::size_t index) {
  FieldBounds field{from, to};
  if (index <= count) {
    if (index > 0) {
      field.begin = findMark(commas, from, index - 1) + 1;
    }
    if (index < count) {
      field.end = findMark(commas, field.begin, 0);
    }
  }
  return field;
}

}  // namespace

void CsvParser::feed(std::string_view block) {
  if (error_ || block.empty()) {
    blockOffset_ += block.size();
    return;
  }
  blockBegin_ = block.data();
  blockEnd_ = blockBegin_ + block.size();
  marksMade_ = false;
  structureMade_ = false;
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

// Hands a well-formed record, and its captured field, to the sink.
[[gnu::always_inline]] inline void CsvParser::deliverScanned(std::size_t fields) {
  if (captureIndex_ >= fields) {
    sink_.onRecordEnd();
    return;
  }
  if (!scannedEscaped_) {
    sink_.onCapturedRecord(captureIndex_,
                           std::string_view(scannedBegin_, scannedEnd_ - scannedBegin_));
    return;
  }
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
  sink_.onCapturedRecord(captureIndex_, field_);
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool cpuHasPopcount() {
  static const bool has = __builtin_cpu_supports("popcnt");
  return has;
}

bool cpuHasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul");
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
    const std::size_t words = (size + 63) / 64;
    commaMarks_.resize(words);
    otherMarks_.resize(words);
    quoteMarks_.resize(words);
    markSpecialBytes(blockBegin_, size, commaMarks_.data(), otherMarks_.data(), quoteMarks_.data());
    marksMade_ = true;
  }
  while (p != blockEnd_ && canScanRecords()) {
    // Once a block has shown quotes, its records are read from the quoted
    // marks alone: trying each record as plain first missed on most.
    const char* next = structureMade_ ? p : scanPlainRecord(p);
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
  const std::size_t from = static_cast<std::size_t>(record - blockBegin_);
  const std::size_t to = findNextMark(otherMarks_.data(), otherMarks_.size(), from);
  if (to == kNoField) {
    return nullptr;  // the record runs past the block
  }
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
    const auto [begin, end] = locateField(commas, from, to, count, captureIndex_);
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

// Marks, from the record start `from` to the block's end, where the
// structure of quoted records lies. The parity of the quotes before a byte
// tells whether it lies inside quotes; the commas and line ends outside are
// the separators. An opening quote must start a field or follow a closing
// quote (a doubled quote), and a closing quote must be followed by a comma,
// a quote or a line end; any other quote is marked as misplaced. The marks
// stay true for every later record start of the block reached without an
// error: a well-formed record holds an even number of quotes.
void CsvParser::markQuotedStructure(std::size_t from) {
#if defined(__x86_64__) || defined(__i386__)
  // The carry-less multiply (nearly every x86-64 CPU since 2010 has it)
  // takes the prefix XOR in one instruction instead of twelve.
  if (cpuHasCarrylessMultiply()) {
    markQuotedStructureWithClmul(from);
    return;
  }
#endif
  markQuotedStructureHere(from, [](std::uint64_t x) { return prefixXor(x); });
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("pclmul"))) void CsvParser::markQuotedStructureWithClmul(std::size_t from) {
  markQuotedStructureHere(
      from, [](std::uint64_t x) __attribute__((target("pclmul"))) {
        const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)),
                                                     _mm_set1_epi8(-1), 0);
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
      });
}
#endif

template <class PrefixXor>
[[gnu::always_inline]] inline void CsvParser::markQuotedStructureHere(std::size_t from,
                                                                      PrefixXor prefixXorOf) {
  const std::uint64_t* const commas = commaMarks_.data();
  const std::uint64_t* const others = otherMarks_.data();
  const std::uint64_t* const quotes = quoteMarks_.data();
  const std::size_t wordCount = quoteMarks_.size();
  fieldCommaMarks_.resize(wordCount);
  recordEndMarks_.resize(wordCount);
  misplacedQuoteMarks_.resize(wordCount);
  unusualMarks_.resize(wordCount);
  std::uint64_t* const fieldCommaMarks = fieldCommaMarks_.data();
  std::uint64_t* const recordEndMarks = recordEndMarks_.data();
  std::uint64_t* const misplacedQuoteMarks = misplacedQuoteMarks_.data();
  std::uint64_t* const unusualMarks = unusualMarks_.data();
  std::uint64_t inside = 0;  // all ones when the last word ended inside quotes
  std::uint64_t fieldStartCarry = std::uint64_t{1} << (from % 64);
  std::uint64_t afterClosingCarry = 0;
  std::uint64_t valid = ~std::uint64_t{0} << (from % 64);  // the first word starts at `from`
  for (std::size_t word = from / 64; word < wordCount; ++word, valid = ~std::uint64_t{0}) {
    const std::uint64_t q = quotes[word] & valid;
    const std::uint64_t insideBits = prefixXorOf(q) ^ inside;  // opening quotes in, closing out
    const std::uint64_t breaks = others[word] & ~q & valid;
    const std::uint64_t fieldCommas = commas[word] & valid & ~insideBits;
    const std::uint64_t recordEnds = breaks & ~insideBits;
    const std::uint64_t opening = q & insideBits;
    const std::uint64_t closing = q & ~insideBits;
    const std::uint64_t separators = fieldCommas | recordEnds;
    const std::uint64_t fieldStarts = separators << 1 | fieldStartCarry;
    const std::uint64_t afterClosing = closing << 1 | afterClosingCarry;
    fieldCommaMarks[word] = fieldCommas;
    recordEndMarks[word] = recordEnds;
    const std::uint64_t misplaced =
        (opening & ~(fieldStarts | afterClosing)) | (afterClosing & ~(separators | q));
    misplacedQuoteMarks[word] = misplaced;
    unusualMarks[word] = misplaced | (breaks & insideBits);
    inside = 0 - (insideBits >> 63);
    fieldStartCarry = separators >> 63;
    afterClosingCarry = closing >> 63;
  }
  structureMade_ = true;
}

// A record with quotes, read from the marks of markQuotedStructure, in the
// same few steps as a record without. Reading each record word by word
// instead cost a third more time for the whole run on quoted files. Returns
// as scanPlainRecord; a record with CR data is left to the state machine.
[[gnu::always_inline]] inline const char* CsvParser::scanQuotedRecord(const char* record) {
  const std::size_t size = static_cast<std::size_t>(blockEnd_ - blockBegin_);
  const std::size_t from = static_cast<std::size_t>(record - blockBegin_);
  if (!structureMade_) {
    markQuotedStructure(from);
  }
  const std::size_t to = findNextMark(recordEndMarks_.data(), recordEndMarks_.size(), from);
  if (to == kNoField) {
    return nullptr;  // the record runs past the block
  }
  const char* const lineEnd = blockBegin_ + to;
  const char* lineFeed = lineEnd;
  if (*lineEnd != '\n') {
    if (to + 1 == size || lineEnd[1] != '\n') {
      return nullptr;  // CR data, or a CR whose fate lies in the next block
    }
    lineFeed = lineEnd + 1;
  }
  if (lineEnd == record) {
    startLine(offsetOf(lineFeed));  // an empty line
    return lineFeed + 1;
  }
  // Most records hold neither a misplaced quote nor a line end in quotes.
  const bool unusual = countMarks(unusualMarks_.data(), from, to) != 0;
  if (unusual && countMarks(misplacedQuoteMarks_.data(), from, to) != 0) {
    return nullptr;  // the state machine tells which quote and where
  }
  const std::uint64_t* const commas = fieldCommaMarks_.data();
  const std::size_t count = countMarks(commas, from, to);  // fields - 1
  if (count + 1 != expectedFields_) {
    return nullptr;
  }
  auto [begin, end] = locateField(commas, from, to, count, captureIndex_);
  scannedEscaped_ = false;
  if (begin < end && blockBegin_[begin] == '"') {
    // Between its quotes; copied when it holds a quote or a line end.
    ++begin, --end;
    scannedEscaped_ = begin < end && countMarks(otherMarks_.data(), begin, end) != 0;
  }
  scannedBegin_ = blockBegin_ + begin;
  scannedEnd_ = blockBegin_ + end;
  std::int64_t lines = 1;
  if (unusual) {
    lines += std::count(record, lineEnd, '\n');  // line feeds inside quotes count too
  }
  line_ += lines;
  lineStart_ = offsetOf(lineFeed) + 1;
  deliverScanned(count + 1);
  return lineFeed + 1;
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
