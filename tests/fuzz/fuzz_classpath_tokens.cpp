// Reading the classpath file, compared with a reference model of its tokens and of how far the file may
// be read. Input: the first byte picks the read block size, the rest is the file's content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "launcher/classpath_file/classpath_file.h"
#include "launcher/launch_settings.h"
#include "tests/fuzz/classpath_tokens_model.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/unit/strict_operations.h"

namespace {

constexpr char kFileName[] = "dervoeditorclasspath";
constexpr FileHandle kHandle = 0x5EED;

// The one file the fake serves, and what the reader did with it.
struct FakeFile {
  const uint8_t* bytes;
  size_t size;
  size_t offset;     // bytes served so far
  size_t blockSize;  // no read may ask for more
  bool shortReads;   // serve fewer bytes than asked, as a pipe may
  size_t reads;
  bool endSeen;  // a read has returned 0
  int opens;
  int closes;
};

// The operations the reading may call; any other stops the run.
struct FileOperations : StrictOperations {
  static bool OpenForReading(FakeFile& file, const char* name, FileHandle* handle) {
    FUZZ_CHECK(strcmp(name, kFileName) == 0);
    ++file.opens;
    *handle = kHandle;
    return true;
  }

  static ptrdiff_t ReadBytes(FakeFile& file, FileHandle handle, char* buffer, size_t capacity) {
    FUZZ_CHECK(handle == kHandle);
    FUZZ_CHECK(file.opens == 1 && file.closes == 0);
    FUZZ_CHECK(capacity >= 1 && capacity <= file.blockSize);
    // Once the end has been reported, the reader has no reason to ask again.
    FUZZ_CHECK(!file.endSeen);
    size_t count = file.size - file.offset;
    if (count > capacity) count = capacity;
    if (file.shortReads && count > 1) count = 1 + (file.reads * 7919) % count;
    ++file.reads;
    if (count == 0) file.endSeen = true;
    memcpy(buffer, file.bytes + file.offset, count);
    file.offset += count;
    return static_cast<ptrdiff_t>(count);
  }

  static void CloseFile(FakeFile& file, FileHandle handle) {
    FUZZ_CHECK(handle == kHandle);
    ++file.closes;
  }
};

// The bytes among the first count of the file that are not whitespace.
size_t TokenBytes(const uint8_t* bytes, size_t count) {
  size_t tokenBytes = 0;
  for (size_t index = 0; index < count; ++index)
    tokenBytes += IsModelWhitespace(static_cast<char>(bytes[index])) ? 0 : 1;
  return tokenBytes;
}

size_t BlockSizeFor(uint8_t selector) {
  // Small sizes one by one, where CR LF pairs straddle blocks most often; then up to the largest.
  if (selector < 128) return selector + 1u;
  return (static_cast<size_t>(selector) - 127u) * kTextBlockCapacity / 128u;
}

void CheckField(const BoundedText<kTokenCapacity>& field, const FieldModel& model) {
  // The field holds a terminated value within its capacity.
  FUZZ_CHECK(memchr(field.text, '\0', kTokenCapacity) != nullptr);
  FUZZ_CHECK(strcmp(field.text, model.text.c_str()) == 0);
  FUZZ_CHECK(field.cut == model.cut);
}

// Leftovers of an earlier value must never show through: the bytes a token's value and its NUL will
// occupy hold other bytes before the reading, and its flag holds a byte that is no bool, which the
// undefined-behaviour checks report if the reading leaves it so and it is read.
void Prefill(BoundedText<kTokenCapacity>& field, const FieldModel& value) {
  memset(field.text, 0xA5, std::min(value.text.size() + 1, kTokenCapacity));
  memset(&field.cut, 0xA5, sizeof field.cut);
}

// Kept from one input to the next: the reading writes its fields, and the model's texts keep their storage.
LaunchSettings settings;
TokensModel expected;

void ReadOnce(const uint8_t* content, size_t size, size_t blockSize, bool shortReads) {
  FakeFile file = {content, size, 0, blockSize, shortReads, 0, false, 0, 0};
  const Platform platform = TableOf<FileOperations>(file);
  Prefill(settings.classPath, expected.tokens[0]);
  Prefill(settings.vmOption1, expected.tokens[1]);
  Prefill(settings.vmOption2, expected.tokens[2]);
  Assign(settings.classpathFile, kFileName);
  settings.documentArg.cut = false;

  bool notText = false;
  FUZZ_CHECK(ReadClasspathFile(platform, settings, blockSize, &notText));
  FUZZ_CHECK(notText == expected.utf16OrNul);
  FUZZ_CHECK(file.opens == 1 && file.closes == 1);
  CheckField(settings.classPath, expected.tokens[0]);
  CheckField(settings.vmOption1, expected.tokens[1]);
  CheckField(settings.vmOption2, expected.tokens[2]);
  // Only the three tokens and their flags are written.
  FUZZ_CHECK(strcmp(settings.classpathFile.text, kFileName) == 0);
  FUZZ_CHECK(!settings.classpathFile.cut && !settings.documentArg.cut);

  // However long the file, no more is read than the whitespace and what the three fields can hold; a
  // token that does not fit ends the reading at the byte that shows it.
  FUZZ_CHECK(TokenBytes(content, file.offset) <= 3 * kTokenCapacity);
  if (expected.stopped) FUZZ_CHECK(file.offset == expected.stopOffset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t blockSize = BlockSizeFor(data[0]);
  const uint8_t* content = data + 1;
  const size_t contentSize = size - 1;
  ModelTokens(std::string_view(reinterpret_cast<const char*>(content), contentSize), expected);

  ReadOnce(content, contentSize, blockSize, false);
  // However the system divides the content among reads, the tokens are the same.
  ReadOnce(content, contentSize, blockSize, true);
  return 0;
}
