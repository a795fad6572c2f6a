#include "launcher/classpath_file/classpath_file.h"

#include "launcher/launch_values.h"

namespace {

// Exactly these six bytes separate tokens, whatever the code page: 0x80 to 0xFF are token bytes.
bool IsWhitespace(int byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// Reads the next token into field; a field that gets no token is left empty. A 0x00 byte is stored like
// any other, so the value ends there. A token longer than the field leaves the field cut, holding what
// fit, and the reading stops at the first byte that found no room: a token that was cut means no VM is
// started, and nothing later in the file can change that.
void ReadToken(TextReader& reader, const FieldRef& field) {
  TextWriter writer = StartText(field.text, field.capacity);
  // The whitespace before a token may run on for any length; the token itself may need the whole field
  // and one byte more, the one that shows it does not fit.
  LimitTextReadAhead(reader, field.capacity);
  int byte = NextTextByte(reader);
  while (byte != kEndOfText && IsWhitespace(byte)) byte = NextTextByte(reader);
  while (byte != kEndOfText && !IsWhitespace(byte)) {
    PutByte(writer, static_cast<char>(byte));
    if (writer.cut) break;
    LimitTextReadAhead(reader, field.capacity - writer.used);
    byte = NextTextByte(reader);
  }
  *field.cut = EndText(writer);
}

}  // namespace

void SelectClasspathFile(const Platform& platform, LaunchSettings& settings) {
  const bool preferredExists = platform.entryExists(platform.context, kPreferredClasspathFile);
  Assign(settings.classpathFile, preferredExists ? kPreferredClasspathFile : kFallbackClasspathFile);
}

bool ReadClasspathFile(const Platform& platform, LaunchSettings& settings, size_t blockSize, bool* notText) {
  FileHandle file = 0;
  if (settings.classpathFile.text[0] == '\0' ||
      !platform.openForReading(platform.context, settings.classpathFile.text, &file))
    return false;

  // The fields after a token that does not fit are never read into: they stay empty.
  for (const LaunchValueRow& row : kLaunchValues) {
    if (row.source == ValueSource::kClasspathFile) Assign(FieldOf(row, settings), "");
  }

  TextReader reader;
  StartTextReader(reader, platform, file, blockSize);
  for (const LaunchValueRow& row : kLaunchValues) {
    if (row.source != ValueSource::kClasspathFile) continue;
    const FieldRef field = FieldOf(row, settings);
    ReadToken(reader, field);
    if (*field.cut) break;
  }
  platform.closeFile(platform.context, file);
  if (notText != nullptr) *notText = DeliveredUtf16OrNul(reader);
  return true;
}
