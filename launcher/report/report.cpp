#include "launcher/report/report.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t kReportBufferCapacity = 1024;

// Buffers the report and writes it in pieces. Text is written as the fields hold it; the only change is
// that every line feed, also one inside a value, becomes CR LF, so the report reads the same on every
// platform.
struct ReportWriter {
  const Platform* platform;            // writes through this table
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

// Signed decimal: a minus sign for a negative value, no plus sign, no leading zeros.
void PutDecimalLine(ReportWriter& writer, int32_t value) {
  char digits[12];
  size_t start = sizeof digits;
  digits[--start] = '\0';
  // Works on the magnitude as unsigned, so the most negative value needs no special case.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--start] = '-';
  PutLine(writer, digits + start);
}

// Creates the report; false when it cannot be created, and the run then goes without one.
bool OpenReport(const Platform& platform, ReportWriter& writer) {
  writer.platform = &platform;
  writer.failed = false;
  writer.used = 0;
  return platform.createForWriting(platform.context, kReportFileName, &writer.file);
}

void CloseReport(ReportWriter& writer) {
  Flush(writer);
  writer.platform->closeFile(writer.platform->context, writer.file);
}

}  // namespace

void WriteLaunchReport(const Platform& platform, const LaunchSettings& settings) {
  ReportWriter writer;
  if (!OpenReport(platform, writer)) return;
  PutDecimalLine(writer, settings.startResult);
  PutLine(writer, settings.classpathFile.text);
  PutLine(writer, settings.vmOption1.text);
  PutLine(writer, settings.vmOption2.text);
  PutLine(writer, settings.documentArg.text);
  PutLine(writer, settings.vmLauncher.text);
  CloseReport(writer);
}

void WriteOpenErrorReport(const Platform& platform, const LaunchSettings& settings) {
  ReportWriter writer;
  if (!OpenReport(platform, writer)) return;
  PutText(writer, "Error opening =");
  PutLine(writer, settings.classpathFile.text);
  CloseReport(writer);
}
