#pragma once

#include <gmock/gmock.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/text/recording_sink.h"
#include "text/error.h"

namespace csvshare::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the test ends.
class ScratchDirectory {
 public:
  ScratchDirectory()
      : path_(std::filesystem::temp_directory_path() /
              ("csvshare-report-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directory(path_);
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path_); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string operator/(std::string_view name) const {
    return path_.string() + "/" + std::string(name);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Makes `path` the working directory for the life of the object.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether `text` starts with a log entry's "YYYY/MM/DD HH:MM:SS " prefix.
inline bool hasLogPrefix(const std::string& text) {
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  if (text.size() < shape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                    : text[i] == shape[i];
    if (!ok) {
      return false;
    }
  }
  return true;
}

// The whole text is one log entry "YYYY/MM/DD HH:MM:SS message\n".
MATCHER_P(IsLogEntry, message, "is the single log entry \"" + std::string(message) + "\"") {
  return hasLogPrefix(arg) && arg.substr(20) == std::string(message) + "\n";
}

// The whole text is one log entry whose message is `start` and then a
// reason of the system's, which its own tests check whole.
MATCHER_P(IsLogEntryWithReason, start, "is one log entry \"" + std::string(start) + "REASON\"") {
  const std::string message = hasLogPrefix(arg) ? arg.substr(20) : "";
  return message.starts_with(start) && message.size() > std::string(start).size() + 1 &&
         message.ends_with("\n") && message.find('\n') == message.size() - 1;
}

}  // namespace csvshare::testing
