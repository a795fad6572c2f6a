/*
 * Builds and checks the bytes that pass a document to a running editor, along with the names of a
 * request and of the editor's folder. WriteRequest and ReadRequest mirror each other: a header
 * line, an action line and, to open a document, its path on one line. Both apply the same size
 * limit and IsUtf8, so a change to the form must be made in both. Nothing is allocated or kept
 * between calls; results go into the caller's storage.
 */
#include "launcher/running_editor/request.h"

namespace {

constexpr char kOpenLine[] = "open\n";
constexpr char kFrontLine[] = "front\n";

// Whether the count bytes at text begin with the NUL-terminated prefix.
bool BeginsWith(const char* text, size_t count, const char* prefix, size_t* prefixLength) {
  size_t length = 0;
  for (; prefix[length] != '\0'; ++length) {
    // The bound is tested first because text need not end with a NUL.
    if (length >= count || text[length] != prefix[length]) return false;
  }
  *prefixLength = length;
  return true;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes of the character that begins with lead and the least code point that needs them; 0 for a
// byte that begins none.
size_t CharacterLength(unsigned char lead, uint32_t* value, uint32_t* least) {
  if (lead < 0x80) {
    *value = lead;
    *least = 0;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    *value = lead & 0x1Fu;
    *least = 0x80;
    return 2;
  }
  if ((lead & 0xF0) == 0xE0) {
    *value = lead & 0x0Fu;
    *least = 0x800;
    return 3;
  }
  if ((lead & 0xF8) == 0xF0) {
    *value = lead & 0x07u;
    *least = 0x10000;
    return 4;
  }
  // Continuation bytes (0x80 to 0xBF) and 0xF8 upwards end here.
  return 0;
}

}  // namespace

bool IsUtf8(const char* bytes, size_t count) {
  for (size_t index = 0; index < count;) {
    uint32_t value = 0;
    uint32_t least = 0;
    const size_t length = CharacterLength(static_cast<unsigned char>(bytes[index]), &value, &least);
    // index is below count here, so the subtraction cannot wrap; a character cut off by the end is
    // refused before its bytes are read.
    if (length == 0 || count - index < length) return false;
    for (size_t next = 1; next < length; ++next) {
      const auto byte = static_cast<unsigned char>(bytes[index + next]);
      if (!IsContinuation(byte)) return false;
      value = (value << 6) | (byte & 0x3Fu);
    }
    // A form longer than needed shows as a value below least: C0 AF decodes to 0x2F, under the
    // 0x80 that two bytes require.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    index += length;
  }
  return true;
}

size_t WriteRequest(const char* document, char* buffer, size_t capacity) {
  if (capacity > kLargestRequest) capacity = kLargestRequest;
  size_t used = 0;
  const auto put = [&](const char* text, size_t count) {
    // used never exceeds capacity, so comparing with the remainder cannot wrap as a sum could.
    if (count > capacity - used) return false;
    for (size_t index = 0; index < count; ++index) buffer[used++] = text[index];
    return true;
  };
  if (!put(kRequestHeader, sizeof kRequestHeader - 1)) return 0;
  if (document == nullptr) return put(kFrontLine, sizeof kFrontLine - 1) ? used : 0;
  size_t length = 0;
  for (; document[length] != '\0'; ++length) {
    if (document[length] == '\n') return 0;
  }
  if (length == 0 || !IsUtf8(document, length)) return 0;
  if (!put(kOpenLine, sizeof kOpenLine - 1) || !put(document, length) || !put("\n", 1)) return 0;
  return used;
}

bool ReadRequest(const char* bytes, size_t count, Request* request) {
  if (count > kLargestRequest || !IsUtf8(bytes, count)) return false;
  size_t header = 0;
  if (!BeginsWith(bytes, count, kRequestHeader, &header)) return false;
  const char* rest = bytes + header;
  const size_t left = count - header;
  size_t action = 0;
  if (BeginsWith(rest, left, kFrontLine, &action)) {
    // Bytes after the line mean this is not exactly one request.
    if (action != left) return false;
    *request = Request{RequestAction::kFront, nullptr, 0};
    return true;
  }
  if (!BeginsWith(rest, left, kOpenLine, &action)) return false;
  const char* path = rest + action;
  const size_t pathBytes = left - action;
  // One line, ended by the file's last byte; a path holds no NUL.
  if (pathBytes < 2 || path[pathBytes - 1] != '\n') return false;
  // IsUtf8 lets 0x00 through, so it is refused here; the closing line feed is left out of the
  // scan.
  for (size_t index = 0; index + 1 < pathBytes; ++index) {
    if (path[index] == '\n' || path[index] == '\0') return false;
  }
  *request = Request{RequestAction::kOpen, path, pathBytes - 1};
  return true;
}

bool IsRequestName(const char* name) {
  size_t index = 0;
  while (name[index] >= '0' && name[index] <= '9') ++index;
  if (index == 0 || name[index] != '-') return false;
  const size_t unique = ++index;
  while ((name[index] >= '0' && name[index] <= '9') || (name[index] >= 'a' && name[index] <= 'z')) ++index;
  if (index == unique) return false;
  // sizeof counts the NUL, so the name must end right after the suffix: "12-3f.request" passes,
  // "12-3f.request.back" does not.
  for (size_t suffix = 0; suffix < sizeof kRequestSuffix; ++suffix) {
    if (name[index + suffix] != kRequestSuffix[suffix]) return false;
  }
  return true;
}

uint64_t InstallHash(const char* text) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (; *text != '\0'; ++text) {
    // Without the cast, a negative char would be sign-extended and flip the upper bits too.
    hash ^= static_cast<unsigned char>(*text);
    hash *= 0x100000001b3u;
  }
  return hash;
}

void WriteEditorName(uint64_t hash, char (&name)[kEditorNameCapacity]) {
  static constexpr char kPrefix[] = "editor-";
  static constexpr char kDigits[] = "0123456789abcdef";
  size_t used = 0;
  for (; kPrefix[used] != '\0'; ++used) name[used] = kPrefix[used];
  // Leading zeros are kept, so the 7-byte prefix, 16 digits and the NUL fill all 24 bytes.
  for (int shift = 60; shift >= 0; shift -= 4) name[used++] = kDigits[(hash >> shift) & 0xF];
  name[used] = '\0';
}
