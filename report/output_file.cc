/*
 * Opens the report file at the cleaned form of the typed path, ending the run on any failure, and
 * tells whether that path, typed or cleaned, already names something on disk.
 */
#include "report/output_file.h"

#include <string>
#include <utility>

#include "platform/log.h"
#include "platform/path.h"

namespace csvshare {

OutputFile createOutputFile(std::string_view outputPath) {
  auto file = OutputFile::create(cleanPath(outputPath));
  if (!file) {
    logFatal("Failed to create output file " + std::string(outputPath) + ": " +
             file.error().message);
  }
  return std::move(*file);
}

bool outputFileExists(std::string_view outputPath) {
  return !isMissing(outputPath) || (!outputPath.empty() && !isMissing(cleanPath(outputPath)));
}

}  // namespace csvshare
