// The POSIX platform layer against a real file system in a scratch folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/posix_system.h"

namespace csvshare {
namespace {

using namespace std::string_literals;

// Gives each test a fresh folder under the system temporary directory and removes it with all its
// contents afterwards; at() names a file inside it.
class ScratchDir : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "csvshare-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, hence pattern.data(); if it fails, the test stops
    // before dir_ is set.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  void writeFile(const std::string& name, const std::string& content) const {
    std::ofstream(at(name), std::ios::binary) << content;
  }

  std::string readFile(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::string dir_;
};

// Points `fd` at `path` (opened with `flags`) for the life of the object.
class RedirectedDescriptor {
 public:
  // saved_ is a duplicate of the original descriptor, which the destructor puts back on fd_.
  RedirectedDescriptor(int fd, const char* path, int flags) : fd_(fd), saved_(::dup(fd)) {
    // Every C stream is flushed first, so output buffered for the old target is not written to the
    // new one.
    std::fflush(nullptr);
    int target = ::open(path, flags);
    ::dup2(target, fd_);
    ::close(target);
  }
  ~RedirectedDescriptor() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

// Reads until a read returns 0 bytes, taken as the end; a failed read adds a test failure and
// returns what was read so far.
std::string readAll(InputFile& file, std::size_t blockSize) {
  std::string content;
  std::vector<char> block(blockSize);
  while (true) {
    Result<std::size_t> got = file.read(block);
    if (!got) {
      ADD_FAILURE() << got.error().message;
      return content;
    }
    if (*got == 0) {
      return content;
    }
    content.append(block.data(), *got);
  }
}

// cleanPath and joinPath follow POSIX rules here: a\..\b is one element, and b//c/../ reduces to
// nothing after it.
TEST(PosixRules, CleanAndJoinUsePosixRules) {
  EXPECT_EQ(cleanPath("a\\..\\b//c/../"), "a\\..\\b");
  EXPECT_EQ(joinPath("dir", "a.csv"), "dir/a.csv");
}

using IsMissing = ScratchDir;

TEST_F(IsMissing, Table) {
  writeFile("file.csv", "x");
  std::filesystem::create_directory(at("dir"));
  std::filesystem::create_symlink(at("nowhere"), at("dangling"));
  // A link to itself makes a loop that can never be resolved.
  std::filesystem::create_symlink(at("loop"), at("loop"));
  std::filesystem::create_symlink(at("file.csv"), at("link"));
  struct Case {
    const char* name;
    std::string path;
    bool want;
  };
  // A dangling link, a missing folder on the way and a path through a regular file all count as
  // missing. A link loop and a name too long for the file system count as not missing, though
  // neither can be opened.
  const std::vector<Case> cases = {
      {"file", at("file.csv"), false},
      {"directory", at("dir"), false},
      {"directory with trailing separator", at("dir/"), false},
      {"link to a file", at("link"), false},
      {"missing", at("nope.csv"), true},
      {"inside a missing directory", at("nope/x.csv"), true},
      {"empty", "", true},
      {"dangling link", at("dangling"), true},
      {"link loop", at("loop"), false},
      {"through a regular file", at("file.csv/x"), true},
      {"name too long", at(std::string(300, 'n')), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isMissing(c.path), c.want);
  }
}

using ListDirectory = ScratchDir;

TEST_F(ListDirectory, NamesInByteOrder) {
  // Upper and lower case, a space, _ and bytes above ASCII come out right only when compared as
  // unsigned bytes: B and Z before _, _ before the lowercase names, and both high bytes last. The
  // sub folder is listed among the files.
  for (const char* name : {"b", "B", "a.csv", "ab", "a", "Z", "\xff", "\x80x", "_", "a b"}) {
    writeFile(name, "");
  }
  std::filesystem::create_directory(at("sub"));
  Result<std::vector<std::string>> names = listDirectory(dir_);
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_EQ(*names, (std::vector<std::string>{"B", "Z", "_", "a", "a b", "a.csv", "ab", "b", "sub",
                                              "\x80x", "\xff"}));
}

// The listing leaves out . and .., so an empty folder gives an empty vector.
TEST_F(ListDirectory, EmptyDirectory) {
  Result<std::vector<std::string>> names = listDirectory(dir_);
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_TRUE(names->empty());
}

// The C library's reason stands inside the message, its first letter in
// lower case whatever that letter is, and the error number sets the kind.
TEST(SystemError, ReasonInLowerCaseAfterOperationAndPath) {
  // Each error number gives the C library's text with its first letter lowered, after the
  // operation and the path. ENOENT maps to NotFound, EPIPE to ReaderGone, and E2BIG and EACCES to
  // Io.
  struct Case {
    int errnum;
    ErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {E2BIG, ErrorKind::Io, "read x.csv: argument list too long"},
      {ENOENT, ErrorKind::NotFound, "read x.csv: no such file or directory"},
      {EPIPE, ErrorKind::ReaderGone, "read x.csv: broken pipe"},
      {EACCES, ErrorKind::Io, "read x.csv: permission denied"},
  };
  for (const Case& c : cases) {
    const Error error = systemError("read", "x.csv", c.errnum);
    EXPECT_EQ(error.kind, c.kind) << c.message;
    EXPECT_EQ(error.message, c.message);
  }
}

// The message carries the path exactly as passed, trailing nope// included; a regular file gives
// Io and a missing folder NotFound.
TEST_F(ListDirectory, ErrorsNameTheDirectoryAsGiven) {
  writeFile("notes.txt", "x");
  struct Case {
    const char* name;
    std::string dir;
    ErrorKind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a file", at("notes.txt"), ErrorKind::Io, "open " + at("notes.txt") + ": not a directory"},
      {"missing", at("nope//"), ErrorKind::NotFound,
       "open " + at("nope//") + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<std::string>> names = listDirectory(c.dir);
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(names.error().kind, c.kind);
    EXPECT_EQ(names.error().message, c.message);
  }
}

using InputFileTest = ScratchDir;

TEST_F(InputFileTest, ReadsWholeFileInSmallBlocks) {
  // CR LF, a quoted line break, a high byte and a NUL (kept by the s literal) must come back
  // unchanged; blocks of 3 split them across reads.
  std::string content = "a,b\r\n1,\"x\ny\"\n\xff\0z"s;
  writeFile("data.csv", content);
  Result<InputFile> file = InputFile::open(at("data.csv"));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  // The moved-to object keeps the path and goes on reading from the same place.
  InputFile moved = std::move(*file);
  EXPECT_EQ(moved.path(), at("data.csv"));
  EXPECT_EQ(readAll(moved, 3), content);
}

TEST_F(InputFileTest, FifoWithoutWriterReadsAsEmpty) {
  // With no writer, the open must not block, and reading reports end of input at once.
  ASSERT_EQ(::mkfifo(at("pipe.csv").c_str(), 0600), 0);
  ::alarm(10);  // a blocked open or read fails the test instead of hanging it
  Result<InputFile> file = InputFile::open(at("pipe.csv"));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(readAll(*file, 4096), "");
  ::alarm(0);
}

// A pipe opened before its writer came still waits for the writer's data,
// though the open itself does not wait, and a short read is not its end.
TEST_F(InputFileTest, FifoWithAWriterWaitsForItsData) {
  ASSERT_EQ(::mkfifo(at("pipe.csv").c_str(), 0600), 0);
  ::alarm(10);
  Result<InputFile> file = InputFile::open(at("pipe.csv"));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  // The writer opens after InputFile::open has returned; O_NONBLOCK succeeds only because a reader
  // already holds the pipe open.
  const int writer = ::open(at("pipe.csv").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // The two parts arrive 50 ms apart, so readAll meets a short read of Path\n first and must keep
  // waiting for the rest.
  std::thread late([writer] {
    for (const std::string_view part : {"Path\n", "v\n"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(::write(writer, part.data(), part.size()), std::ssize(part));
    }
    ::close(writer);
  });
  EXPECT_EQ(readAll(*file, 4096), "Path\nv\n");
  late.join();
  ::alarm(0);
}

// Opening a folder succeeds; the failure comes at the first read, as Io with the text is a
// directory.
TEST_F(InputFileTest, DirectoryOpensAndFailsAtRead) {
  Result<InputFile> file = InputFile::open(dir_);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  char block[16];
  Result<std::size_t> got = file->read(block);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, ErrorKind::Io);
  EXPECT_EQ(got.error().message, "read " + dir_ + ": is a directory");
}

// Reads `file` in blocks of `blockSize`, calling `between` after the first
// block; the error of the read that failed, or nothing.
std::optional<std::string> readFailure(InputFile& file, const std::function<void()>& between) {
  // Four-byte blocks, so most of the file is still unread when between() runs after the first
  // block.
  std::vector<char> block(4);
  bool first = true;
  while (true) {
    Result<std::size_t> got = file.read(block);
    if (!got) {
      return got.error().message;
    }
    if (*got == 0) {
      return std::nullopt;
    }
    // std::exchange returns the old value and clears first, so between() runs once only.
    if (std::exchange(first, false)) {
      between();
    }
  }
}

TEST_F(InputFileTest, FileCutShortWhileReadFailsAtItsEnd) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::optional<std::string> failure;
  };
  // The original file is 25 bytes. Cut to 6 bytes after a 4-byte block, it ends short of the size
  // it had at the open, which is reported as shrinking. The rewrite leaves 45 bytes, longer than
  // 25, so no error comes though the content changed.
  const std::string shrank = "read " + at("data.csv") + ": file shrank while being read";
  const std::vector<Case> cases = {
      {"cut", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 6), 0); }, shrank},
      {"emptied", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); },
       shrank},
      {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "c,d\n"; },
       std::nullopt},
      {"rewritten shorter then grown past its size",
       [](const std::string& path) { std::ofstream(path) << "Path\n"
                                                         << std::string(40, 'v'); },
       std::nullopt},
      {"untouched", [](const std::string&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("data.csv", "Path\nvalue one\nvalue two\n");
    Result<InputFile> file = InputFile::open(at("data.csv"));
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(readFailure(*file, [&] { c.change(at("data.csv")); }), c.failure);
  }
}

