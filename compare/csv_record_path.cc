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

}  // namespace csvshare
