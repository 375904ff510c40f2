// The record path of CsvParser: whole records at a time over the marks of a
// block, for the rows where one field or none is captured. See the design
// notes in csv_reader.h; the byte state machine is in csv_reader.cc.

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "compare/csv_reader.h"

namespace csvshare {

namespace {

struct FieldBounds {
  std::size_t begin, end;
};

// Words of zero after the comma and other marks, which locateField and
// hasMarks may read.
constexpr std::size_t kMarkPadding = 2;

// Whether a mark lies in [from, to). Up to 64 positions without a loop,
// whose exit, in the first word or the next, would often be mispredicted;
// longer spans go to countMarks. The marks must be followed by a word of
// zero.
CSVSHARE_INLINE bool hasMarks(const std::uint64_t* marks, std::size_t from, std::size_t to) {
  const std::size_t length = to - from;
  if (length > 64) {
    return countMarks(marks, from, to) != 0;
  }
  const std::size_t word = from / 64;
  const std::size_t shift = from % 64;
  // The 64 positions from `from` on; shifted in two steps, as a shift by 64
  // is undefined.
  const std::uint64_t window = marks[word] >> shift | (marks[word + 1] << 1) << (63 - shift);
  const std::uint64_t inRange = length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
  return (window & inRange) != 0;
}

// Where field `index` of a record lies, from the marks of its `count`
// separating commas between the positions `from` and `to`; an index past the
// last field (no capture) gives the whole record, which is not delivered.
// The marks must be followed by kMarkPadding words of zero.
//
// For most records, the commas around the field lie in the record's first
// two words, and are picked there with masks instead of branches: which
// word holds them changes from record to record, and a loop over the words
// mispredicted its branches about once a record. The masks took a twentieth
// off the whole run on large files, for more instructions.
CSVSHARE_INLINE FieldBounds locateField(const std::uint64_t* commas, std::size_t from,
                                        std::size_t to, std::size_t count, std::size_t index) {
  FieldBounds field{from, to};
  if (index > count) {
    return field;
  }
  std::size_t word = from / 64;
  std::uint64_t bits = commas[word] & (~std::uint64_t{0} << (from % 64));
  if (index > 0) {
    // Passes over index - 1 commas, in the first word or the second (masks
    // instead of conditions, which the compiler would turn into branches).
    std::size_t left = index - 1;
    const std::size_t inFirst = static_cast<std::size_t>(countBits(bits));
    const std::uint64_t second = 0 - std::uint64_t{left >= inFirst};  // all ones or none
    bits = (bits & ~second) | (commas[word + 1] & second);
    left -= inFirst & second;
    word += second & 1;
    bits &= bits - std::uint64_t{left != 0};
    if (bits == 0 || left > 1) {
      field.begin = findMark(commas, from, index - 1) + 1;  // a field far into the record
      word = field.begin / 64;
      bits = commas[word] & (~std::uint64_t{0} << (field.begin % 64));
    } else {
      field.begin = word * 64 + lowestBit(bits) + 1;
      bits &= bits - 1;
    }
  }
  if (index < count) {
    // The next comma, in the same word or the next.
    const std::uint64_t next = 0 - std::uint64_t{bits == 0};
    bits |= commas[word + 1] & next;
    word += next & 1;
    field.end = bits != 0 ? word * 64 + lowestBit(bits) : findMark(commas, field.begin, 0);
  }
  return field;
}

}  // namespace

// Hands a well-formed record, and its captured field, to the sink.
[[gnu::always_inline]] inline void CsvParser::deliverScanned(std::size_t fields) {
  if (captureIndex_ >= fields) {
    sink_->onRecordEnd();
    return;
  }
  if (!scannedEscaped_) {
    sink_->onCapturedRecord(captureIndex_,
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
  sink_->onCapturedRecord(captureIndex_, field_);
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool cpuHasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul");
  return has;
}
#endif

}  // namespace

// The record path. Returns the first byte that it leaves to the state
// machine: the start of a record it could not take, or the block's end.
// (Counting a record's commas with the popcount instruction, part of the
// x86-64 baseline the project builds for, made the whole run on unquoted
// files about a tenth faster than walking the commas one by one.)
const char* CsvParser::scanRecords(const char* p) {
  if (!marksMade_) {
    const std::size_t size = static_cast<std::size_t>(blockEnd_ - blockBegin_);
    const std::size_t words = (size + 63) / 64;
    commaMarks_.resize(words + kMarkPadding);
    std::fill(commaMarks_.begin() + static_cast<std::ptrdiff_t>(words), commaMarks_.end(), 0);
    otherMarks_.resize(words + kMarkPadding);
    std::fill(otherMarks_.begin() + static_cast<std::ptrdiff_t>(words), otherMarks_.end(), 0);
    markSpecialBytes(blockBegin_, size, commaMarks_.data(), otherMarks_.data());
    marksMade_ = true;
  }
  while (p != blockEnd_ && canScanRecords()) {
    const RecordRun run = takeRecords(p);
    p = run.next;
    if (run.stop == ScanStop::StateMachine) {
      break;
    }
    if (run.stop == ScanStop::QuotedRecord) {
      // Once a block has shown quotes, its records are read from the quoted
      // marks alone: trying each record as plain first missed on most.
      markQuotedStructure(static_cast<std::size_t>(p - blockBegin_));
    } else if (run.stop == ScanStop::EscapedValue) {
      const char* next = scanQuotedRecord(p);
      if (next == nullptr) {
        break;
      }
      p = next;
    }
  }
  return p;
}

// Records are read ahead into a small batch and then delivered: with no
// call to the sink in between, the scan keeps its state in registers.
[[gnu::always_inline]] inline CsvParser::RecordRun CsvParser::takeRecords(const char* p) {
  RecordBatch batch;
  const ScanStop stop = structureMade_ ? scanQuotedRecords(p, batch) : scanPlainRecords(p, batch);
  if (batch.lines == 0) {
    return {p, stop};
  }
  const RecordRun delivered = deliverRecords(p, batch);
  if (delivered.stop == ScanStop::CaptureChanged) {
    return delivered;
  }
  return {delivered.next, stop};
}

// Reads up to kMaxReadAhead records (readAhead_ while the capture may
// change) without quotes or CR data, the common kind, and the empty lines
// between them, from `p` on: a record's end is its first quote, LF or CR,
// and its fields lie between the commas before it. Returns why it stopped
// before the limit (a record with a quote or CR data, or one that the state
// machine must take), or None.
//
// Kept out of line: inlined into the block's loop, the scan had its values
// spilled to the stack, some fifteen instructions more per record.
[[gnu::noinline]] CsvParser::ScanStop CsvParser::scanPlainRecords(const char* p,
                                                                  RecordBatch& batch) const {
  const char* const base = blockBegin_;
  const std::size_t size = static_cast<std::size_t>(blockEnd_ - base);
  const std::uint64_t* const commas = commaMarks_.data();
  const std::uint64_t* const others = otherMarks_.data();
  const std::size_t wordCount = otherMarks_.size();
  const std::size_t fields = expectedFields_;
  const std::size_t index = captureIndex_;
  const std::size_t limit = captureFixed_ ? kMaxReadAhead : readAhead_;
  std::size_t from = static_cast<std::size_t>(p - base);
  std::size_t records = 0;
  batch.lines = 0;  // the empty lines; few, so counted in memory to spare a register
  ScanStop stop = ScanStop::None;
  while (records < limit && from != size) {
    const auto [to, count, _] = findNextMarkCounting(others, commas, wordCount, from);
    if (to == kNoMark) {
      stop = ScanStop::StateMachine;  // the record runs past the block
      break;
    }
    std::size_t lineFeed = to;
    if (base[to] != '\n') {
      if (base[to] == '"') {
        stop = ScanStop::QuotedRecord;
        break;
      }
      if (to + 1 == size) {
        stop = ScanStop::StateMachine;  // a CR whose fate lies in the next block
        break;
      }
      if (base[to + 1] != '\n') {
        stop = ScanStop::QuotedRecord;  // CR data
        break;
      }
      lineFeed = to + 1;
    }
    if (to != from) {
      if (count + 1 != fields) {  // count: fields - 1
        stop = ScanStop::StateMachine;
        break;
      }
      const auto [begin, end] = locateField(commas, from, to, count, index);
      batch.values[records] = std::string_view(base + begin, end - begin);
      batch.recordEnds[records] = base + lineFeed + 1;
      ++records;
    } else {
      ++batch.lines;
    }
    from = lineFeed + 1;
  }
  batch.records = records;
  batch.lines += records;
  batch.next = base + from;
  return stop;
}

// Reads records as scanPlainRecords does, from the marks of
// markQuotedStructure: a record's end is its first line end outside quotes,
// and its fields lie between the commas outside quotes before it (reading
// each record word by word instead cost a third more time for the whole run
// on quoted files). A captured field in quotes is the bytes between them,
// unless it holds a quote or a line end: such a record ends the batch
// (EscapedValue), as its value must be copied. A record with a misplaced
// quote or CR data is left to the state machine.
[[gnu::noinline]] CsvParser::ScanStop CsvParser::scanQuotedRecords(const char* p,
                                                                   RecordBatch& batch) const {
  const char* const base = blockBegin_;
  const std::size_t size = static_cast<std::size_t>(blockEnd_ - base);
  const std::uint64_t* const commas = fieldCommaMarks_.data();
  const std::uint64_t* const recordEnds = recordEndMarks_.data();
  const std::uint64_t* const unusualMarks = unusualMarks_.data();
  const std::uint64_t* const others = otherMarks_.data();
  const std::size_t wordCount = recordEndMarks_.size();
  const std::size_t fields = expectedFields_;
  const std::size_t index = captureIndex_;
  const bool captured = index < fields;
  const std::size_t limit = captureFixed_ ? kMaxReadAhead : readAhead_;
  std::size_t from = static_cast<std::size_t>(p - base);
  std::size_t records = 0;
  std::size_t lines = 0;
  ScanStop stop = ScanStop::None;
  while (records < limit && from != size) {
    // `unusual`: a misplaced quote or a line end in quotes, which most
    // records lack.
    const auto [to, count, unusual] =
        findNextMarkCounting<true>(recordEnds, commas, wordCount, from, unusualMarks);
    if (to == kNoMark) {
      stop = ScanStop::StateMachine;  // the record runs past the block
      break;
    }
    std::size_t lineFeed = to;
    if (base[to] != '\n') {
      if (to + 1 == size || base[to + 1] != '\n') {
        stop = ScanStop::StateMachine;  // CR data, or a CR whose fate lies in the next block
        break;
      }
      lineFeed = to + 1;
    }
    if (to != from) {
      if (unusual && countMarks(misplacedQuoteMarks_.data(), from, to) != 0) {
        stop = ScanStop::StateMachine;  // it tells which quote and where
        break;
      }
      if (count + 1 != fields) {  // count: fields - 1
        stop = ScanStop::StateMachine;
        break;
      }
      auto [begin, end] = locateField(commas, from, to, count, index);
      // A field in quotes is the bytes between them. Without a branch: half
      // of the fields in a quoted file may be in quotes, at random. An
      // unquoted field holds no other mark, so it is never taken as escaped.
      const std::size_t quoted = (end - begin >= 2) & (base[begin] == '"');
      begin += quoted;
      end -= quoted;
      if (captured && hasMarks(others, begin, end)) {
        stop = ScanStop::EscapedValue;
        break;
      }
      if (unusual) {
        lines += static_cast<std::size_t>(std::count(base + from, base + to, '\n'));
      }
      batch.values[records] = std::string_view(base + begin, end - begin);
      batch.recordEnds[records] = base + lineFeed + 1;
      ++records;
    }
    ++lines;
    from = lineFeed + 1;
  }
  batch.records = records;
  batch.lines = lines;
  batch.next = base + from;
  return stop;
}

// Hands read-ahead records, from `p` on, to the sink. Record by record
// while the capture may change: it stops after a record when the sink
// changed it, as the records after it were read for the old one.
CsvParser::RecordRun CsvParser::deliverRecords(const char* p, const RecordBatch& batch) {
  const std::size_t index = captureIndex_;
  const bool captured = index < expectedFields_;
  if (captureFixed_ && captured) {
    sink_->onCapturedRecords(index, std::span(batch.values, batch.records));
    line_ += static_cast<std::int64_t>(batch.lines);  // one line feed each
    lineStart_ = offsetOf(batch.next);
    return {batch.next, ScanStop::None};
  }
  for (std::size_t record = 0; record < batch.records; ++record) {
    if (captured) {
      sink_->onCapturedRecord(index, batch.values[record]);
    } else {
      sink_->onRecordEnd();
    }
    if (captureAll_ || captureIndex_ != index) {
      const char* const next = batch.recordEnds[record];
      line_ += std::count(p, next, '\n');  // one each, also for the empty lines
      lineStart_ = offsetOf(next);
      readAhead_ = 1;
      return {next, ScanStop::CaptureChanged};
    }
  }
  line_ += static_cast<std::int64_t>(batch.lines);
  lineStart_ = offsetOf(batch.next);
  readAhead_ = std::min(2 * readAhead_, kMaxReadAhead);
  return {batch.next, ScanStop::None};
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
  const std::size_t size = static_cast<std::size_t>(blockEnd_ - blockBegin_);
  const std::size_t firstWord = from / 64;
  quoteMarks_.resize((size + 63) / 64);  // its size bounds the structure marks
  markQuotes(blockBegin_ + firstWord * 64, size - firstWord * 64, quoteMarks_.data() + firstWord);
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
  fieldCommaMarks_.resize(wordCount + kMarkPadding);
  std::fill(fieldCommaMarks_.begin() + static_cast<std::ptrdiff_t>(wordCount),
            fieldCommaMarks_.end(), 0);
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

// One record read as scanQuotedRecords reads it, and delivered at once: for
// a record whose captured field must be copied. Returns the byte after the
// record (or empty line), or nullptr, with the parser as it was, when the
// state machine must take the record.
[[gnu::always_inline]] inline const char* CsvParser::scanQuotedRecord(const char* record) {
  const std::size_t size = static_cast<std::size_t>(blockEnd_ - blockBegin_);
  const std::size_t from = static_cast<std::size_t>(record - blockBegin_);
  const std::size_t to = findNextMark(recordEndMarks_.data(), recordEndMarks_.size(), from);
  if (to == kNoMark) {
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

}  // namespace csvshare