// A sysfs attribute states a page as its size and holds a few bytes.
TEST(InputFile, PseudoFileBelowItsStatedSizeIsWhole) {
  // The attribute states a nonzero size but returns fewer bytes; reading it must end without the
  // shrink error.
  const char* attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat status;
  if (::stat(attribute, &status) != 0 || status.st_size == 0) {
    GTEST_SKIP() << "no sysfs attribute with a stated size here";
  }
  Result<InputFile> file = InputFile::open(attribute);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(readFailure(*file, [] {}), std::nullopt);
}

// Descriptor 0 is a descriptor like any other once standard input is closed.
TEST_F(InputFileTest, FilesOpenOnTheNumberOfAClosedStandardInput) {
  writeFile("in.csv", "Path\nx\n");
  std::string read;
  bool written = false;
  const int saved = ::dup(STDIN_FILENO);
  ::close(STDIN_FILENO);
  {
    Result<InputFile> in = InputFile::open(at("in.csv"));
    read = in ? readAll(*in, 64) : in.error().message;
  }
  {
    Result<OutputFile> out = OutputFile::create(at("out.csv"));
    // commit runs only when the write succeeded.
    written = out && out->write("1.00,x\n") && out->commit();
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(read, "Path\nx\n");
  EXPECT_TRUE(written);
  EXPECT_EQ(readFile("out.csv"), "1.00,x\n");
}

TEST_F(InputFileTest, MissingFile) {
  Result<InputFile> file = InputFile::open(at("nope.csv"));
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(file.error().message, "open " + at("nope.csv") + ": no such file or directory");
}

using OutputFileTest = ScratchDir;

// The names in the scratch folder, for the files a report leaves behind.
std::vector<std::string> namesIn(const std::string& dir) {
  // Sorted, so comparisons do not depend on the order of the folder's entries.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Until commit, new content goes to a temporary file beside out.csv; the old report stays readable
// and the folder holds two names.
TEST_F(OutputFileTest, ReplacesTheEarlierFileOnlyAtCommit) {
  writeFile("out.csv", "an older and longer report\n");
  Result<OutputFile> file = OutputFile::create(at("out.csv"));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  OutputFile moved = std::move(*file);
  EXPECT_TRUE(moved.replacesByRename());
  ASSERT_TRUE(moved.write("1.00,a\n").has_value());
  ASSERT_TRUE(moved.write(std::string(1 << 20, 'x')).has_value());
  EXPECT_EQ(readFile("out.csv"), "an older and longer report\n");
  EXPECT_EQ(namesIn(dir_).size(), 2u);  // and the temporary file
  // commit renames the temporary file over out.csv, leaving only that name.
  ASSERT_TRUE(moved.commit().has_value());
  EXPECT_EQ(readFile("out.csv"), "1.00,a\n" + std::string(1 << 20, 'x'));
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.csv"});
}

// Closes a descriptor the test opened.
struct Descriptor {
  // Takes ownership of an already opened descriptor; a negative value from a failed open is never
  // closed.
  explicit Descriptor(int opened) : fd(opened) {}
  ~Descriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  int fd;
};

// Pages of `fd` waiting to be written back, or nothing where the kernel
// cannot tell (cachestat came with Linux 6.5).
std::optional<std::uint64_t> dirtyPagesOf(int fd) {
  // The two structs follow the layout of the kernel's cachestat range and its five 64-bit counts;
  // only dirty is read.
  struct {
    std::uint64_t offset = 0, length = 0;  // 0: to the end
  } range;
  struct {
    std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
  } counts{};
  constexpr long kCachestat = 451;  // the same number on every Linux architecture
  // Any failure, a kernel without the call included, gives nullopt.
  if (::syscall(kCachestat, fd, &range, &counts, 0) != 0) {
    return std::nullopt;
  }
  return counts.dirty;
}

// A large report is handed to the disk while it grows, so the flush at the
// commit waits for little: from the first 8 MiB on, at most the last 8 MiB
// are dirty, also when the steps do not fall on page bounds.
TEST_F(OutputFileTest, LargeReportIsWrittenBackWhileItGrowsAndStaysWhole) {
  // With 4096-byte pages, a step of 8 MiB is 2048 pages.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  constexpr std::uint64_t kPagesOfAStep = 8 * kPiece / 4096;
  const std::string piece(kPiece, 'x');
  // A file written the same way without a write-back request shows whether
  // this file system keeps written pages dirty, which the check needs.
  Descriptor control(::open(at("control").c_str(), O_WRONLY | O_CREAT, 0600));
  // The control file gets 8 MiB with no write-back request. The check on the report is meaningful
  // only if at least a step's worth of its pages is dirty before sync_file_range and fewer are
  // dirty after it.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(::write(control.fd, piece.data(), kPiece), static_cast<ssize_t>(kPiece));
  }
  const std::optional<std::uint64_t> controlDirty = dirtyPagesOf(control.fd);
  ::sync_file_range(control.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  const std::optional<std::uint64_t> controlAfter = dirtyPagesOf(control.fd);
  const bool observable = controlDirty && controlAfter && *controlDirty >= kPagesOfAStep &&
                          *controlAfter < *controlDirty;

  Result<OutputFile> file = OutputFile::create(at("out.csv"));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  auto dirtyPagesOfTheReport = [&]() -> std::uint64_t {
    const std::vector<std::string> names = namesIn(dir_);
    EXPECT_EQ(names.size(), 2u);  // out.csv's temporary file, then the control
    Descriptor temporary(::open(at(names[0]).c_str(), O_RDONLY));
    // value_or(0) treats an unknown count as clean; this runs only when observable.
    return dirtyPagesOf(temporary.fd).value_or(0);
  };
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(file->write(piece).has_value());
  }
  // After exactly one step of 8 MiB, write-back has been asked for all of it, so at most one page
  // may still be dirty.
  if (observable) {
    EXPECT_LE(dirtyPagesOfTheReport(), 1u) << "at exactly one step";
  }
  // One byte short, so from here on the steps no longer fall on page bounds; with the single x at
  // the end the total is 8 MiB + (1 MiB − 1) + 15 MiB + 1 byte = 24 MiB.
  ASSERT_TRUE(file->write(piece.substr(1)).has_value());
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(file->write(piece).has_value());
  }
  ASSERT_TRUE(file->write("x").has_value());
  if (observable) {
    // At most one step, plus one page, of the latest writes may still be dirty.
    EXPECT_LE(dirtyPagesOfTheReport(), kPagesOfAStep + 1) << "after 24 MiB";
  }
  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(readFile("out.csv"), std::string(24 * kPiece, 'x'));
}

