#include "launcher/report/report.h"

#include <cstddef>
#include <cstdint>

#include "launcher/bounded_text.h"
#include "launcher/launch_values.h"

namespace {

constexpr size_t kReportBufferCapacity = 1024;

// Buffers the report and writes it in pieces. Text is written as the fields hold it; the only change is
// that every line feed, also one inside a value, becomes CR LF, so the report reads the same on every
// platform.
struct ReportWriter {
  const Platform* platform;            // writes through this table
  const ReportPlace* place;            // where the report goes
  FileHandle file;                     // the report, open for writing
  bool failed;                         // a write failed: the rest is dropped
  size_t used;                         // bytes waiting in buffer
  char buffer[kReportBufferCapacity];  // text not yet written
};

void Flush(ReportWriter& writer) {
  if (!writer.failed && writer.used > 0)
    writer.failed = !writer.platform->writeBytes(writer.platform->context, writer.file, writer.buffer, writer.used);
  writer.used = 0;
}

void PutByte(ReportWriter& writer, char byte) {
  if (writer.used == kReportBufferCapacity) Flush(writer);
  writer.buffer[writer.used++] = byte;
}

void PutText(ReportWriter& writer, const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '\n') PutByte(writer, '\r');
    PutByte(writer, *text);
  }
}

void PutLine(ReportWriter& writer, const char* text) {
  PutText(writer, text);
  PutText(writer, "\n");
}

void PutDecimalLine(ReportWriter& writer, int32_t value) {
  char digits[12];
  TextWriter decimal = StartText(digits, sizeof digits);
  PutDecimal(decimal, value);
  static_cast<void>(EndText(decimal));
  PutLine(writer, digits);
}

// Creates the report; false when it cannot be created, and the run then goes without one.
bool OpenReport(const Platform& platform, const ReportPlace& place, ReportWriter& writer) {
  writer.platform = &platform;
  writer.place = &place;
  writer.failed = false;
  writer.used = 0;
  if (place.packaged != nullptr)
    return place.packaged->createReport(place.packaged->context, place.productName, &writer.file);
  return platform.createForWriting(platform.context, kReportFileName, &writer.file);
}

// Returns whether the whole report was written (and, for the packaged build's, put in place).
bool CloseReport(ReportWriter& writer) {
  Flush(writer);
  const PackagedPlatform* packaged = writer.place->packaged;
  if (packaged != nullptr) return packaged->publishReport(packaged->context, writer.file, !writer.failed);
  writer.platform->closeFile(writer.platform->context, writer.file);
  return !writer.failed;
}

// The packaged build's lines after the sixth: one "<key>: <value>" for each fact its stages recorded.
void PutPackagedLines(ReportWriter& writer, const LaunchSettings& settings) {
  for (const LaunchValueRow& row : kLaunchValues) {
    if (row.reportKey == nullptr) continue;
    const char* text = TextOf(row, settings);
    if (text[0] == '\0' || (row.reportedOnlyWhenStarted && settings.startResult == kNoProcess)) continue;
    PutText(writer, row.reportKey);
    PutText(writer, ": ");
    for (const char* byte = text + row.reportFrom; *byte != '\0'; ++byte) {
      if (row.reportLeavesOffClosingQuote && *byte == '"' && byte[1] == '\0') break;
      if (*byte == '\n') PutByte(writer, '\r');
      PutByte(writer, *byte);
    }
    PutText(writer, "\n");
  }
}

}  // namespace

bool WriteLaunchReport(const Platform& platform, const LaunchSettings& settings, const ReportPlace& place) {
  ReportWriter writer;
  if (!OpenReport(platform, place, writer)) return false;
  // The start result, unless a stage put a fact in its place (the packaged build's hand-over).
  const LaunchValueRow* first = RowOnReportLine(kStartResultReportLine);
  if (first != nullptr && TextOf(*first, settings)[0] != '\0') {
    PutLine(writer, TextOf(*first, settings));
  } else {
    PutDecimalLine(writer, settings.startResult);
  }
  for (int line = kFirstValueReportLine; line <= kLastValueReportLine; ++line) {
    const LaunchValueRow* row = RowOnReportLine(line);
    PutLine(writer, row != nullptr ? TextOf(*row, settings) : "");
  }
  if (place.packaged != nullptr) PutPackagedLines(writer, settings);
  return CloseReport(writer);
}

bool WriteOpenErrorReport(const Platform& platform, const LaunchSettings& settings, const ReportPlace& place) {
  ReportWriter writer;
  if (!OpenReport(platform, place, writer)) return false;
  PutText(writer, "Error opening =");
  PutLine(writer, settings.classpathFile.text);
  return CloseReport(writer);
}
