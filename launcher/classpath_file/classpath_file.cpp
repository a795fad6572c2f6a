#include "launcher/classpath_file/classpath_file.h"

namespace {

// Exactly these six bytes separate tokens, whatever the code page: 0x80 to 0xFF are token bytes.
bool IsWhitespace(int byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// Reads the next token into field; a field that gets no token is left empty. A 0x00 byte is stored like
// any other, so the value ends there. A token longer than the field leaves the field cut, holding what
// fit, and the reading stops at the first byte that found no room: a token that was cut means no VM is
// started, and nothing later in the file can change that.
void ReadToken(TextReader& reader, BoundedText<kTokenCapacity>& field) {
  TextWriter writer = StartField(field);
  // The whitespace before a token may run on for any length; the token itself may need the whole field
  // and one byte more, the one that shows it does not fit.
  LimitTextReadAhead(reader, kTokenCapacity);
  int byte = NextTextByte(reader);
  while (byte != kEndOfText && IsWhitespace(byte)) byte = NextTextByte(reader);
  while (byte != kEndOfText && !IsWhitespace(byte)) {
    PutByte(writer, static_cast<char>(byte));
    if (writer.cut) break;
    LimitTextReadAhead(reader, kTokenCapacity - writer.used);
    byte = NextTextByte(reader);
  }
  EndField(field, writer);
}

}  // namespace

void SelectClasspathFile(const Platform& platform, LaunchSettings& settings) {
  const bool preferredExists = platform.entryExists(platform.context, kPreferredClasspathFile);
  Assign(settings.classpathFile, preferredExists ? kPreferredClasspathFile : kFallbackClasspathFile);
}

bool ReadClasspathFile(const Platform& platform, LaunchSettings& settings, size_t blockSize) {
  FileHandle file = 0;
  if (settings.classpathFile.text[0] == '\0' ||
      !platform.openForReading(platform.context, settings.classpathFile.text, &file))
    return false;

  BoundedText<kTokenCapacity>* const tokens[] = {&settings.classPath, &settings.vmOption1, &settings.vmOption2};
  // The fields after a token that does not fit are never read into: they stay empty.
  for (BoundedText<kTokenCapacity>* token : tokens) Assign(*token, "");

  TextReader reader;
  StartTextReader(reader, platform, file, blockSize);
  for (BoundedText<kTokenCapacity>* token : tokens) {
    ReadToken(reader, *token);
    if (token->cut) break;
  }
  platform.closeFile(platform.context, file);
  return true;
}
