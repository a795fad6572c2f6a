#include "launcher/classpath_file/classpath_file.h"

#include "launcher/text.h"

namespace {

// Exactly these six bytes separate tokens, whatever the code page: 0x80 to 0xFF are token bytes.
bool IsWhitespace(int byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// Reads the next token into field (capacity bytes, NUL included); a field that gets no token is left
// empty. A 0x00 byte is stored like any other, so the value ends there. Returns false when the token is
// longer than the field: reading then stops at the first byte that finds no room, since a token that was
// cut means no VM is started and nothing later in the file can change that. The field keeps what fit.
bool ReadToken(TextReader& reader, char* field, size_t capacity) {
  // The whitespace before a token may run on for any length; the token itself may need the whole field
  // and one byte more, the one that shows it does not fit.
  LimitTextReadAhead(reader, capacity);
  int byte = NextTextByte(reader);
  while (byte != kEndOfText && IsWhitespace(byte)) byte = NextTextByte(reader);

  size_t used = 0;
  while (byte != kEndOfText && !IsWhitespace(byte)) {
    if (used + 1 == capacity) {
      field[used] = '\0';
      return false;
    }
    field[used++] = static_cast<char>(byte);
    LimitTextReadAhead(reader, capacity - used);
    byte = NextTextByte(reader);
  }
  field[used] = '\0';
  return true;
}

}  // namespace

void SelectClasspathFile(const Platform& platform, LaunchSettings& settings) {
  const char* name = platform.entryExists(platform.context, kPreferredClasspathFile) ? kPreferredClasspathFile
                                                                                     : kFallbackClasspathFile;
  // Both default names fit the field.
  static_cast<void>(CopyText(settings.classpathFile, kClasspathFileCapacity, name));
}

bool ReadClasspathFile(const Platform& platform, LaunchSettings& settings, OverlongValues& overlong, size_t blockSize) {
  FileHandle file = 0;
  if (settings.classpathFile[0] == '\0' || !platform.openForReading(platform.context, settings.classpathFile, &file))
    return false;

  // The fields after a token that does not fit are never read into: they stay empty.
  settings.classPath[0] = '\0';
  settings.vmOption1[0] = '\0';
  settings.vmOption2[0] = '\0';

  TextReader reader;
  StartTextReader(reader, platform, file, blockSize);
  // A token that does not fit ends the reading.
  overlong.classPath = !ReadToken(reader, settings.classPath, kTokenCapacity);
  overlong.vmOption1 = !overlong.classPath && !ReadToken(reader, settings.vmOption1, kTokenCapacity);
  overlong.vmOption2 =
      !overlong.classPath && !overlong.vmOption1 && !ReadToken(reader, settings.vmOption2, kTokenCapacity);
  platform.closeFile(platform.context, file);
  return true;
}
