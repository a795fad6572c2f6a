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