// A value of many MiB goes out in one call to write(), which hands it to the
// system in pieces and a step at a time: every byte once and in its place,
// whether the report is renamed into place or written in place.
TEST_F(OutputFileTest, LongWritesArriveWholeAndInOrder) {
  // Each byte depends on its index, so a piece that is dropped, doubled or moved gives a different
  // string.
  std::string longValue(20 * (std::size_t{1} << 20) + 3, '\0');
  for (std::size_t i = 0; i < longValue.size(); ++i) {
    longValue[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  }
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "renamed");
    writeFile("out.csv", "older\n");
    if (inPlace) {
      // A second hard link to out.csv makes OutputFile write into the existing file instead of
      // renaming over it.
      ASSERT_EQ(::link(at("out.csv").c_str(), at("other.csv").c_str()), 0);
    }
    Result<OutputFile> file = OutputFile::create(at("out.csv"));
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(file->replacesByRename(), !inPlace);
    ASSERT_TRUE(file->write("1.00,").has_value());
    ASSERT_TRUE(file->write(longValue).has_value());
    // Starting five bytes into the pattern, so the third write does not line up with the second.
    ASSERT_TRUE(file->write(longValue.substr(5)).has_value());
    ASSERT_TRUE(file->commit().has_value());
    // Compared with == inside EXPECT_TRUE, so a failure does not print two strings of 40 MiB.
    EXPECT_TRUE(readFile("out.csv") == "1.00," + longValue + longValue.substr(5));
    // Removes the extra link, so the next round starts with a single name.
    std::filesystem::remove(at("other.csv"));
  }
}

