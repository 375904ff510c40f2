#pragma once

// The record path of the CSV reader: whole records at a time, for the rows
// of which one field or none is captured to the end of the input (every
// data row of the comparison). CsvParser asks it for batches of records
// and hands them on; the records it cannot take, it hands back.
//
// The block's commas, and its quotes, LFs and CRs, are first marked in
// bitmaps (with AVX2 where the CPU has it). A record without quotes then
// ends at its first LF or CR and its fields lie between the commas counted
// before it. From the first record with quotes on, the rest of the block is
// marked once more: its quotes, then, from the parity of the quotes before
// each byte, the commas and line ends outside quotes, and the quotes out of
// place; its records are then read the same way. A record is taken only
// once it is known to be well formed; anything else (a record that runs
// past the block, a bare quote, a misplaced quote, a wrong field count, CR
// data in a record with quotes, a CR whose next byte is in the next block)
// is handed back, from the record's first byte, to the state machine, which
// is the only place where errors are found. Together with the table's
// changes it took the whole run on large unquoted files from about 950 to
// 430 ms of CPU time per GB, and on quoted ones from 280 to 130 ms per
// 200 MB.
//
// What must stay true when changing it:
//  - A batch leaves the reader exactly where the state machine would be
//    after the same records: at a record start, past their line feeds.
//  - The comma marks (also those outside quotes) and the other marks of a
//    block are followed by words of zero (kMarkPadding), which the scan
//    reads instead of testing where the marks end.
//  - Every test of the reader holds this path against the state machine at
//    several block sizes (tests/compare/record_path_test.cc).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace csvshare {

class RecordScanner {
 public:
  // Records read at most in one batch: enough that a batch costs little
  // per record, few enough that its values stay in the cache.
  static constexpr std::size_t kMaxBatch = 64;

  struct Batch {
    // The captured field of each record, in order; valid until the next
    // read. With no field captured, each record whole.
    std::span<const std::string_view> values;
    std::size_t lines = 0;       // line feeds passed: of records, empty lines, inside quotes
    const char* next = nullptr;  // the first byte not taken, a record start
    bool handedBack = false;     // the record at `next` is the state machine's
  };

  // Marks are made for `[begin, end)` when first needed.
  void startBlock(const char* begin, const char* end);

  // Reads records of `fields` fields from `p`, a record start in the
  // block, capturing field `index` of each (none when it is `fields` or
  // more). A record whose captured field must be unescaped comes in a
  // batch of its own.
  Batch read(const char* p, std::size_t fields, std::size_t index);

 private:
  enum class Stop : std::uint8_t {
    None,          // the batch is full, or the block ended
    QuotedRecord,  // a record with a quote or CR data, to be read from the quoted marks
    EscapedValue,  // a record whose captured field must be copied
    StateMachine,  // a record that the state machine must take
  };
  struct Scan {
    std::size_t records = 0;
    std::size_t lines = 0;
    std::size_t next = 0;  // offset in the block
    Stop stop = Stop::None;
  };

  void makeMarks();
  Scan scanPlainRecords(std::size_t from, std::size_t fields, std::size_t index);
  Scan scanQuotedRecords(std::size_t from, std::size_t fields, std::size_t index);
  Batch readEscapedRecord(std::size_t from, std::size_t fields, std::size_t index);
  void markQuotedStructure(std::size_t from);
  void markQuotedStructureWithClmul(std::size_t from);
  template <class PrefixXor>
  void markQuotedStructureHere(std::size_t from, PrefixXor prefixXorOf);

  const char* begin_ = nullptr;
  std::size_t size_ = 0;
  std::string_view values_[kMaxBatch];
  std::string escaped_;  // the value of a record read by readEscapedRecord

  // The marks of the current block (made when first needed).
  std::vector<std::uint64_t> commaMarks_;
  std::vector<std::uint64_t> otherMarks_;
  std::vector<std::uint64_t> quoteMarks_;
  bool marksMade_ = false;
  // Made from the first record with quotes on, for the rest of the block:
  // commas and line ends outside quotes, the quotes out of place, and those
  // together with the LFs and CRs inside quotes (see markQuotedStructure).
  std::vector<std::uint64_t> fieldCommaMarks_;
  std::vector<std::uint64_t> recordEndMarks_;
  std::vector<std::uint64_t> misplacedQuoteMarks_;
  std::vector<std::uint64_t> unusualMarks_;  // misplaced quotes, LFs and CRs in quotes
  bool structureMade_ = false;
};

}  // namespace csvshare
