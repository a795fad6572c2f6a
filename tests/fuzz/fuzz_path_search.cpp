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
#include <string_view>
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

// Names in the order they were tested or started, each with its NUL after it: one text, so that the
// search and the model compare in one step and recording a name allocates nothing once it has grown.
struct NameList {
  std::string names;
  size_t last;  // where the last name begins

  void Clear() {
    names.clear();
    last = 0;
  }
  void Add(std::string_view name, std::string_view extension = {}) {
    last = names.size();
    names.append(name).append(extension).push_back('\0');
  }
  [[nodiscard]] std::string_view Last() const {
    return names.empty() ? std::string_view() : std::string_view(names.c_str() + last);
  }
};

struct World {
  bool doubleByte;
  std::string path;
  std::vector<uint8_t> script;
  size_t scripted;  // script bytes used
  NameList tested;
  NameList started;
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
    world.tested.Add(candidate);
    if (world.scripted == world.script.size()) return Outcome::kNotFound;
    return ScriptedOutcome(world.script[world.scripted++]);
  }

  static Outcome CreateChildProcess(World& world, const char* program, const char* commandLine, int32_t* startResult) {
    FUZZ_CHECK(strcmp(commandLine, "javaw -cp x") == 0);
    // Only a name that was just found to exist is started.
    FUZZ_CHECK(!world.tested.names.empty() && world.tested.Last() == program);
    world.started.Add(program);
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

bool ModelLeadByte(char byte) { return world.doubleByte && IsCodePage932LeadByte(static_cast<unsigned char>(byte)); }

// The reference model: the names the search must test, in order.

// Calls visit(start, single) for each character of text in turn: a lead byte with a byte after it makes
// one double-byte character; start is the index of its first byte, single says it is a single-byte one.
template <typename Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
  for (size_t index = 0; index < text.size(); ++index) {
    const bool pair = ModelLeadByte(text[index]) && index + 1 < text.size();
    visit(index, !pair);
    if (pair) ++index;
  }
}

bool IsSeparatorCharacter(std::string_view text, size_t start, bool single) {
  return single && (text[start] == '\\' || text[start] == '/');
}

// The last character of a text that is not empty.
struct LastCharacter {
  size_t start;
  bool single;
};

LastCharacter Last(std::string_view text) {
  LastCharacter last = {0, true};
  ForEachCharacter(text, [&last](size_t start, bool single) { last = {start, single}; });
  return last;
}

// A lead byte that ends a directory has nothing to pair with there, but the separator put after it
// becomes its second byte.
bool EndsWithLoneLeadByte(std::string_view directory) {
  if (directory.empty()) return false;
  const LastCharacter last = Last(directory);
  return last.single && ModelLeadByte(directory[last.start]);
}

// The names tested for a candidate: its last component begins at its last separator, else at its first
// ':', else the candidate gets ".\" in front. A '.' in that component means the name is complete;
// otherwise each extension is tried. Writes the name before any extension into name and returns whether
// the extensions are tried.
bool ModelNames(std::string_view candidate, std::string& name) {
  size_t component = 0;
  bool found = false;
  ForEachCharacter(candidate, [&](size_t start, bool single) {
    if (IsSeparatorCharacter(candidate, start, single)) {
      component = start;
      found = true;
    }
  });
  ForEachCharacter(candidate, [&](size_t start, bool single) {
    if (!found && single && candidate[start] == ':') {
      component = start;
      found = true;
    }
  });
  name.assign(found ? "" : ".\\").append(candidate);
  bool dot = false;
  ForEachCharacter(candidate, [&](size_t start, bool single) {
    dot = dot || (start >= component && single && candidate[start] == '.');
  });
  return !dot;
}

// The search as the model sees it: for each attempt in turn, the current directory first, the names it
// stands for are tested until one exists; that one is started. The search goes on to the next directory
// only after not-found, or after any failure of a candidate on a network share.
struct Expected {
  NameList tested;
  std::vector<size_t> limits;  // how long each tested name may be
  NameList started;
  int32_t result;
  // Working texts.
  std::string directory;
  std::string candidate;
  std::string name;
};

// Kept from one input to the next, so that the model allocates nothing once its texts have grown.
Expected expected;

