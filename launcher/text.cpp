#include "launcher/text.h"

#include <cstring>

bool CopyText(char* target, size_t capacity, const char* source) {
  const size_t length = strlen(source);
  const bool fits = length < capacity;
  const size_t copied = fits ? length : capacity - 1;
  memcpy(target, source, copied);
  target[copied] = '\0';
  return fits;
}

bool TextEquals(const char* left, const char* right) { return strcmp(left, right) == 0; }
