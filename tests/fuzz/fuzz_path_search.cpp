// The search for "javaw" along PATH when no candidate exists, compared with a reference model of PATH.
// Input: the first byte's low bit selects a double-byte code page; the rest, up to a NUL, is PATH.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"
#include "launcher/vm_start/program_search.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr PlatformError kFileNotFound = 2;
constexpr PlatformError kPathNotFound = 3;
constexpr PlatformError kNotEnoughMemory = 8;
constexpr char kProgram[] = "javaw";
const char* const kExtensions[] = {".com", ".exe", ".bat", ".cmd"};
constexpr size_t kExtensionLength = 4;

struct World {
  bool doubleByte;
  std::string path;
  std::vector<std::string> tested;
  int environmentLookups;
};

World world;

bool CandidateExists(const char* candidate, PlatformError* error) {
  world.tested.emplace_back(candidate);
  *error = kFileNotFound;
  return false;
}

bool EnvironmentValue(const char* name, const char** value) {
  FUZZ_CHECK(strcmp(name, "PATH") == 0);
  ++world.environmentLookups;
  *value = world.path.c_str();
  return true;
}

bool ModelLeadByte(unsigned char byte) {
  return world.doubleByte && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

bool IsLeadByte(unsigned char byte) { return ModelLeadByte(byte); }
bool IsNotFoundError(PlatformError error) { return error == kFileNotFound || error == kPathNotFound; }

// Nothing exists, so nothing is started, and the search needs no other operation.
bool NoChild(const char*, const char*, int32_t*, PlatformError*) { abort(); }
bool NoVector(ArgumentVector*) { abort(); }
void NoRelease(ArgumentVector*) { abort(); }
bool NoEntry(const char*) { abort(); }
bool NoOpen(const char*, FileHandle*) { abort(); }
ptrdiff_t NoRead(FileHandle, char*, size_t) { abort(); }
bool NoCreate(const char*, FileHandle*) { abort(); }
bool NoWrite(FileHandle, const char*, size_t) { abort(); }
void NoClose(FileHandle) { abort(); }

const Platform kFakePlatform = {
    NoVector,        NoRelease, NoEntry,          NoOpen,     NoRead,          NoCreate,         NoWrite, NoClose,
    CandidateExists, NoChild,   EnvironmentValue, IsLeadByte, IsNotFoundError, kNotEnoughMemory, '\\',    ".\\",
};

// The reference model: the names the search must test, in order.

// The characters of text: a lead byte with a byte after it makes one double-byte character.
struct ModelCharacter {
  size_t start;  // index of its first byte
  bool single;   // a single-byte character, whose byte is text[start]
};

std::vector<ModelCharacter> Characters(const std::string& text) {
  std::vector<ModelCharacter> characters;
  for (size_t index = 0; index < text.size(); ++index) {
    const bool pair = ModelLeadByte(static_cast<unsigned char>(text[index])) && index + 1 < text.size();
    characters.push_back({index, !pair});
    if (pair) ++index;
  }
  return characters;
}

bool IsSeparatorCharacter(const std::string& text, const ModelCharacter& character) {
  return character.single && (text[character.start] == '\\' || text[character.start] == '/');
}

// A lead byte that ends a directory has nothing to pair with there, but the separator put after it
// becomes its second byte.
bool EndsWithLoneLeadByte(const std::string& directory) {
  const std::vector<ModelCharacter> characters = Characters(directory);
  return !characters.empty() && characters.back().single &&
         ModelLeadByte(static_cast<unsigned char>(directory[characters.back().start]));
}

// The names tested for a candidate: its last component begins at its last separator, else at its first
// ':', else the candidate gets ".\" in front. A '.' in that component means the name is complete;
// otherwise each extension is tried.
std::vector<std::string> ModelNames(const std::string& candidate) {
  const std::vector<ModelCharacter> characters = Characters(candidate);
  size_t component = 0;
  bool found = false;
  for (const ModelCharacter& character : characters) {
    if (IsSeparatorCharacter(candidate, character)) {
      component = character.start;
      found = true;
    }
  }
  for (const ModelCharacter& character : characters) {
    if (!found && character.single && candidate[character.start] == ':') {
      component = character.start;
      found = true;
    }
  }
  const std::string name = found ? candidate : ".\\" + candidate;
  bool dot = false;
  for (const ModelCharacter& character : characters) {
    dot = dot || (character.start >= component && character.single && candidate[character.start] == '.');
  }
  if (dot) return {name};
  std::vector<std::string> names;
  for (const char* extension : kExtensions) names.push_back(name + extension);
  return names;
}

struct ModelDirectory {
  std::string candidate;  // the directory, a separator unless it ends with one, and the program
  bool loneLeadByte;      // the directory ends with a lead byte with nothing after it
};

std::vector<ModelDirectory> ModelDirectories(const std::string& path) {
  std::vector<ModelDirectory> directories;
  size_t index = 0;
  for (;;) {
    while (index < path.size() && path[index] == ';') ++index;
    if (index == path.size()) break;
    std::string directory;
    bool quoted = false;
    for (; index < path.size() && (quoted || path[index] != ';'); ++index) {
      if (path[index] == '"') {
        quoted = !quoted;
      } else {
        directory.push_back(path[index]);
      }
    }
    if (directory.empty() || directory.size() > kPathDirectoryMaxLength) break;
    const std::vector<ModelCharacter> characters = Characters(directory);
    const bool endsWithSeparator = IsSeparatorCharacter(directory, characters.back());
    const std::string candidate = directory + (endsWithSeparator ? "" : "\\") + kProgram;
    if (candidate.size() >= kPathCandidateLimit) break;
    directories.push_back({candidate, EndsWithLoneLeadByte(directory)});
  }
  return directories;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  world.doubleByte = (data[0] & 1) != 0;
  world.path.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  world.path.resize(strlen(world.path.c_str()));
  world.tested.clear();
  world.environmentLookups = 0;

  const char* arguments[] = {kProgram, "-cp", "x"};
  FUZZ_CHECK(StartProgramNoWait(kFakePlatform, kProgram, arguments, 3) == kNoProcess);
  FUZZ_CHECK(world.environmentLookups == 1);

  // The current directory first, then each directory of PATH: the candidate with each extension in
  // order. Only after a lone lead byte does the separator stop being one, and the candidate is then
  // taken by the general rule, which may put ".\" in front.
  std::vector<std::string> expected;
  std::vector<size_t> limits;  // how long each name may be
  auto expect = [&](const std::string& name, size_t limit) {
    expected.push_back(name);
    limits.push_back(limit);
  };
  const size_t limit = kPathCandidateLimit + kExtensionLength;
  for (const char* extension : kExtensions) expect(std::string(".\\") + kProgram + extension, limit);
  for (const ModelDirectory& directory : ModelDirectories(world.path)) {
    if (directory.loneLeadByte) {
      for (const std::string& name : ModelNames(directory.candidate)) expect(name, limit + 2);
    } else {
      for (const char* extension : kExtensions) expect(directory.candidate + extension, limit);
    }
  }
  const std::vector<std::string>& tested = world.tested;
  FUZZ_CHECK(tested == expected);
  for (size_t index = 0; index < tested.size(); ++index) FUZZ_CHECK(tested[index].size() < limits[index]);
  return 0;
}
