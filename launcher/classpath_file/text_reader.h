// Reads a file as text, the same way on every platform: a Ctrl-Z ends the content, a carriage return
// followed by a line feed becomes one line feed, and every other byte passes unchanged.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// The largest block read at once.
inline constexpr size_t kTextBlockCapacity = 4096;

// What NextTextByte returns once the content has ended.
inline constexpr int kEndOfText = -1;

struct TextReader {
  const Platform* platform;        // reads through this table
  FileHandle file;                 // open for reading; closed by the owner, not the reader
  size_t blockSize;                // bytes asked for per read, 1 to kTextBlockCapacity
  size_t readAhead;                // the most bytes the next read may ask for, at least 1
  size_t position;                 // next unread byte in block
  size_t filled;                   // bytes held in block
  bool ended;                      // end of file, a read error or a Ctrl-Z has been met
  size_t delivered;                // bytes NextTextByte has returned
  unsigned char opening[2];        // the first two of them
  bool nulDelivered;               // one of them was 0x00
  char block[kTextBlockCapacity];  // the block being consumed
};

// Prepares reader to read file in blocks of blockSize bytes (clamped to 1..kTextBlockCapacity).
void StartTextReader(TextReader& reader, const Platform& platform, FileHandle file, size_t blockSize);

// The next byte of the content (0 to 255), or kEndOfText from the end of the content on. A read error
// counts as the end of the content.
int NextTextByte(TextReader& reader);

// Whether what the reader has returned so far looks like text saved as UTF-16 rather than in a
// single-byte code page or UTF-8: it began with a UTF-16 byte-order mark (FF FE or FE FF), or it held a
// 0x00 byte, which no such text holds but UTF-16 holds in every ASCII character.
[[nodiscard]] bool DeliveredUtf16OrNul(const TextReader& reader);

// Lets the next read ask for at most count bytes (at least one, at most the block size). A consumer that
// knows how many more bytes can matter to it sets this, so that nothing past them is read from the file.
void LimitTextReadAhead(TextReader& reader, size_t count);