// The descriptor is given back at the commit: the next file opened may get
// its number, and must keep it when the report goes.
TEST_F(OutputFileTest, CommittedFileLeavesTheNextFileOpenedAlone) {
  // Held in an optional, so it can be destroyed only after the next file has been opened.
  std::optional<OutputFile> report;
  {
    Result<OutputFile> file = OutputFile::create(at("out.csv"));
    ASSERT_TRUE(file.has_value()) << file.error().message;
    report.emplace(std::move(*file));
  }
  ASSERT_TRUE(report->commit().has_value());
  writeFile("next.csv", "Path\nx\n");
  Result<InputFile> next = InputFile::open(at("next.csv"));
  ASSERT_TRUE(next.has_value()) << next.error().message;
  // The committed report's descriptor is closed and next may have reused that number; destroying
  // the report must not close it again, or readAll below would fail.
  report.reset();
  EXPECT_EQ(readAll(*next, 64), "Path\nx\n");
}

// A report destroyed without commit leaves the old file unchanged and leaves no temporary file
// behind.
TEST_F(OutputFileTest, UncommittedFileLeavesTheEarlierOneAlone) {
  writeFile("out.csv", "old\n");
  {
    Result<OutputFile> file = OutputFile::create(at("out.csv"));
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write("new\n").has_value());
  }
  EXPECT_EQ(readFile("out.csv"), "old\n");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.csv"});
}

