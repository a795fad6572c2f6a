// Fixed-capacity text fields that know whether the value written into them was cut.
#pragma once

#include <cstddef>
#include <cstdint>

// A field of kCapacity bytes, the terminating NUL included. A value longer than the field is kept as far
// as it fits, so that the report can show it, and the field says so: such a value is never used for its
// purpose.
template <size_t kCapacity>
struct BoundedText {
  char text[kCapacity];  // single-byte, NUL-terminated: the value, or as much of it as fit
  bool cut;              // the value last written was longer than the field
};

// Writes one value into a buffer a byte at a time, keeping room for the NUL. A byte that finds no room
// is dropped and the writer remembers it: the writer records its own overflow, so no caller has to.
struct TextWriter {
  char* text;       // the buffer being written
  size_t capacity;  // its bytes, the NUL included; at least 1
  size_t used;      // bytes written so far, without the NUL
  bool cut;         // a byte found no room
};

// A writer that begins an empty text in text (capacity bytes, at least 1).
[[nodiscard]] TextWriter StartText(char* text, size_t capacity);

// Appends byte, or marks the text cut when there is no room left for it and its NUL.
void PutByte(TextWriter& writer, char byte);

// Appends each byte of a NUL-terminated text.
void PutText(TextWriter& writer, const char* text);

// Appends the count bytes of one character, or none of them when they do not all fit: a text cut to fit
// never ends in part of a character.
void PutCharacter(TextWriter& writer, const char* bytes, size_t count);

// Appends value in decimal: a minus sign before a negative value, no plus sign, no leading zeros.
void PutDecimal(TextWriter& writer, int64_t value);

// Terminates the text and returns whether it was cut; the buffer then holds a NUL-terminated string.
[[nodiscard]] bool EndText(TextWriter& writer);

// A writer that replaces the value of field; EndField stores the text and whether it was cut.
template <size_t kCapacity>
[[nodiscard]] TextWriter StartField(BoundedText<kCapacity>& field) {
  return StartText(field.text, kCapacity);
}

template <size_t kCapacity>
void EndField(BoundedText<kCapacity>& field, TextWriter& writer) {
  field.cut = EndText(writer);
}

// Copies value into text (capacity bytes, the NUL included), cut to capacity - 1 bytes when it is longer.
// Returns whether it was cut.
[[nodiscard]] bool CopyText(char* text, size_t capacity, const char* value);

// Sets field to value, cut to kCapacity - 1 bytes when it is longer.
template <size_t kCapacity>
void Assign(BoundedText<kCapacity>& field, const char* value) {
  field.cut = CopyText(field.text, kCapacity, value);
}

// Exact, case-sensitive, byte-wise equality of two whole strings.
[[nodiscard]] bool TextEquals(const char* left, const char* right);
