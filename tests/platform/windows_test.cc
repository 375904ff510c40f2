// The Windows platform layer against a real file system in a scratch folder
// (under Wine in `make test`). Reasons are compared with the system's own
// message texts, which differ between Windows and Wine.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/windows_system.h"

namespace csvshare {
namespace {

// Wraps systemMessage so each expectation below reads as the reason part of an "open <path>:
// <reason>" message.
std::string reason(DWORD code) {
  return systemMessage(code);
}

// Removes `path` and all in it, through the layer's own long-path handling
// (std::filesystem stops at 260 characters).
void removeTree(const std::string& path) {
  // A failed listing skips the loop, but RemoveDirectoryW is still tried and its result goes
  // unchecked, so cleanup never fails a test.
  if (auto names = listDirectory(path)) {
    for (const std::string& name : *names) {
      std::string entry = path + "\\" + name;
      // Attributes are read for each entry to find subdirectories, which must be emptied by
      // recursion before RemoveDirectoryW can remove them.
      DWORD attributes = ::GetFileAttributesW(systemPath(entry).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeTree(entry);
      } else {
        ::DeleteFileW(systemPath(entry).c_str());
      }
    }
  }
  ::RemoveDirectoryW(systemPath(path).c_str());
}

// Fixture that gives each test its own folder in the system temp folder, named from the process id
// and the test name. TearDown removes the folder and everything written in it.
class ScratchDir : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    // GetTempPathW returns the length without the terminating NUL, and its path ends in a
    // backslash, so the name is appended directly.
    DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(length, 0u);
    dir_ = fromWide(std::wstring_view(temp, length)) + "csvshare-" +
           std::to_string(::GetCurrentProcessId()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    // Creating the folder rather than reusing it means a folder left over with the same name fails
    // SetUp instead of handing old files to the test.
    ASSERT_TRUE(::CreateDirectoryW(systemPath(dir_).c_str(), nullptr)) << dir_;
  }
  void TearDown() override { removeTree(dir_); }

  // Joins without cleaning, so a name keeps its doubled or forward slashes exactly as the cases
  // below need.
  std::string at(const std::string& name) const { return dir_ + "\\" + name; }

  void makeDirectory(const std::string& name) const {
    ASSERT_TRUE(::CreateDirectoryW(systemPath(at(name)).c_str(), nullptr)) << name;
  }

  // Writes through the layer's own OutputFile and commits. An ASSERT here returns only from this
  // helper, not from the calling test.
  void writeFile(const std::string& name, const std::string& content) const {
    Result<OutputFile> file = OutputFile::create(at(name));
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write(content).has_value());
    ASSERT_TRUE(file->commit().has_value());
  }

  // Reads blocks of blockSize until read() returns zero. A failed open or read is recorded as a
  // non-fatal failure, and the helper then returns what was read so far, or "" when the open
  // failed.
  std::string readFile(const std::string& name, std::size_t blockSize = 4096) const {
    Result<InputFile> file = InputFile::open(at(name));
    if (!file) {
      ADD_FAILURE() << file.error().message;
      return "";
    }
    std::string content;
    std::vector<char> block(blockSize);
    while (true) {
      Result<std::size_t> got = file->read(block);
      if (!got || *got == 0) {
        // Reached both at the end of the file and on error, and this check passes only at the end.
        EXPECT_TRUE(got.has_value()) << got.error().message;
        return content;
      }
      content.append(block.data(), *got);
    }
  }

  std::string dir_;
};

// Puts `handle` in place of a standard stream for the life of the object.
class StandardHandle {
 public:
  // Saves the current handle first so the destructor can restore it. Neither handle is closed
  // here; the caller keeps both.
  StandardHandle(DWORD which, HANDLE handle) : which_(which), saved_(::GetStdHandle(which)) {
    ::SetStdHandle(which_, handle);
  }
  ~StandardHandle() { ::SetStdHandle(which_, saved_); }

 private:
  DWORD which_;
  HANDLE saved_;
};

