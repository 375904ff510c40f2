#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/byte_sink.h"
#include "text/error.h"

namespace csvshare::testing {

// Takes every write whole, or fails every call from `failFromCall` on (counted
// from 0) with `failure`. Keeps each call's bytes so tests see the chunks.
struct RecordingSink final : ByteSink {
  std::vector<std::string> calls;
  std::size_t failFromCall = static_cast<std::size_t>(-1);
  Error failure{ErrorKind::Io, "write out.csv: no space left on device"};

  Result<void> write(std::string_view bytes) override {
    calls.emplace_back(bytes);
    if (calls.size() > failFromCall) {
      return std::unexpected(failure);
    }
    return {};
  }

  // Every byte the sink took.
  std::string bytes() const {
    std::string all;
    for (std::size_t i = 0; i < calls.size() && i < failFromCall; ++i) {
      all += calls[i];
    }
    return all;
  }
};

}  // namespace csvshare::testing
