#include "launcher/bounded_text.h"

#include <cstring>

TextWriter StartText(char* text, size_t capacity) { return TextWriter{text, capacity, 0, false}; }

void PutByte(TextWriter& writer, char byte) {
  if (writer.used + 1 < writer.capacity) {
    writer.text[writer.used++] = byte;
  } else {
    writer.cut = true;
  }
}

void PutText(TextWriter& writer, const char* text) {
  for (; *text != '\0'; ++text) PutByte(writer, *text);
}

void PutCharacter(TextWriter& writer, const char* bytes, size_t count) {
  if (writer.used + count < writer.capacity) {
    for (size_t index = 0; index < count; ++index) writer.text[writer.used++] = bytes[index];
  } else {
    writer.cut = true;
  }
}

void PutDecimal(TextWriter& writer, int64_t value) {
  char digits[24];
  size_t start = sizeof digits;
  digits[--start] = '\0';
  // Works on the magnitude as unsigned, so the most negative value needs no special case.
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--start] = '-';
  PutText(writer, digits + start);
}

bool EndText(TextWriter& writer) {
  writer.text[writer.used] = '\0';
  return writer.cut;
}

bool CopyText(char* text, size_t capacity, const char* value) {
  TextWriter writer = StartText(text, capacity);
  PutText(writer, value);
  return EndText(writer);
}

// Written out: the texts compared are a few bytes long, and the library's comparison would be one more
// page of code to load for them.
bool TextEquals(const char* left, const char* right) {
  for (; *left == *right; ++left, ++right) {
    if (*left == '\0') return true;
  }
  return false;
}