// Cleaning accepts both slash kinds and gives backslashes: a, .., b, c, .. leaves "b". Joining
// onto a bare drive adds no separator, because "C:a.csv" is relative to that drive's current
// folder.
TEST(WindowsRules, CleanAndJoinUseWindowsRules) {
  EXPECT_EQ(cleanPath("a\\..\\b//c/../"), "b");
  EXPECT_EQ(joinPath("dir", "a.csv"), "dir\\a.csv");
  EXPECT_EQ(joinPath("C:", "a.csv"), "C:a.csv");
}

// The text is embedded in one-line error messages, so the system's trailing line end must be
// stripped and no line break may remain.
TEST(SystemMessage, IsTheSystemsTextWithoutLineEnd) {
  std::string text = reason(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

using IsMissing = ScratchDir;

// Anything that can't be reached counts as missing, including an empty path, an unknown drive or
// share, and a long path. A directory with a trailing separator is present.
TEST_F(IsMissing, Table) {
  writeFile("file.csv", "x");
  makeDirectory("dir");
  struct Case {
    const char* name;
    std::string path;
    bool want;
  };
  const std::vector<Case> cases = {
      {"file", at("file.csv"), false},
      {"file, forward slashes", dir_ + "/file.csv", false},
      {"directory", at("dir"), false},
      {"directory with trailing separator", at("dir\\"), false},
      {"missing", at("nope.csv"), true},
      {"inside a missing directory", at("nope\\x.csv"), true},
      {"empty", "", true},
      {"missing drive", "Q:\\nowhere", true},
      {"missing share", "\\\\nosuchserver\\share\\x.csv", true},
      {"long and missing", at(std::string(300, 'n')), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isMissing(c.path), c.want);
  }
}

using ListDirectory = ScratchDir;

// Names are ordered by UTF-8 bytes, so upper-case ASCII precedes lower-case, a space precedes a
// dot, and multibyte names follow all ASCII by lead byte. Subdirectories are listed with files,
// and "." and ".." are left out.
TEST_F(ListDirectory, NamesInUtf8ByteOrder) {
  // Not "b" and "B": names differing in case only are the same file here.
  for (const char* name : {"b", "C", "a.csv", "\xc3\xa9t\xc3\xa9.csv", "\xf0\x9f\x98\x80.csv", "Z",
                           "\xe6\xbc\xa2.csv", "a b"}) {
    writeFile(name, "");
  }
  makeDirectory("sub");
  Result<std::vector<std::string>> names = listDirectory(dir_);
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_EQ(*names,
            (std::vector<std::string>{"C", "Z", "a b", "a.csv", "b", "sub", "\xc3\xa9t\xc3\xa9.csv",
                                      "\xe6\xbc\xa2.csv", "\xf0\x9f\x98\x80.csv"}));
}

TEST_F(ListDirectory, EmptyDirectory) {
  Result<std::vector<std::string>> names = listDirectory(dir_);
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_TRUE(names->empty());
}

// The message repeats the directory exactly as passed, with its doubled separator, not a cleaned
// form.
TEST_F(ListDirectory, ErrorsNameTheDirectoryAsGiven) {
  writeFile("notes.txt", "x");
  Result<std::vector<std::string>> missing = listDirectory(at("nope//"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "open " + at("nope//") + ": " + reason(ERROR_PATH_NOT_FOUND));
  // Windows and Wine give different errors for a file; each its own text.
  Result<std::vector<std::string>> file = listDirectory(at("notes.txt"));
  ASSERT_FALSE(file.has_value());
  EXPECT_TRUE(file.error().message.starts_with("open " + at("notes.txt") + ": "));
}

using InputFileTest = ScratchDir;

TEST_F(InputFileTest, ReadsWholeFileInSmallBlocks) {
  // Mixes CR LF, a quoted line break, a byte above 0x7f and a NUL. Read in 3-byte blocks, the
  // content crosses block edges and must come back byte for byte.
  std::string content("a,b\r\n1,\"x\ny\"\n\xff\0z", 15);
  writeFile("data.csv", content);
  EXPECT_EQ(readFile("data.csv", 3), content);
}

TEST_F(InputFileTest, FileThatAnotherProgramWritesCanBeRead) {
  writeFile("busy.csv", "Path\nx\n");
  // This handle holds write access and shares only reading. The read must still succeed, so the
  // open must ask for read access only and allow a writer to share the file.
  HANDLE writer = ::CreateFileW(systemPath(at("busy.csv")).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readFile("busy.csv"), "Path\nx\n");
  ::CloseHandle(writer);
}

TEST_F(InputFileTest, OpenErrors) {
  makeDirectory("dir.csv");
  struct Case {
    const char* name;
    std::string path;
    ErrorKind kind;
    DWORD code;
  };
  // A directory opened as a file gives access denied, which maps to Io, not NotFound.
  const std::vector<Case> cases = {
      {"missing", at("nope.csv"), ErrorKind::NotFound, ERROR_FILE_NOT_FOUND},
      {"inside a missing directory", at("nope\\a.csv"), ErrorKind::NotFound, ERROR_PATH_NOT_FOUND},
      {"a directory", at("dir.csv"), ErrorKind::Io, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<InputFile> file = InputFile::open(c.path);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().kind, c.kind);
    EXPECT_EQ(file.error().message, "open " + c.path + ": " + reason(c.code));
  }
}

using OutputFileTest = ScratchDir;

// Until commit the old file reads unchanged, even after more than 1 MiB has been written. After
// commit the new content is in place, and no file matching .csvshare-* may remain in the folder.
TEST_F(OutputFileTest, ReplacesTheEarlierFileOnlyAtCommit) {
  writeFile("out.csv", "an older and longer report\n");
  Result<OutputFile> file = OutputFile::create(at("out.csv"));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_TRUE(file->replacesByRename());
  ASSERT_TRUE(file->write("1.00,a\n").has_value());
  ASSERT_TRUE(file->write(std::string(1 << 20, 'x')).has_value());
  EXPECT_EQ(readFile("out.csv"), "an older and longer report\n");
  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(readFile("out.csv"), "1.00,a\n" + std::string(1 << 20, 'x'));
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW(systemPath(at(".csvshare-*")).c_str(), &entry);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file is left";
  if (search != INVALID_HANDLE_VALUE) {
    ::FindClose(search);
  }
}

// A value of many MiB goes out in one call to write(), which hands it to the
// system in pieces: every byte once and in its place.
TEST_F(OutputFileTest, LongWritesArriveWholeAndInOrder) {
  // 20 MiB and 3 bytes of letters whose pattern shifts every 4093 bytes, a period that does not
  // line up with power-of-two piece sizes. A piece dropped, repeated or misplaced therefore
  // changes the result.
  std::string longValue(20 * (std::size_t{1} << 20) + 3, '\0');
  for (std::size_t i = 0; i < longValue.size(); ++i) {
    longValue[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  }
  Result<OutputFile> file = OutputFile::create(at("out.csv"));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  ASSERT_TRUE(file->write("1.00,").has_value());
  ASSERT_TRUE(file->write(longValue).has_value());
  // Starting at offset 5 puts this write out of step with the earlier pieces.
  ASSERT_TRUE(file->write(longValue.substr(5)).has_value());
  ASSERT_TRUE(file->commit().has_value());
  // EXPECT_TRUE with == avoids printing two strings of about 40 MiB when the check fails.
  EXPECT_TRUE(readFile("out.csv", std::size_t{1} << 20) ==
              "1.00," + longValue + longValue.substr(5));
}

// The OutputFile is destroyed at this brace without commit, so its write must vanish.
TEST_F(OutputFileTest, UncommittedFileLeavesTheEarlierOneAlone) {
  writeFile("out.csv", "old\n");
  {
    Result<OutputFile> file = OutputFile::create(at("out.csv"));
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write("new\n").has_value());
  }
  EXPECT_EQ(readFile("out.csv"), "old\n");
}

// Reading back what was written shows that no line end is translated: LF stays LF and CR LF stays
// as it was.
TEST_F(OutputFileTest, NoCarriageReturnIsAdded) {
  writeFile("lines.csv", "a\nb\r\nc\n");
  EXPECT_EQ(readFile("lines.csv"), "a\nb\r\nc\n");
}

// As with reading, the message carries the path exactly as given, followed by the system's reason.
TEST_F(OutputFileTest, OpenErrors) {
  makeDirectory("dir");
  struct Case {
    const char* name;
    std::string path;
    DWORD code;
  };
  const std::vector<Case> cases = {
      {"missing folder", at("nope\\out.csv"), ERROR_PATH_NOT_FOUND},
      {"directory", at("dir"), ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<OutputFile> file = OutputFile::create(c.path);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().message, "open " + c.path + ": " + reason(c.code));
  }
}

// The NUL device is not replaced by rename, yet writes and commit must still succeed on it.
TEST(OutputFile, DeviceWithoutLength) {
  Result<OutputFile> file = OutputFile::create("NUL");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_FALSE(file->replacesByRename());
  EXPECT_TRUE(file->write("1.00,a\n").has_value());
  EXPECT_TRUE(file->commit().has_value());
}

using LongPath = ScratchDir;

// Five nested folders of 60 characters each under the scratch folder go past 300 characters,
// beyond the 260-character limit of plain Win32 paths. Each call here therefore depends on the
// layer's long-path handling.
TEST_F(LongPath, FilesAndListingsBeyond260Characters) {
  std::string folder;
  for (char c : std::string("abcde")) {
    folder += (folder.empty() ? "" : "\\") + std::string(60, c);
    makeDirectory(folder);
  }
  std::string file = folder + "\\a.csv";
  ASSERT_GT(at(file).size(), 300u);
  writeFile(file, "Path\nx\n");
  EXPECT_FALSE(isMissing(at(file)));
  EXPECT_EQ(readFile(file), "Path\nx\n");
  // As the program builds entry paths: joined, then cleaned.
  Result<std::vector<std::string>> names = listDirectory(at(folder) + "/.");
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_EQ(*names, std::vector<std::string>{"a.csv"});
  EXPECT_TRUE(isMissing(at(folder + "\\nope.csv")));
}

// Both standard handles are null. Writing fails with the invalid-handle reason under the name
// /dev/stdout, and reading reports end of input. Results are checked only after the handles are
// restored, so test output goes to the real stream.
TEST(StandardStreams, ClosedHandlesBehaveAsClosedStreams) {
  Result<void> written;
  Result<std::optional<char>> byte;
  {
    StandardHandle noOutput(STD_OUTPUT_HANDLE, nullptr);
    StandardHandle noInput(STD_INPUT_HANDLE, nullptr);
    written = writeStandardOutput("1.00 a\n");
    byte = StandardInput().readByte();
  }
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message, "write /dev/stdout: " + reason(ERROR_INVALID_HANDLE));
  ASSERT_TRUE(byte.has_value()) << byte.error().message;
  EXPECT_EQ(*byte, std::nullopt);
}

// The read end is closed first, so the write finds no reader and must report ReaderGone. The write
// end is closed only after the standard handle is restored.
TEST(StandardStreams, PipeWithoutReaderIsReaderGone) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  ::CloseHandle(readEnd);
  Result<void> written;
  {
    StandardHandle output(STD_OUTPUT_HANDLE, writeEnd);
    written = writeStandardOutput("1.00 a\n");
  }
  ::CloseHandle(writeEnd);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, ErrorKind::ReaderGone);
}

