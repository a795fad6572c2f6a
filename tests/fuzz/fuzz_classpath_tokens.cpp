// Reading the classpath file, compared with a reference model of its tokens. Input: the first byte picks
// the read block size, the rest is the file's content.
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
  size_t offset;
  size_t expectedCapacity;  // every read must ask for exactly the block size
  bool shortReads;          // serve fewer bytes than asked, as a pipe may
  size_t reads;
  bool endSeen;  // a read has returned 0
  int opens;
  int closes;
};

FakeFile file;

bool OpenForReading(const char* name, FileHandle* handle) {
  FUZZ_CHECK(strcmp(name, kFileName) == 0);
  ++file.opens;
  *handle = kHandle;
  return true;
}

ptrdiff_t ReadBytes(FileHandle handle, char* buffer, size_t capacity) {
  FUZZ_CHECK(handle == kHandle);
  FUZZ_CHECK(file.opens == 1 && file.closes == 0);
  FUZZ_CHECK(capacity == file.expectedCapacity);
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

void CloseFile(FileHandle handle) {
  FUZZ_CHECK(handle == kHandle);
  ++file.closes;
}

// Reading the classpath file needs nothing else.
bool NoEntry(const char*) { abort(); }
bool NoCreate(const char*, FileHandle*) { abort(); }
bool NoWrite(FileHandle, const char*, size_t) { abort(); }
bool NoVector(ArgumentVector*) { abort(); }
void NoRelease(ArgumentVector*) { abort(); }
bool NoCandidate(const char*, PlatformError*) { abort(); }
bool NoChild(const char*, const char*, int32_t*, PlatformError*) { abort(); }
bool NoEnvironment(const char*, const char**) { abort(); }
bool NoLeadByte(unsigned char) { abort(); }
bool NoErrorKind(PlatformError) { abort(); }

const Platform kFakePlatform = {
    NoVector,    NoRelease, NoEntry,       OpenForReading, ReadBytes,   NoCreate, NoWrite, CloseFile,
    NoCandidate, NoChild,   NoEnvironment, NoLeadByte,     NoErrorKind, 8,        '\\',    ".\\",
};

// The reference model, straight from the rules of the file's text: a Ctrl-Z ends the content, CR LF is
// one LF, tokens are maximal runs of bytes other than the six whitespace bytes.
struct ModelToken {
  std::string value;  // as a C string: up to the first NUL of the part that fits
  bool cut;
};

bool ModelWhitespace(uint8_t byte) {
  return byte == 9 || byte == 10 || byte == 11 || byte == 12 || byte == 13 || byte == 32;
}

std::vector<ModelToken> ModelTokens(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t index = 0; index < size && bytes[index] != 0x1A; ++index) {
    if (bytes[index] == '\r' && index + 1 < size && bytes[index + 1] == '\n') continue;
    text.push_back(static_cast<char>(bytes[index]));
  }
  std::vector<ModelToken> tokens;
  size_t index = 0;
  while (tokens.size() < 3) {
    while (index < text.size() && ModelWhitespace(static_cast<uint8_t>(text[index]))) ++index;
    const size_t start = index;
    while (index < text.size() && !ModelWhitespace(static_cast<uint8_t>(text[index]))) ++index;
    const std::string token = text.substr(start, index - start);
    const std::string kept = token.substr(0, kTokenCapacity - 1);
    tokens.push_back({kept.substr(0, kept.find('\0')), token.size() > kTokenCapacity - 1});
  }
  return tokens;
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

void ReadOnce(const uint8_t* content, size_t size, size_t blockSize, bool shortReads,
              const std::vector<ModelToken>& model) {
  file = FakeFile{content, size, 0, blockSize, shortReads, 0, false, 0, 0};
  // Leftovers of an earlier value must never show through.
  memset(&settings, 0xA5, sizeof settings);
  strcpy(settings.classpathFile, kFileName);
  CutValues cut;
  memset(&cut, 1, sizeof cut);
  cut.classpathFile = false;
  cut.documentArg = false;

  FUZZ_CHECK(ReadClasspathFile(kFakePlatform, settings, cut, blockSize));
  FUZZ_CHECK(file.opens == 1 && file.closes == 1);
  CheckField(settings.classPath, model[0], cut.classPath);
  CheckField(settings.vmOption1, model[1], cut.vmOption1);
  CheckField(settings.vmOption2, model[2], cut.vmOption2);
  // Only the three tokens and their flags are written.
  FUZZ_CHECK(strcmp(settings.classpathFile, kFileName) == 0);
  FUZZ_CHECK(!cut.classpathFile && !cut.documentArg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t blockSize = BlockSizeFor(data[0]);
  const uint8_t* content = data + 1;
  const size_t contentSize = size - 1;
  const std::vector<ModelToken> model = ModelTokens(content, contentSize);

  ReadOnce(content, contentSize, blockSize, false, model);
  // However the system divides the content among reads, the tokens are the same.
  ReadOnce(content, contentSize, blockSize, true, model);
  return 0;
}