void ModelSearch(const std::vector<uint8_t>& script) {
  expected.tested.Clear();
  expected.limits.clear();
  expected.started.Clear();
  expected.result = kNoProcess;
  size_t scripted = 0;
  auto next = [&](bool test) -> uint8_t {
    if (scripted == script.size()) return test ? 0 : 1;
    return script[scripted++];
  };
  const size_t limit = kPathCandidateLimit + kExtensionLength;

  // One attempt: the names that name (with each extension, or as it stands) stands for, tested in turn
  // until one exists, which is started. Returns the outcome of the last test or of the start.
  auto attempt = [&](std::string_view name, bool extensions, size_t nameLimit) {
    Outcome outcome = Outcome::kNotFound;
    for (size_t index = 0; index < (extensions ? std::size(kExtensions) : 1); ++index) {
      expected.tested.Add(name, extensions ? kExtensions[index] : "");
      expected.limits.push_back(nameLimit);
      outcome = ScriptedOutcome(next(true));
      if (outcome == Outcome::kSucceeded) {
        expected.started.Add(expected.tested.Last());
        const uint8_t step = next(false);
        outcome = ScriptedOutcome(step);
        if (outcome == Outcome::kSucceeded) expected.result = step;
        break;
      }
    }
    return outcome;
  };

  bool pathLooked = false;
  if (attempt(std::string(".\\") + kProgram, true, limit) == Outcome::kNotFound) {
    pathLooked = true;
    const std::string& path = world.path;
    std::string& directory = expected.directory;
    std::string& candidate = expected.candidate;
    size_t index = 0;
    for (;;) {
      while (index < path.size() && path[index] == ';') ++index;
      if (index == path.size()) break;
      directory.clear();
      bool quoted = false;
      for (; index < path.size() && (quoted || path[index] != ';'); ++index) {
        if (path[index] == '"') {
          quoted = !quoted;
        } else {
          directory.push_back(path[index]);
        }
      }
      if (directory.empty() || directory.size() > kPathDirectoryMaxLength) break;
      const LastCharacter last = Last(directory);
      const bool endsWithSeparator = IsSeparatorCharacter(directory, last.start, last.single);
      candidate.assign(directory).append(endsWithSeparator ? "" : "\\").append(kProgram);
      if (candidate.size() >= kPathCandidateLimit) break;

      // Only after a lone lead byte does the separator stop being one, and the candidate is then taken by
      // the general rule, which may put ".\" in front.
      Outcome outcome = Outcome::kNotFound;
      if (EndsWithLoneLeadByte(directory)) {
        const bool extensions = ModelNames(candidate, expected.name);
        outcome = attempt(expected.name, extensions, limit + 2);
      } else {
        outcome = attempt(candidate, true, limit);
      }
      if (outcome == Outcome::kSucceeded) break;
      const bool share = candidate.size() >= 2 && (candidate[0] == '\\' || candidate[0] == '/') &&
                         (candidate[1] == '\\' || candidate[1] == '/');
      if (outcome != Outcome::kNotFound && !share) break;
    }
  }
  FUZZ_CHECK(pathLooked == (world.environmentLookups == 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  world.doubleByte = (data[0] & 1) != 0;
  const size_t scriptLength = data[1] & kScriptLimit;
  if (size < 2 + scriptLength) return 0;
  world.script.assign(data + 2, data + 2 + scriptLength);
  world.scripted = 0;
  const char* const path = reinterpret_cast<const char*>(data + 2 + scriptLength);
  world.path.assign(path, strnlen(path, size - 2 - scriptLength));
  world.tested.Clear();
  world.started.Clear();
  world.environmentLookups = 0;

  const Platform platform = TableOf<SearchOperations>(world);
  const int32_t result = StartProgramNoWait(platform, kProgram, "javaw -cp x");
  FUZZ_CHECK(world.environmentLookups <= 1);

  ModelSearch(world.script);
  FUZZ_CHECK(world.tested.names == expected.tested.names);
  FUZZ_CHECK(world.started.names == expected.started.names);
  FUZZ_CHECK(result == expected.result);
  size_t index = 0;
  for (const char* name = world.tested.names.c_str(); name != world.tested.names.c_str() + world.tested.names.size();
       name += strlen(name) + 1) {
    FUZZ_CHECK(strlen(name) < expected.limits[index++]);
  }
  return 0;
}