TEST_F(OutputFileTest, ReplacedFileKeepsItsModeAndLinksTheirTarget) {
  // link2.csv points to link.csv, which points to real.csv. The write follows both links into
  // real.csv, which keeps its mode 0604, and both links are left as they were.
  writeFile("real.csv", "old\n");
  ASSERT_EQ(::chmod(at("real.csv").c_str(), 0604), 0);
  ASSERT_EQ(::symlink("real.csv", at("link.csv").c_str()), 0);
  ASSERT_EQ(::symlink("link.csv", at("link2.csv").c_str()), 0);
  Result<OutputFile> file = OutputFile::create(at("link2.csv"));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  ASSERT_TRUE(file->write("new\n").has_value());
  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(std::filesystem::read_symlink(at("link2.csv")), "link.csv");
  EXPECT_EQ(std::filesystem::read_symlink(at("link.csv")), "real.csv");
  EXPECT_EQ(readFile("real.csv"), "new\n");
  struct stat status;
  ASSERT_EQ(::stat(at("real.csv").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"link.csv", "link2.csv", "real.csv"}));
}

// link1 -> link2 -> ... -> linkN -> real.csv, reached through link1: the
// kernel follows forty links, and so must the search for the file to replace.
TEST_F(OutputFileTest, ChainOfLinksUpToTheKernelsBound) {
  struct Case {
    int links;
    bool refused;
  };
  for (const Case& c : {Case{1, false}, Case{40, false}, Case{41, true}}) {
    SCOPED_TRACE(c.links);
    // A fresh folder each round, so links from the previous count do not remain.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    writeFile("real.csv", "old\n");
    auto link = [](int n) { return "link" + std::to_string(n); };
    for (int n = 1; n <= c.links; ++n) {
      // link(n) points to link(n + 1) and the last one to real.csv; the targets are relative to
      // the folder.
      const std::string target = n == c.links ? "real.csv" : link(n + 1);
      ASSERT_EQ(::symlink(target.c_str(), at(link(n)).c_str()), 0);
    }
    Result<OutputFile> file = OutputFile::create(at(link(1)));
    if (c.refused) {
      ASSERT_FALSE(file.has_value());
      EXPECT_EQ(file.error().message,
                "open " + at(link(1)) + ": too many levels of symbolic links");
    } else {
      ASSERT_TRUE(file.has_value()) << file.error().message;
      ASSERT_TRUE(file->write("new\n").has_value());
      ASSERT_TRUE(file->commit().has_value());
    }
    EXPECT_EQ(readFile("real.csv"), c.refused ? "old\n" : "new\n");
    for (int n = 1; n <= c.links; ++n) {
      EXPECT_TRUE(std::filesystem::is_symlink(at(link(n)))) << link(n);
    }
    // Only the links and real.csv remain, so no temporary file is left, whether the open was
    // refused or committed.
    EXPECT_EQ(namesIn(dir_).size(), static_cast<std::size_t>(c.links) + 1);
  }
}

