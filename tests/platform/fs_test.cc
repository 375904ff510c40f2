// What the files of both systems share.

#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace csvshare {
namespace {

// ".csvshare-XXXXXX.tmp", X a letter or digit.
bool isPlainlyOurs(const std::string& name) {
  if (name.size() != 20 || !name.starts_with(".csvshare-") || !name.ends_with(".tmp")) {
    return false;
  }
  return std::all_of(name.begin() + 10, name.end() - 4,
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Windows draws the noise of a retry from the clock, the process number and
// the attempt: close noises must still give other names, or a retry would
// meet the same taken name again.
TEST(TemporaryFileName, PlainlyOursAndDifferentForCloseNoises) {
  std::set<std::string> names;
  for (std::uint64_t base :
       {std::uint64_t{0}, std::uint64_t{0x5DEECE66D} << 32, ~std::uint64_t{0}}) {
    for (std::uint64_t step = 0; step < 1000; ++step) {
      const std::string name = temporaryFileName(base ^ step);
      ASSERT_TRUE(isPlainlyOurs(name)) << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(names.size(), 3000u);
}

class GrowingFile : public testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("csvshare-growing-" + std::to_string(std::random_device{}()) + ".csv"))
                .string();
  }
  void TearDown() override { std::filesystem::remove(path_); }

  std::string path_;
};

// A read that comes back short at the size the file had at the open meets
// its end; one that fills the block there does not, and later bytes count.
TEST_F(GrowingFile, IsReadPastItsSizeAtOpenUnlessAShortReadEndedThere) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t blockSize;
    std::string read;
  };
  const std::vector<Case> cases = {
      {"short read at the size", "Path\nv\n", 16, "Path\nv\n"},
      {"block filled at the size", "Path\nv\n", 7, "Path\nv\nw\n"},
      {"short read at the size after full ones", "Path\nv\n", 3, "Path\nv\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path_, std::ios::binary) << c.content;
    Result<InputFile> file = InputFile::open(path_);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    std::string content;
    std::vector<char> block(c.blockSize);
    for (;;) {
      const std::size_t before = content.size();
      Result<std::size_t> got = file->read(block);
      ASSERT_TRUE(got.has_value()) << got.error().message;
      content.append(block.data(), *got);
      if (before < c.content.size() && content.size() >= c.content.size()) {
        std::ofstream(path_, std::ios::binary | std::ios::app) << "w\n";  // grows once read
      }
      if (*got == 0) {
        break;
      }
    }
    EXPECT_EQ(content, c.read);
  }
}

}  // namespace
}  // namespace csvshare
