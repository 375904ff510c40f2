/*
 * Streams a file through the CSV parser one block at a time, reusing the caller's buffer, until
 * end of file, a platform read error or the parser's first failure.
 */
#include "compare/read_csv.h"

#include "platform/fs.h"
#include "platform/path.h"

namespace csvshare {

Result<void> readCSV(std::string_view path, CsvParser& parser, std::span<char> buffer,
                     ComparisonProgress* progress) {
  auto file = InputFile::open(cleanPath(path));
  if (!file) {
    return std::unexpected(file.error());
  }
  for (;;) {
    auto got = file->read(buffer);
    if (!got) {
      return std::unexpected(got.error());
    }
    // A read of zero bytes marks end of file, and the parser's finish gives the result.
    if (*got == 0) {
      return parser.finish();
    }
    if (progress != nullptr) {
      progress->bytesRead(*got);
    }
    // Only the first *got bytes of the buffer hold this block.
    parser.feed(std::string_view(buffer.data(), *got));
    if (parser.failed()) {
      // The first error decides; the rest of the file cannot change it.
      return parser.finish();
    }
  }
}

}  // namespace csvshare
