#include "report/html_report.h"

#include <array>
#include <string>
#include <utility>

#include "html/template.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "report/output_file.h"

namespace csvshare {
namespace {

constexpr const char* kTemplatePath = "templates/baseline.html";
constexpr std::string_view kTemplateName = "baseline.html";

Result<std::string> readWholeFile(std::string path) {
  auto file = InputFile::open(std::move(path));
  if (!file) {
    return std::unexpected(file.error());
  }
  std::string text;
  std::array<char, 64 * 1024> block;
  while (true) {
    auto got = file->read(block);
    if (!got) {
      return std::unexpected(got.error());
    }
    if (*got == 0) {
      return text;
    }
    text.append(block.data(), *got);
  }
}

// Reads, parses and checks the template; every failure ends the run. Done
// before the output file is touched, so a bad template leaves it as it was.
html::Template loadCheckedTemplate() {
  auto text = readWholeFile(kTemplatePath);
  if (!text) {
    logFatal("Failed to parse template file: " + text.error().message);
  }
  auto tmpl = html::parseTemplate(kTemplateName, *text);
  if (!tmpl) {
    logFatal("Failed to parse template file: " + tmpl.error().message);
  }
  if (auto checked = html::analyseTemplate(*tmpl); !checked) {
    logFatal("Failed to execute template: " + checked.error().message);
  }
  return std::move(*tmpl);
}

// The engine takes rows of its own type, which is also the table's row type:
// the table is handed over as it is, without a copy.
html::Rows rowsOf(const ResultTable& table) {
  return html::Rows(table.begin(), table.end());
}

}  // namespace

void printResultsHTML(const ResultTable& table, std::string_view outputPath) {
  const html::Template tmpl = loadCheckedTemplate();
  OutputFile file = createOutputFile(outputPath);
  auto written = html::renderTemplate(tmpl, rowsOf(table), file);
  // In place before the success line: a flush or a close can be the first
  // place a lost write shows, and a page that did not reach the disk is no
  // success.
  if (written) {
    written = file.commit();
  }
  if (!written) {
    logFatal("Failed to execute template: " + written.error().message);
  }
  // The page is complete; a failure to announce it changes nothing on disk.
  (void)writeStandardOutput("HTML file generated successfully.\n");
}

}  // namespace csvshare
