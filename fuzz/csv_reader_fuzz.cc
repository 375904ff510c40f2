// Differential fuzz target: the streaming CsvParser against the plain reader.
//
// The input is a CSV text as it is. From a hash of it come the ways it is fed
// (block sizes, which fields are captured record by record), so a crash
// reproduces from the input alone. Every block is copied into its own heap
// allocation and freed after feed(), so that AddressSanitizer sees a parser
// that reads past a block or keeps a pointer into one.
//
// Both readers must agree on the records and on the whole error message;
// the records that the parser completed before an error must be those the
// plain reader completed before it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compare/csv_reader.h"
#include "fuzz/plain_csv_reader.h"

namespace csvshare::fuzz {
namespace {

// Small deterministic generator (xorshift64*), seeded from the input.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  return hash;
}

// Which fields of one record reach the sink.
struct Capture {
  enum Kind { kAll, kOne, kNone } kind = kAll;
  std::size_t index = 0;
};

struct Delivered {
  std::vector<std::pair<std::size_t, std::string>> fields;
  bool operator==(const Delivered&) const = default;
};

// Which fields the sink asks for, record by record.
struct CapturePlan {
  enum Mode {
    kAllFields,          // every field of every record
    kColumnAfterHeader,  // as the comparison: all of the header, then one column
    kRandomPerRecord,    // a new choice after each record
  } mode = kAllFields;
  Random* random = nullptr;  // for every mode but kAllFields
};

// Collects what the parser hands over and, after each record, sets the
// capture for the next one by the plan.
class RecordingSink final : public CsvRecordSink {
 public:
  explicit RecordingSink(CapturePlan plan) : plan_(plan) {}

  void attach(CsvParser& parser) {
    parser_ = &parser;
    apply(pick());
  }

  void onField(std::size_t index, std::string_view value) override {
    current_.fields.emplace_back(index, std::string(value));
  }
  void onRecordEnd() override {
    records_.push_back(std::move(current_));
    current_ = {};
    if (fieldsPerRecord_ == 0) {
      fieldsPerRecord_ = records_.back().fields.size();
      // Up to one past the last field: a column that no field reaches.
      column_ = plan_.random != nullptr ? plan_.random->below(fieldsPerRecord_ + 1) : 0;
    }
    apply(pick());
  }

  const std::vector<Delivered>& records() const { return records_; }
  const std::vector<Capture>& captures() const { return captures_; }

 private:
  Capture pick() {
    switch (plan_.mode) {
      case CapturePlan::kAllFields:
        return {};
      case CapturePlan::kColumnAfterHeader:
        return records_.empty() ? Capture{} : Capture{Capture::kOne, column_};
      case CapturePlan::kRandomPerRecord:
        break;
    }
    Capture capture;
    capture.kind = static_cast<Capture::Kind>(plan_.random->below(3));
    const std::size_t bound = fieldsPerRecord_ == 0 ? 4 : fieldsPerRecord_ + 1;
    capture.index = plan_.random->below(bound);
    return capture;
  }

  void apply(const Capture& capture) {
    captures_.push_back(capture);
    switch (capture.kind) {
      case Capture::kAll:
        parser_->captureAllFields();
        break;
      case Capture::kOne:
        if (plan_.mode != CapturePlan::kColumnAfterHeader) {
          parser_->captureField(capture.index);
        } else if (!captureFixed_) {
          // As the comparison: chosen once after the header, to the end.
          parser_->captureFieldToTheEnd(capture.index);
          captureFixed_ = true;
        }
        break;
      case Capture::kNone:
        parser_->captureNoField();
        break;
    }
  }

  CapturePlan plan_;
  CsvParser* parser_ = nullptr;
  std::size_t fieldsPerRecord_ = 0;  // 0 until the first record ended
  std::size_t column_ = 0;
  bool captureFixed_ = false;
  Delivered current_;
  std::vector<Delivered> records_;
  std::vector<Capture> captures_;  // captures_[i] applied to record i
};

std::string printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u >= 0x20 && u < 0x7f) {
      out += c;
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
      out += buffer;
    }
  }
  return out;
}

