#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace csvshare::bench {

// In-memory CSV text shaped like the whole-run corpora (make_corpus.py):
// eight columns, "Path" third, values drawn with a Zipf-like skew from a
// fixed set of paths. Seeded: the same arguments give the same text.
struct SyntheticCsv {
  std::string text;
  std::size_t rows = 0;                  // data rows
  std::vector<std::uint32_t> pathOfRow;  // the path number of every data row
  std::vector<std::string> paths;        // every possible value, unquoted
};

// `quoted`: 30 % of fields quoted, some values holding commas, doubled
// quotes or line feeds, CR LF line ends. Otherwise no quoting, LF.
SyntheticCsv makeSyntheticCsv(std::size_t rows, bool quoted, std::uint64_t seed = 1);

// The path numbers of `rows` draws with the same skew.
std::vector<std::uint32_t> drawPaths(std::size_t rows, std::uint64_t seed);
std::vector<std::string> makePaths(bool withSpecialBytes);

}  // namespace csvshare::bench
