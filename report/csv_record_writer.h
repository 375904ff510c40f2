#pragma once

#include <string_view>

#include "compare/result_table.h"
#include "text/byte_sink.h"
#include "text/error.h"

namespace csvshare {

// True when a CSV field must be enclosed in double quotes: it is exactly "\.",
// it holds a comma, a double quote, a carriage return or a line feed, or it
// starts with white space. The empty field never is.
bool csvFieldNeedsQuotes(std::string_view field);

// Writes every row of `table` as a record into `sink` through a 64 KiB
// buffer, then flushes it: the fields separated by commas, each bare, or
// quoted with every double quote doubled and line breaks kept as they are,
// and one line feed after each record. The first failed write ends it: that
// error is returned and nothing more reaches the sink. The sink is not closed.
Result<void> writeCsvRecords(const ResultTable& table, ByteSink& sink);

}  // namespace csvshare
