// The search for "javaw" along PATH, compared with a reference model of PATH and of the search: which
// names are tested, which one is started, and what the run gets back, when names exist or not and starts
// fail for want of a file or otherwise.
//
// Input: byte 0's low bit selects a double-byte code page; byte 1 is the length n (up to 63) of the
// script that follows; each script byte is the outcome of the next test or start in turn (low two bits:
// 0 not found, 1 failed, otherwise succeeded; a start that succeeds yields the byte as its result); tests
// after the script find nothing and starts fail. The rest, up to a NUL, is PATH.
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
#include "tests/unit/fake_platform.h"
#include "tests/unit/strict_operations.h"

namespace {

constexpr char kProgram[] = "javaw";
const char* const kExtensions[] = {".com", ".exe", ".bat", ".cmd"};
constexpr size_t kExtensionLength = 4;
constexpr size_t kScriptLimit = 63;

struct World {
  bool doubleByte;
  std::string path;
  std::vector<uint8_t> script;
  size_t scripted;  // script bytes used
  std::vector<std::string> tested;
  std::vector<std::string> started;
  int environmentLookups;
};

Outcome ScriptedOutcome(uint8_t step) {
  switch (step & 3) {
    case 0:
      return Outcome::kNotFound;
    case 1:
      return Outcome::kFailed;
    default:
      return Outcome::kSucceeded;
  }
}

// The operations the search may call; any other stops the run.
struct SearchOperations : StrictOperations {
  static Outcome CandidateExists(World& world, const char* candidate) {
    world.tested.emplace_back(candidate);
    if (world.scripted == world.script.size()) return Outcome::kNotFound;
    return ScriptedOutcome(world.script[world.scripted++]);
  }

  static Outcome CreateChildProcess(World& world, const char* program, const char* commandLine, int32_t* startResult) {
    FUZZ_CHECK(strcmp(commandLine, "javaw -cp x") == 0);
    // Only a name that was just found to exist is started.
    FUZZ_CHECK(!world.tested.empty() && world.tested.back() == program);
    world.started.emplace_back(program);
    if (world.scripted == world.script.size()) return Outcome::kFailed;
    const uint8_t step = world.script[world.scripted++];
    if (ScriptedOutcome(step) == Outcome::kSucceeded) *startResult = step;
    return ScriptedOutcome(step);
  }

  static bool EnvironmentValue(World& world, const char* name, const char** value) {
    FUZZ_CHECK(strcmp(name, "PATH") == 0);
    ++world.environmentLookups;
    *value = world.path.empty() ? nullptr : world.path.c_str();
    return true;
  }

  static bool IsLeadByte(World& world, unsigned char byte) { return world.doubleByte && IsCodePage932LeadByte(byte); }
};

World world;

bool ModelLeadByte(unsigned char byte) { return world.doubleByte && IsCodePage932LeadByte(byte); }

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

// The search as the model sees it: for each attempt in turn, the current directory first, the names it
// stands for are tested until one exists; that one is started. The search goes on to the next directory
// only after not-found, or after any failure of a candidate on a network share.
struct Expected {
  std::vector<std::string> tested;
  std::vector<size_t> limits;  // how long each tested name may be
  std::vector<std::string> started;
  int32_t result;
};

Expected ModelSearch(const std::vector<uint8_t>& script) {
  Expected expected{{}, {}, {}, kNoProcess};
  size_t scripted = 0;
  auto next = [&](bool test) -> uint8_t {
    if (scripted == script.size()) return test ? 0 : 1;
    return script[scripted++];
  };
  const size_t limit = kPathCandidateLimit + kExtensionLength;

  struct Attempt {
    std::string candidate;  // for the network share rule
    std::vector<std::string> names;
    size_t limit;
  };
  std::vector<Attempt> attempts;
  std::vector<std::string> current;
  for (const char* extension : kExtensions) current.push_back(std::string(".\\") + kProgram + extension);
  attempts.push_back({kProgram, current, limit});
  bool pathLooked = false;
  auto pathAttempts = [&]() {
    for (const ModelDirectory& directory : ModelDirectories(world.path)) {
      // Only after a lone lead byte does the separator stop being one, and the candidate is then taken by
      // the general rule, which may put ".\" in front.
      std::vector<std::string> names;
      if (directory.loneLeadByte) {
        names = ModelNames(directory.candidate);
      } else {
        for (const char* extension : kExtensions) names.push_back(directory.candidate + extension);
      }
      attempts.push_back({directory.candidate, names, directory.loneLeadByte ? limit + 2 : limit});
    }
  };

  for (size_t index = 0; index < attempts.size(); ++index) {
    const Attempt& attempt = attempts[index];
    Outcome outcome = Outcome::kNotFound;
    for (const std::string& name : attempt.names) {
      expected.tested.push_back(name);
      expected.limits.push_back(attempt.limit);
      outcome = ScriptedOutcome(next(true));
      if (outcome == Outcome::kSucceeded) {
        expected.started.push_back(name);
        const uint8_t step = next(false);
        outcome = ScriptedOutcome(step);
        if (outcome == Outcome::kSucceeded) expected.result = step;
        break;
      }
    }
    if (outcome == Outcome::kSucceeded) break;
    const bool share = attempt.candidate.size() >= 2 && (attempt.candidate[0] == '\\' || attempt.candidate[0] == '/') &&
                       (attempt.candidate[1] == '\\' || attempt.candidate[1] == '/');
    if (index == 0) {
      if (outcome != Outcome::kNotFound) break;
      pathLooked = true;
      pathAttempts();
    } else if (outcome != Outcome::kNotFound && !share) {
      break;
    }
  }
  FUZZ_CHECK(pathLooked == (world.environmentLookups == 1));
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  world.doubleByte = (data[0] & 1) != 0;
  const size_t scriptLength = data[1] & kScriptLimit;
  if (size < 2 + scriptLength) return 0;
  world.script.assign(data + 2, data + 2 + scriptLength);
  world.scripted = 0;
  world.path.assign(reinterpret_cast<const char*>(data + 2 + scriptLength), size - 2 - scriptLength);
  world.path.resize(strlen(world.path.c_str()));
  world.tested.clear();
  world.started.clear();
  world.environmentLookups = 0;

  const Platform platform = TableOf<SearchOperations>(world);
  const int32_t result = StartProgramNoWait(platform, kProgram, "javaw -cp x");
  FUZZ_CHECK(world.environmentLookups <= 1);

  const Expected expected = ModelSearch(world.script);
  FUZZ_CHECK(world.tested == expected.tested);
  FUZZ_CHECK(world.started == expected.started);
  FUZZ_CHECK(result == expected.result);
  for (size_t index = 0; index < world.tested.size(); ++index) {
    FUZZ_CHECK(world.tested[index].size() < expected.limits[index]);
  }
  return 0;
}