TEST_F(OutputFileTest, DanglingLinkGetsItsTargetMade) {
  // The link's target does not exist yet; commit creates made.csv there and leaves the link as it
  // was.
  ASSERT_EQ(::symlink("made.csv", at("link.csv").c_str()), 0);
  Result<OutputFile> file = OutputFile::create(at("link.csv"));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(std::filesystem::read_symlink(at("link.csv")), "made.csv");
  EXPECT_TRUE(std::filesystem::is_regular_file(at("made.csv")));
}

TEST_F(OutputFileTest, FileWithSeveralNamesIsWrittenInPlace) {
  writeFile("out.csv", "an older and longer report\n");
  // With a second hard link the report is written in place, so other.csv sees it too; the old
  // content is already gone right after create.
  ASSERT_EQ(::link(at("out.csv").c_str(), at("other.csv").c_str()), 0);
  Result<OutputFile> file = OutputFile::create(at("out.csv"));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_FALSE(file->replacesByRename());
  EXPECT_EQ(readFile("out.csv"), "");
  ASSERT_TRUE(file->write("new\n").has_value());
  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(readFile("other.csv"), "new\n");
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"other.csv", "out.csv"}));
}

TEST_F(OutputFileTest, DevicesAndPipesAreWrittenInPlace) {
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  // A device and a FIFO are written in place; no temporary file appears in the folder beside the
  // pipe.
  for (std::string path : {std::string("/dev/null"), at("pipe")}) {
    SCOPED_TRACE(path);
    Result<OutputFile> file = OutputFile::create(path);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_FALSE(file->replacesByRename());
    EXPECT_TRUE(file->commit().has_value());
  }
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"pipe"});
}