TEST(StandardStreams, GoneReaderEndsTheRunQuietlyWithStatusZero) {
  // EXPECT_EXIT runs the call in a child process. The child must exit with status 0, and "^$"
  // requires that it write nothing to stderr.
  EXPECT_EXIT(endForGoneReader(), testing::ExitedWithCode(0), "^$");
}

// The write end is closed before reading, which lets the third read see end of input (an empty
// optional) instead of blocking.
TEST(StandardStreams, InputFromAPipeByteByByte) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(writeEnd, "y\n", 2, &written, nullptr));
  ::CloseHandle(writeEnd);
  std::vector<std::optional<char>> got;
  {
    StandardHandle input(STD_INPUT_HANDLE, readEnd);
    StandardInput reader;
    for (int i = 0; i < 3; ++i) {
      Result<std::optional<char>> byte = reader.readByte();
      ASSERT_TRUE(byte.has_value()) << byte.error().message;
      got.push_back(*byte);
    }
  }
  ::CloseHandle(readEnd);
  EXPECT_EQ(got, (std::vector<std::optional<char>>{'y', '\n', std::nullopt}));
}

TEST(CommandLineArguments, InvocationNameFirst) {
  // With a count of 0 and no argv, the arguments must still be found, and the first one names the
  // test executable.
  std::vector<std::string> arguments = commandLineArguments(0, nullptr);
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("platform_tests"), std::string::npos) << arguments[0];
}

