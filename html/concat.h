#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace csvshare::html {

// The pieces joined: message building without <format>, which g++ 12 lacks.
inline std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    out.append(part);
  }
  return out;
}

}  // namespace csvshare::html
