#include "launcher/classpath_file/text_reader.h"

namespace {

constexpr int kCtrlZ = 0x1A;
constexpr int kCarriageReturn = '\r';
constexpr int kLineFeed = '\n';

// Makes sure an unread byte is in the block; false at the end of the file or on a read error.
bool FillBlock(TextReader& reader) {
  if (reader.position < reader.filled) return true;
  if (reader.ended) return false;
  const ptrdiff_t count =
      reader.platform->readBytes(reader.platform->context, reader.file, reader.block, reader.readAhead);
  if (count <= 0) {
    reader.ended = true;
    return false;
  }
  reader.position = 0;
  reader.filled = static_cast<size_t>(count);
  return true;
}

}  // namespace

void StartTextReader(TextReader& reader, const Platform& platform, FileHandle file, size_t blockSize) {
  reader.platform = &platform;
  reader.file = file;
  reader.blockSize = blockSize == 0 ? 1 : (blockSize > kTextBlockCapacity ? kTextBlockCapacity : blockSize);
  reader.readAhead = reader.blockSize;
  reader.position = 0;
  reader.filled = 0;
  reader.ended = false;
  reader.delivered = 0;
  reader.opening[0] = 0;
  reader.opening[1] = 0;
  reader.nulDelivered = false;
}

namespace {

int Deliver(TextReader& reader, int byte) {
  if (reader.delivered < sizeof reader.opening) reader.opening[reader.delivered] = static_cast<unsigned char>(byte);
  ++reader.delivered;
  if (byte == 0) reader.nulDelivered = true;
  return byte;
}

}  // namespace

bool DeliveredUtf16OrNul(const TextReader& reader) {
  const bool utf16Mark = reader.delivered >= 2 && ((reader.opening[0] == 0xFF && reader.opening[1] == 0xFE) ||
                                                   (reader.opening[0] == 0xFE && reader.opening[1] == 0xFF));
  return utf16Mark || reader.nulDelivered;
}

int NextTextByte(TextReader& reader) {
  if (!FillBlock(reader)) return kEndOfText;
  const int byte = static_cast<unsigned char>(reader.block[reader.position++]);
  if (byte == kCtrlZ) {
    // Nothing after a Ctrl-Z is ever seen.
    reader.ended = true;
    reader.position = reader.filled;
    return kEndOfText;
  }
  // The line feed that completes a CR LF pair may begin the next block.
  if (byte == kCarriageReturn && FillBlock(reader) && reader.block[reader.position] == kLineFeed) {
    ++reader.position;
    return Deliver(reader, kLineFeed);
  }
  return Deliver(reader, byte);
}

void LimitTextReadAhead(TextReader& reader, size_t count) {
  reader.readAhead = count == 0 ? 1 : (count > reader.blockSize ? reader.blockSize : count);
}
