#include "compare/record_scanner.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "compare/byte_marks.h"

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

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool cpuHasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul");
  return has;
}
#endif

}  // namespace

void RecordScanner::startBlock(const char* begin, const char* end) {
  begin_ = begin;
  size_ = static_cast<std::size_t>(end - begin);
  marksMade_ = false;
  structureMade_ = false;
}

void RecordScanner::makeMarks() {
  const std::size_t words = (size_ + 63) / 64;
  commaMarks_.resize(words + kMarkPadding);
  std::fill(commaMarks_.begin() + static_cast<std::ptrdiff_t>(words), commaMarks_.end(), 0);
  otherMarks_.resize(words + kMarkPadding);
  std::fill(otherMarks_.begin() + static_cast<std::ptrdiff_t>(words), otherMarks_.end(), 0);
  markSpecialBytes(begin_, size_, commaMarks_.data(), otherMarks_.data());
  marksMade_ = true;
}

RecordScanner::Batch RecordScanner::read(const char* p, std::size_t fields, std::size_t index) {
  if (!marksMade_) {
    makeMarks();
  }
  const auto from = static_cast<std::size_t>(p - begin_);
  Scan scan = structureMade_ ? scanQuotedRecords(from, fields, index)
                             : scanPlainRecords(from, fields, index);
  if (scan.stop == Stop::QuotedRecord) {
    // Once a block has shown quotes, its records are read from the quoted
    // marks alone: trying each record as plain first missed on most.
    markQuotedStructure(scan.next);
    if (scan.lines == 0) {
      scan = scanQuotedRecords(from, fields, index);
    }
  }
  if (scan.stop == Stop::EscapedValue && scan.lines == 0) {
    return readEscapedRecord(from, fields, index);
  }
  return {std::span(values_, scan.records), scan.lines, begin_ + scan.next,
          scan.stop == Stop::StateMachine};
}

// Reads up to kMaxBatch records without quotes or CR data, the common
// kind, and the empty lines between them, from `from` on: a record's end is
// its first quote, LF or CR, and its fields lie between the commas before
// it. Tells why it stopped before the limit (a record with a quote or CR
// data, or one that the state machine must take), or None. (Counting a
// record's commas with the popcount instruction, part of the x86-64
// baseline the project builds for, made the whole run on unquoted files
// about a tenth faster than walking the commas one by one.)
//
// Kept out of line: inlined into the block's loop, the scan had its values
// spilled to the stack, some fifteen instructions more per record.
[[gnu::noinline]] RecordScanner::Scan RecordScanner::scanPlainRecords(std::size_t from,
                                                                      std::size_t fields,
                                                                      std::size_t index) {
  const char* const base = begin_;
  const std::size_t size = size_;
  const std::uint64_t* const commas = commaMarks_.data();
  const std::uint64_t* const others = otherMarks_.data();
  const std::size_t wordCount = otherMarks_.size();
  std::size_t records = 0;
  Scan scan;  // scan.lines: the empty lines; few, so counted in memory to spare a register
  while (records < kMaxBatch && from != size) {
    const auto [to, count, _] = findNextMarkCounting(others, commas, wordCount, from);
    if (to == kNoMark) {
      scan.stop = Stop::StateMachine;  // the record runs past the block
      break;
    }
    std::size_t lineFeed = to;
    if (base[to] != '\n') {
      if (base[to] == '"') {
        scan.stop = Stop::QuotedRecord;
        break;
      }
      if (to + 1 == size) {
        scan.stop = Stop::StateMachine;  // a CR whose fate lies in the next block
        break;
      }
      if (base[to + 1] != '\n') {
        scan.stop = Stop::QuotedRecord;  // CR data
        break;
      }
      lineFeed = to + 1;
    }
    if (to != from) {
      if (count + 1 != fields) {  // count: fields - 1
        scan.stop = Stop::StateMachine;
        break;
      }
      const auto [begin, end] = locateField(commas, from, to, count, index);
      values_[records] = std::string_view(base + begin, end - begin);
      ++records;
    } else {
      ++scan.lines;
    }
    from = lineFeed + 1;
  }
  scan.records = records;
  scan.lines += records;
  scan.next = from;
  return scan;
}