// Memory that an outgrown table left to the value store and no value took
// is given back while the rest of it stays in use, in place.
TEST(TableMemory, ReleasedPagesOfAPartAreGivenBackAndTheRestStays) {
  // Two 2 MiB parts. Releasing the second must decommit it to MEM_RESERVE without freeing its
  // addresses, while the first stays committed with its byte intact, as a region of exactly one
  // part.
  constexpr std::size_t kPart = std::size_t{2} << 20;
  auto* memory = static_cast<unsigned char*>(allocateTableMemory(2 * kPart));
  ASSERT_NE(memory, nullptr);
  memory[0] = 0xab;
  releaseTableMemoryPages(memory + kPart, kPart);
  MEMORY_BASIC_INFORMATION kept{}, given{};
  ASSERT_NE(::VirtualQuery(memory, &kept, sizeof kept), 0u);
  ASSERT_NE(::VirtualQuery(memory + kPart, &given, sizeof given), 0u);
  EXPECT_EQ(kept.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(kept.RegionSize, kPart);
  EXPECT_EQ(given.State, static_cast<DWORD>(MEM_RESERVE));
  EXPECT_EQ(memory[0], 0xab);
  releaseTableMemory(memory, 2 * kPart);
}

// A long value's memory grows mostly in place, within addresses set aside
// when it last moved, and keeps every byte whether it moves or not.
TEST(GrowingMemory, GrowsMostlyInPlaceAndKeepsEveryByte) {
  // Grows from 64 KiB to 4 MiB by six doublings. Each growth must keep the old bytes and zero the
  // new half, which is then filled so the next growth has every byte to check.
  constexpr std::size_t kFirst = std::size_t{64} << 10;
  constexpr std::size_t kLast = std::size_t{4} << 20;
  auto fill = [](unsigned char* memory, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; ++at) {
      memory[at] = static_cast<unsigned char>(at * 7 + at / 4096);
    }
  };
  auto* memory = static_cast<unsigned char*>(allocateGrowingMemory(kFirst));
  ASSERT_NE(memory, nullptr);
  fill(memory, 0, kFirst);
  int moves = 0;
  for (std::size_t size = kFirst; size < kLast; size *= 2) {
    auto* grown = static_cast<unsigned char*>(growMemory(memory, size, 2 * size));
    ASSERT_NE(grown, nullptr);
    moves += grown != memory ? 1 : 0;
    memory = grown;
    for (std::size_t at = 0; at < size; ++at) {
      ASSERT_EQ(memory[at], static_cast<unsigned char>(at * 7 + at / 4096)) << size << " " << at;
    }
    ASSERT_TRUE(std::all_of(memory + size, memory + 2 * size, [](unsigned char byte) {
      return byte == 0;
    })) << size;
    fill(memory, size, 2 * size);  // the new part may be written to its end
  }
  EXPECT_LE(moves, 2);  // of six doublings
  // Released with the table-memory call at its final 4 MiB size. Its start must then be MEM_FREE,
  // which means the whole reservation is gone and not just decommitted.
  releaseTableMemory(memory, kLast);
  MEMORY_BASIC_INFORMATION released{};
  ASSERT_NE(::VirtualQuery(memory, &released, sizeof released), 0u);
  EXPECT_EQ(released.State, static_cast<DWORD>(MEM_FREE));
}

}  // namespace
}  // namespace csvshare