TEST_F(OutputFileTest, NewFileModeIsTakenFromUmask) {
  // Restored right after create, so only the new file sees 027: read-write for everyone, less
  // group write and all other bits, is 0640.
  mode_t saved = ::umask(027);
  Result<OutputFile> file = OutputFile::create(at("new.csv"));
  ::umask(saved);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  ASSERT_TRUE(file->commit().has_value());
  struct stat status;
  ASSERT_EQ(::stat(at("new.csv").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Each error names the path as given, followed by the C library's reason.
TEST_F(OutputFileTest, OpenErrors) {
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing folder", at("nope/out.csv"),
       "open " + at("nope/out.csv") + ": no such file or directory"},
      {"directory", dir_, "open " + dir_ + ": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<OutputFile> file = OutputFile::create(c.path);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().message, c.message);
  }
}

TEST(OutputFile, FullDeviceFailsAtWrite) {
  // /dev/full accepts the open but fails every write with no space left on device, which comes
  // back as Io.
  Result<OutputFile> file = OutputFile::create("/dev/full");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  Result<void> written = file->write("1.00,a\n");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, ErrorKind::Io);
  EXPECT_EQ(written.error().message, "write /dev/full: no space left on device");
}

// A counting table that grows gives its old memory back: none of it stays
// mapped once released.
TEST(TableMemory, ReleasedMemoryIsGivenBackToTheSystem) {
  constexpr std::size_t kBytes = std::size_t{1} << 20;
  for (void* memory : {allocateTableMemory(kBytes), allocateGrowingMemory(kBytes)}) {
    ASSERT_NE(memory, nullptr);
    releaseTableMemory(memory, kBytes);
    std::vector<unsigned char> resident(kBytes / static_cast<std::size_t>(::getpagesize()));
    // mincore fails with ENOMEM when a page of the range is unmapped, so this shows the memory was
    // unmapped, not just cleared.
    EXPECT_EQ(::mincore(memory, kBytes, resident.data()), -1);
    EXPECT_EQ(errno, ENOMEM);  // no page of the range is mapped
  }
}

// Memory that an outgrown table left to the value store and no value took
// is given back while the rest of it stays in use, in place.
TEST(TableMemory, ReleasedPagesOfAPartAreGivenBackAndTheRestStays) {
  constexpr std::size_t kPart = std::size_t{2} << 20;
  // Two 2 MiB parts are filled, so every page is resident. Releasing the upper part must drop its
  // pages while the whole range stays mapped and the lower part keeps its bytes.
  auto* memory = static_cast<unsigned char*>(allocateTableMemory(2 * kPart));
  ASSERT_NE(memory, nullptr);
  std::fill(memory, memory + 2 * kPart, 0xab);
  releaseTableMemoryPages(memory + kPart, kPart);
  const auto pages = [](std::size_t bytes) {
    return bytes / static_cast<std::size_t>(::getpagesize());
  };
  std::vector<unsigned char> resident(pages(2 * kPart));
  ASSERT_EQ(::mincore(memory, 2 * kPart, resident.data()), 0);  // still mapped, all of it
  // Bit 0 of each mincore byte tells whether that page is resident.
  EXPECT_EQ(std::count_if(resident.begin(), resident.begin() + pages(kPart),
                          [](unsigned char page) { return page & 1; }),
            pages(kPart));
  EXPECT_EQ(std::count_if(resident.begin() + pages(kPart), resident.end(),
                          [](unsigned char page) { return page & 1; }),
            0);
  EXPECT_TRUE(std::all_of(memory, memory + kPart, [](unsigned char byte) { return byte == 0xab; }));
  releaseTableMemory(memory, 2 * kPart);
}

TEST(WriteStandardOutput, FailureOtherThanClosedPipeIsReturned) {
  Result<void> written;
  {
    // Standard output points at /dev/full only inside this block.
    RedirectedDescriptor full(STDOUT_FILENO, "/dev/full", O_WRONLY);
    written = writeStandardOutput("1.00 a\n");
  }
  ASSERT_FALSE(written.has_value());
  // The message names /dev/stdout, not the device behind it.
  EXPECT_EQ(written.error().message, "write /dev/stdout: no space left on device");
}

// A closed pipe is a failed write that the caller can tell apart; the
// process ends only when the caller asks, and then as by SIGPIPE's default.
TEST(WriteStandardOutput, ClosedPipeIsReaderGoneAndEndsOnlyWhenAsked) {
  // Runs in a child process. makeClosedPipesFailWrites comes first, so the write returns broken
  // pipe instead of ending the process; exit codes 3 and 4 mark a failed setup and a wrong result.
  // Only endForGoneReader may end the child, by SIGPIPE, with nothing written to standard error.
  EXPECT_EXIT(
      {
        makeClosedPipesFailWrites();
        int ends[2];
        if (::pipe(ends) != 0) {
          std::_Exit(3);
        }
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
        Result<void> written = writeStandardOutput("1.00 a\n");
        if (written || written.error().kind != ErrorKind::ReaderGone ||
            written.error().message != "write /dev/stdout: broken pipe") {
          std::_Exit(4);
        }
        endForGoneReader();
      },
      testing::KilledBySignal(SIGPIPE), "^$");
}

TEST(StandardInput, ReadsOneByteAtATime) {
  std::string path = (std::filesystem::temp_directory_path() / "csvshare-answer-XXXXXX").string();
  int fd = ::mkstemp(path.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "y\n", 2), 2);
  ::close(fd);
  std::vector<std::optional<char>> got;
  {
    RedirectedDescriptor redirected(STDIN_FILENO, path.c_str(), O_RDONLY);
    StandardInput input;
    for (int i = 0; i < 3; ++i) {
      Result<std::optional<char>> byte = input.readByte();
      ASSERT_TRUE(byte.has_value()) << byte.error().message;
      got.push_back(*byte);
    }
  }
  ::unlink(path.c_str());
  // A two-byte file gives y, a line feed, then nullopt for end of input; reading past the end is
  // no error.
  EXPECT_EQ(got, (std::vector<std::optional<char>>{'y', '\n', std::nullopt}));
}

TEST(StandardInput, ClosedInputIsEndOfInput) {
  int saved = ::dup(STDIN_FILENO);
  ::close(STDIN_FILENO);
  // With descriptor 0 closed, the read counts as end of input, not as an error.
  Result<std::optional<char>> byte = StandardInput().readByte();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ASSERT_TRUE(byte.has_value()) << byte.error().message;
  EXPECT_EQ(*byte, std::nullopt);
}

TEST(StandardInput, ReadFailureIsReturned) {
  Result<std::optional<char>> byte;
  {
    // Standard input opened on the root folder makes the read fail with is a directory, reported
    // with /dev/stdin as the path.
    RedirectedDescriptor input(STDIN_FILENO, "/", O_RDONLY);
    byte = StandardInput().readByte();
  }
  ASSERT_FALSE(byte.has_value());
  EXPECT_EQ(byte.error().message, "read /dev/stdin: is a directory");
}

}  // namespace
}  // namespace csvshare