// Reads records as scanPlainRecords does, from the marks of
// markQuotedStructure: a record's end is its first line end outside quotes,
// and its fields lie between the commas outside quotes before it (reading
// each record word by word instead cost a third more time for the whole run
// on quoted files). A captured field in quotes is the bytes between them,
// unless it holds a quote or a line end: such a record ends the batch
// (EscapedValue), as its value must be copied. A record with a misplaced
// quote or CR data is left to the state machine.
[[gnu::noinline]] RecordScanner::Scan RecordScanner::scanQuotedRecords(std::size_t from,
                                                                       std::size_t fields,
                                                                       std::size_t index) {
  const char* const base = begin_;
  const std::size_t size = size_;
  const std::uint64_t* const commas = fieldCommaMarks_.data();
  const std::uint64_t* const recordEnds = recordEndMarks_.data();
  const std::uint64_t* const unusualMarks = unusualMarks_.data();
  const std::uint64_t* const others = otherMarks_.data();
  const std::size_t wordCount = recordEndMarks_.size();
  const bool captured = index < fields;
  std::size_t records = 0;
  std::size_t lines = 0;
  Stop stop = Stop::None;
  while (records < kMaxBatch && from != size) {
    // `unusual`: a misplaced quote or a line end in quotes, which most
    // records lack.
    const auto [to, count, unusual] =
        findNextMarkCounting<true>(recordEnds, commas, wordCount, from, unusualMarks);
    if (to == kNoMark) {
      stop = Stop::StateMachine;  // the record runs past the block
      break;
    }
    std::size_t lineFeed = to;
    if (base[to] != '\n') {
      if (to + 1 == size || base[to + 1] != '\n') {
        stop = Stop::StateMachine;  // CR data, or a CR whose fate lies in the next block
        break;
      }
      lineFeed = to + 1;
    }
    if (to != from) {
      if (unusual && countMarks(misplacedQuoteMarks_.data(), from, to) != 0) {
        stop = Stop::StateMachine;  // it tells which quote and where
        break;
      }
      if (count + 1 != fields) {  // count: fields - 1
        stop = Stop::StateMachine;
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
        stop = Stop::EscapedValue;
        break;
      }
      if (unusual) {
        lines += static_cast<std::size_t>(std::count(base + from, base + to, '\n'));
      }
      values_[records] = std::string_view(base + begin, end - begin);
      ++records;
    }
    ++lines;
    from = lineFeed + 1;
  }
  return {records, lines, from, stop};
}

// Marks, from the record start `from` to the block's end, where the
// structure of quoted records lies. The parity of the quotes before a byte
// tells whether it lies inside quotes; the commas and line ends outside are
// the separators. An opening quote must start a field or follow a closing
// quote (a doubled quote), and a closing quote must be followed by a comma,
// a quote or a line end; any other quote is marked as misplaced. The marks
// stay true for every later record start of the block reached without an
// error: a well-formed record holds an even number of quotes.
void RecordScanner::markQuotedStructure(std::size_t from) {
  const std::size_t firstWord = from / 64;
  quoteMarks_.resize((size_ + 63) / 64);  // its size bounds the structure marks
  markQuotes(begin_ + firstWord * 64, size_ - firstWord * 64, quoteMarks_.data() + firstWord);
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
__attribute__((target("pclmul"))) void RecordScanner::markQuotedStructureWithClmul(
    std::size_t from) {
  markQuotedStructureHere(
      from, [](std::uint64_t x) __attribute__((target("pclmul"))) {
        const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)),
                                                     _mm_set1_epi8(-1), 0);
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
      });
}
#endif

template <class PrefixXor>
[[gnu::always_inline]] inline void RecordScanner::markQuotedStructureHere(std::size_t from,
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

// One record read as scanQuotedRecords reads it, for a record whose
// captured field holds a doubled quote or a line end and must be copied; or
// handed back when the state machine must take it.
RecordScanner::Batch RecordScanner::readEscapedRecord(std::size_t from, std::size_t fields,
                                                      std::size_t index) {
  const Batch handBack{{}, 0, begin_ + from, true};
  const std::size_t to = findNextMark(recordEndMarks_.data(), recordEndMarks_.size(), from);
  if (to == kNoMark || to == from) {
    return handBack;  // the record runs past the block (or is an empty line, not for here)
  }
  std::size_t lineFeed = to;
  if (begin_[to] != '\n') {
    if (to + 1 == size_ || begin_[to + 1] != '\n') {
      return handBack;  // CR data, or a CR whose fate lies in the next block
    }
    lineFeed = to + 1;
  }
  // Most records hold neither a misplaced quote nor a line end in quotes.
  const bool unusual = countMarks(unusualMarks_.data(), from, to) != 0;
  if (unusual && countMarks(misplacedQuoteMarks_.data(), from, to) != 0) {
    return handBack;  // the state machine tells which quote and where
  }
  const std::uint64_t* const commas = fieldCommaMarks_.data();
  const std::size_t count = countMarks(commas, from, to);  // fields - 1
  if (count + 1 != fields || index >= fields) {
    return handBack;
  }
  auto [begin, end] = locateField(commas, from, to, count, index);
  if (begin < end && begin_[begin] == '"') {
    ++begin, --end;  // between its quotes
  }
  escaped_.clear();
  for (const char* p = begin_ + begin; p < begin_ + end; ++p) {
    if (*p == '\r' && p[1] == '\n') {
      continue;  // CR LF reaches the value as LF
    }
    escaped_.push_back(*p);
    if (*p == '"') {
      ++p;  // the second of a doubled pair
    }
  }
  values_[0] = escaped_;
  std::size_t lines = 1;
  if (unusual) {
    // Line feeds inside quotes count too.
    lines += static_cast<std::size_t>(std::count(begin_ + from, begin_ + to, '\n'));
  }
  return {std::span(values_, 1), lines, begin_ + lineFeed + 1, false};
}

}  // namespace csvshare
