#include "compare/share_format.h"

#include <array>
#include <charconv>

namespace csvshare {

std::string formatShare(std::int64_t files, std::int64_t processed) {
  const double share = static_cast<double>(files) / static_cast<double>(processed);
  std::array<char, 32> text{};
  // to_chars is exact and correctly rounded on every platform, unlike some
  // C libraries' printf.
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(), share, std::chars_format::fixed, 2);
  return std::string(text.data(), written.ptr);
}

}  // namespace csvshare
