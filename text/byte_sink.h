#pragma once

#include <string_view>

#include "text/error.h"

namespace csvshare {

// Where output goes: an output file, standard output, a test's memory.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes` or returns the error.
  virtual Result<void> write(std::string_view bytes) = 0;
};

}  // namespace csvshare
