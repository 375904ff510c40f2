#pragma once

// A second CSV reader for the input dialect, written to be obviously right
// rather than fast: it splits the whole text into physical lines first and
// then walks the record rules one step at a time, keeping the position as a
// line index and a byte column. It is the oracle that the streaming reader
// is checked against; keep it a literal reading of the rules, never clever.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace csvshare::fuzz {

using Record = std::vector<std::string>;

struct PlainCsvResult {
  std::vector<Record> records;       // every record completed before the error
  std::optional<std::string> error;  // the whole message of the first format error
};

// Reads all of `text`. On a format error, `records` holds the records that
// ended before it and `error` the message; otherwise `error` is empty.
PlainCsvResult readCsvPlainly(std::string_view text);

}  // namespace csvshare::fuzz
