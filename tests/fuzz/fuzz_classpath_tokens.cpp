// Reading the classpath file, compared with a reference model of its tokens and of how far the file may
// be read. Input: the first byte picks the read block size, the rest is the file's content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/classpath_file/classpath_file.h"
#include "launcher/launch_settings.h"
#include "tests/fuzz/fuzz_check.h"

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

bool OpenForReading(void* context, const char* name, FileHandle* handle) {
  FakeFile& file = *static_cast<FakeFile*>(context);
  FUZZ_CHECK(strcmp(name, kFileName) == 0);
  ++file.opens;
  *handle = kHandle;
  return true;
}

ptrdiff_t ReadBytes(void* context, FileHandle handle, char* buffer, size_t capacity) {
  FakeFile& file = *static_cast<FakeFile*>(context);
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

void CloseFile(void* context, FileHandle handle) {
  FakeFile& file = *static_cast<FakeFile*>(context);
  FUZZ_CHECK(handle == kHandle);
  ++file.closes;
}

// The reference model, straight from the rules of the file's text: a Ctrl-Z ends the content, CR LF is
// one LF, tokens are maximal runs of bytes other than the six whitespace bytes. A token longer than its
// field ends the reading at the byte that does not fit.
struct ModelToken {
  std::string value;  // as a C string: up to the first NUL of the part that fits
  bool cut;
};

struct Model {
  std::vector<ModelToken> tokens;  // always three
  bool stopped;                    // a token did not fit
  size_t stopOffset;               // then: the offset in the file just past the byte that did not fit
};

bool ModelWhitespace(uint8_t byte) {
  return byte == 9 || byte == 10 || byte == 11 || byte == 12 || byte == 13 || byte == 32;
}

Model ModelOf(const uint8_t* bytes, size_t size) {
  std::string text;
  std::vector<size_t> offsets;  // where each byte of text stands in the file
  for (size_t index = 0; index < size && bytes[index] != 0x1A; ++index) {
    if (bytes[index] == '\r' && index + 1 < size && bytes[index + 1] == '\n') continue;
    text.push_back(static_cast<char>(bytes[index]));
    offsets.push_back(index);
  }
  Model model{{}, false, 0};
  size_t index = 0;
  while (model.tokens.size() < 3) {
    if (model.stopped) {
      model.tokens.push_back({"", false});
      continue;
    }
    while (index < text.size() && ModelWhitespace(static_cast<uint8_t>(text[index]))) ++index;
    const size_t start = index;
    while (index < text.size() && !ModelWhitespace(static_cast<uint8_t>(text[index]))) ++index;
    const std::string token = text.substr(start, index - start);
    const std::string kept = token.substr(0, kTokenCapacity - 1);
    const bool cut = token.size() > kTokenCapacity - 1;
    model.tokens.push_back({kept.substr(0, kept.find('\0')), cut});
    if (cut) {
      model.stopped = true;
      model.stopOffset = offsets[start + kTokenCapacity - 1] + 1;
    }
  }
  return model;
}

// The bytes among the first count of the file that are not whitespace.
size_t TokenBytes(const uint8_t* bytes, size_t count) {
  size_t tokenBytes = 0;
  for (size_t index = 0; index < count; ++index) tokenBytes += ModelWhitespace(bytes[index]) ? 0 : 1;
  return tokenBytes;
}

size_t BlockSizeFor(uint8_t selector) {
  // Small sizes one by one, where CR LF pairs straddle blocks most often; then up to the largest.
  if (selector < 128) return selector + 1u;
  return (static_cast<size_t>(selector) - 127u) * kTextBlockCapacity / 128u;
}

void CheckField(const char* field, const ModelToken& model, bool cut) {
  // The field holds a terminated value within its capacity.
  FUZZ_CHECK(memchr(field, '\0', kTokenCapacity) != nullptr);
  FUZZ_CHECK(strcmp(field, model.value.c_str()) == 0);
  FUZZ_CHECK(cut == model.cut);
}

LaunchSettings settings;

void ReadOnce(const uint8_t* content, size_t size, size_t blockSize, bool shortReads, const Model& model) {
  FakeFile file = {content, size, 0, blockSize, shortReads, 0, false, 0, 0};
  const Platform platform = {
      .context = &file,
      .openForReading = OpenForReading,
      .readBytes = ReadBytes,
      .closeFile = CloseFile,
  };
  // Leftovers of an earlier value must never show through.
  memset(&settings, 0xA5, sizeof settings);
  memcpy(settings.classpathFile, kFileName, sizeof kFileName);
  OverlongValues overlong;
  memset(&overlong, 1, sizeof overlong);
  overlong.classpathFile = false;
  overlong.documentArg = false;

  FUZZ_CHECK(ReadClasspathFile(platform, settings, overlong, blockSize));
  FUZZ_CHECK(file.opens == 1 && file.closes == 1);
  CheckField(settings.classPath, model.tokens[0], overlong.classPath);
  CheckField(settings.vmOption1, model.tokens[1], overlong.vmOption1);
  CheckField(settings.vmOption2, model.tokens[2], overlong.vmOption2);
  // Only the three tokens and their flags are written.
  FUZZ_CHECK(strcmp(settings.classpathFile, kFileName) == 0);
  FUZZ_CHECK(!overlong.classpathFile && !overlong.documentArg);

  // However long the file, no more is read than the whitespace and what the three fields can hold; a
  // token that does not fit ends the reading at the byte that shows it.
  FUZZ_CHECK(TokenBytes(content, file.offset) <= 3 * kTokenCapacity);
  if (model.stopped) FUZZ_CHECK(file.offset == model.stopOffset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t blockSize = BlockSizeFor(data[0]);
  const uint8_t* content = data + 1;
  const size_t contentSize = size - 1;
  const Model model = ModelOf(content, contentSize);

  ReadOnce(content, contentSize, blockSize, false, model);
  // However the system divides the content among reads, the tokens are the same.
  ReadOnce(content, contentSize, blockSize, true, model);
  return 0;
}