[[noreturn]] void disagree(std::string_view text, const std::string& plan, const std::string& what,
                           const std::string& want, const std::string& got) {
  std::fprintf(stderr,
               "CSV readers disagree\n  input: \"%s\"\n  fed as: %s\n  %s\n  plain reader: %s\n"
               "  CsvParser:    %s\n",
               printable(text).c_str(), plan.c_str(), what.c_str(), want.c_str(), got.c_str());
  std::abort();
}

std::string describeRecord(const Delivered& record) {
  std::string out = "[";
  for (const auto& [index, value] : record.fields) {
    out += std::to_string(index) + ":\"" + printable(value) + "\" ";
  }
  return out + "]";
}

// What the sink must have received for `record` under `capture`.
Delivered expectedDelivery(const Record& record, const Capture& capture) {
  Delivered out;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (capture.kind == Capture::kAll || (capture.kind == Capture::kOne && capture.index == i)) {
      out.fields.emplace_back(i, record[i]);
    }
  }
  return out;
}

std::string describePlan(const std::vector<std::size_t>& blocks, const CapturePlan& captures) {
  static constexpr const char* kModes[] = {"all fields", "one column after the header",
                                           "captures chosen per record"};
  std::string out = "blocks";
  for (const std::size_t size : blocks) {
    out += ' ';
    out += std::to_string(size);
  }
  out += ", ";
  out += kModes[captures.mode];
  return out;
}

// Feeds `text` in pieces of the given sizes (the last one takes the rest),
// each from its own allocation, and checks the outcome against `want`.
void checkFeeding(std::string_view text, const std::vector<std::size_t>& sizes,
                  CapturePlan captures, const PlainCsvResult& want) {
  RecordingSink sink(captures);
  CsvParser parser(sink);
  sink.attach(parser);
  std::vector<std::size_t> taken;
  std::size_t at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    const std::size_t size = i < sizes.size() ? sizes[i] : text.size() - at;
    const std::size_t take = std::min(size, text.size() - at);
    taken.push_back(take);
    const auto block = std::make_unique<char[]>(take);
    std::copy_n(text.data() + at, take, block.get());
    parser.feed(std::string_view(block.get(), take));
    at += take;
  }
  const auto plan = [&] { return describePlan(taken, captures); };  // only when needed
  const auto finished = parser.finish();
  const std::string wantError = want.error.value_or("(none)");
  const std::string gotError = finished ? "(none)" : finished.error().message;
  if (wantError != gotError) {
    disagree(text, plan(), "error", wantError, gotError);
  }
  if (parser.failed() != want.error.has_value()) {
    disagree(text, plan(), "failed()", want.error ? "true" : "false",
             parser.failed() ? "true" : "false");
  }
  const auto& got = sink.records();
  if (got.size() != want.records.size()) {
    disagree(text, plan(), "number of records", std::to_string(want.records.size()),
             std::to_string(got.size()));
  }
  for (std::size_t r = 0; r < got.size(); ++r) {
    const Delivered expected = expectedDelivery(want.records[r], sink.captures()[r]);
    if (got[r] != expected) {
      disagree(text, plan(), std::string("record ") + std::to_string(r), describeRecord(expected),
               describeRecord(got[r]));
    }
  }
}

std::vector<std::size_t> randomSizes(Random& random, std::size_t total) {
  std::vector<std::size_t> sizes;
  std::size_t covered = 0;
  const std::size_t typical = 1 + random.below(random.below(4) == 0 ? 512 : 32);
  while (covered < total) {
    // Now and then an empty block, or one far larger than the rest.
    const std::size_t pick = random.below(16);
    const std::size_t size = pick == 0   ? 0
                             : pick == 1 ? 1 + random.below(4096)
                                         : 1 + random.below(typical);
    sizes.push_back(size);
    covered += size;
  }
  return sizes;
}

