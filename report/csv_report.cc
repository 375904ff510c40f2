#include "report/csv_report.h"

#include "platform/log.h"
#include "report/csv_record_writer.h"
#include "report/output_file.h"

namespace csvshare {

void printResultsCSV(const ResultTable& table, std::string_view outputPath) {
  OutputFile file = createOutputFile(outputPath);
  // Only a report that reached the disk whole replaces the earlier one; a
  // flush or a close can be the first place a lost write shows (a full
  // quota, a network file system), so their failures count like any other.
  auto written = writeCsvRecords(table, file);
  if (written) {
    written = file.commit();
  }
  if (!written) {
    logFatal("Failed to write record to CSV: " + written.error().message);
  }
}

}  // namespace csvshare
