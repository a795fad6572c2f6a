#include "launcher/classpath_file/classpath_file.h"

#include "launcher/text.h"

namespace {

// Exactly these six bytes separate tokens, whatever the code page: 0x80 to 0xFF are token bytes.
bool IsWhitespace(int byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// Reads the next token into field (capacity bytes, NUL included); a field that gets no token is left
// empty. A 0x00 byte is stored like any other, so the value ends there. Returns false when the token was
// longer than the field: the rest of it is consumed and dropped.
bool ReadToken(TextReader& reader, char* field, size_t capacity) {
  int byte = NextTextByte(reader);
  while (byte != kEndOfText && IsWhitespace(byte)) byte = NextTextByte(reader);

  size_t used = 0;
  bool fits = true;
  while (byte != kEndOfText && !IsWhitespace(byte)) {
    if (used + 1 < capacity) {
      field[used++] = static_cast<char>(byte);
    } else {
      fits = false;
    }
    byte = NextTextByte(reader);
  }
  field[used] = '\0';
  return fits;
}

}  // namespace

void SelectClasspathFile(const Platform& platform, LaunchSettings& settings) {
  const char* name = platform.entryExists(kPreferredClasspathFile) ? kPreferredClasspathFile : kFallbackClasspathFile;
  CopyText(settings.classpathFile, kClasspathFileCapacity, name);
}

bool ReadClasspathFile(const Platform& platform, LaunchSettings& settings, CutValues& cut, size_t blockSize) {
  FileHandle file = 0;
  if (settings.classpathFile[0] == '\0' || !platform.openForReading(settings.classpathFile, &file)) return false;

  TextReader reader;
  StartTextReader(reader, platform, file, blockSize);
  cut.classPath = !ReadToken(reader, settings.classPath, kTokenCapacity);
  cut.vmOption1 = !ReadToken(reader, settings.vmOption1, kTokenCapacity);
  cut.vmOption2 = !ReadToken(reader, settings.vmOption2, kTokenCapacity);
  platform.closeFile(file);
  return true;
}