void checkAgainstParseCsvText(std::string_view text, std::size_t blockSize,
                              const PlainCsvResult& want) {
  const auto got = parseCsvText(text, blockSize);
  const std::string plan = std::string("parseCsvText, block size ") + std::to_string(blockSize);
  if (!got) {
    if (got.error().message != want.error.value_or("(none)")) {
      disagree(text, plan, "error", want.error.value_or("(none)"), got.error().message);
    }
  } else if (want.error) {
    disagree(text, plan, "error", *want.error, "(none)");
  } else if (*got != want.records) {
    disagree(text, plan, "records", std::to_string(want.records.size()) + " records",
             std::to_string(got->size()) + " records, or other fields");
  }
}

// The text with a run of filler inserted before one of its structural
// bytes, so that the byte lands within eight bytes of the end of the first,
// second or third 64-byte word: short inputs, which the fuzzer favours, then
// carry open quotes, closing quotes and separators across the word ends of
// the record path, and quoted fields grow across words and blocks. Empty
// when the text has no structural byte.
std::string stretched(std::string_view text, Random& random) {
  std::vector<std::size_t> structural;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n') {
      structural.push_back(i);
    }
  }
  if (structural.empty()) {
    return {};
  }
  const std::size_t at = structural[random.below(structural.size())];
  std::size_t target = 64 * (1 + random.below(3)) - 8 + random.below(17);
  while (target <= at) {
    target += 64;
  }
  const std::size_t insertAt = random.below(at + 1);
  const char filler = random.below(4) == 0 ? ' ' : 'x';
  std::string out(text.substr(0, insertAt));
  out.append(target - at, filler);
  out.append(text.substr(insertAt));
  return out;
}

// The stretched text fed whole, split around its word ends and at random.
void checkStretched(std::string_view text, Random& random) {
  const std::string longer = stretched(text, random);
  if (longer.empty()) {
    return;
  }
  const PlainCsvResult want = readCsvPlainly(longer);
  const CapturePlan all{CapturePlan::kAllFields, nullptr};
  const CapturePlan column{CapturePlan::kColumnAfterHeader, &random};
  checkFeeding(longer, {}, all, want);
  checkFeeding(longer, {}, column, want);
  const std::size_t split = 60 + random.below(9) + 64 * random.below(2);
  checkFeeding(longer, {split}, column, want);
  checkFeeding(longer, randomSizes(random, longer.size()), column, want);
}

}  // namespace

void checkCsvReaders(std::string_view text) {
  const PlainCsvResult want = readCsvPlainly(text);
  Random random(fnv1a(text));
  const CapturePlan all{CapturePlan::kAllFields, nullptr};
  const CapturePlan column{CapturePlan::kColumnAfterHeader, &random};
  const CapturePlan perRecord{CapturePlan::kRandomPerRecord, &random};

  checkFeeding(text, {}, all, want);  // one block
  checkFeeding(text, {}, column, want);
  checkFeeding(text, std::vector<std::size_t>(text.size(), 1), all, want);

  // Two blocks, split at every position of a short input, at some of a long one.
  constexpr std::size_t kEverySplitUpTo = 64;
  if (text.size() <= kEverySplitUpTo) {
    for (std::size_t split = 1; split < text.size(); ++split) {
      checkFeeding(text, {split}, all, want);
      checkFeeding(text, {split}, column, want);
    }
  } else {
    for (int i = 0; i < 16; ++i) {
      checkFeeding(text, {1 + random.below(text.size() - 1)}, i % 2 == 0 ? all : column, want);
    }
  }

  const CapturePlan plans[] = {all, column, perRecord};
  for (int i = 0; i < 9; ++i) {
    const auto sizes = randomSizes(random, text.size());
    checkFeeding(text, sizes, plans[i % 3], want);
  }
  checkAgainstParseCsvText(text, 1 + random.below(64), want);
  checkStretched(text, random);
}

}  // namespace csvshare::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  csvshare::fuzz::checkCsvReaders(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
