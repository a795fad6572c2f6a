#include "tests/unit/fake_platform.h"

#include <cstring>

namespace {

FakeWorld* world = nullptr;

struct OpenFile {
  std::string name;
  size_t position = 0;
  bool forWriting = false;
};
std::map<FileHandle, OpenFile> openHandles;
FileHandle nextHandle = 100;

std::vector<wchar_t*> elementPointers;

bool ObtainArgumentVector(ArgumentVector* vector) {
  world->calls.push_back("obtain");
  if (!world->argumentsAvailable) return false;
  elementPointers.clear();
  for (std::wstring& element : world->arguments) elementPointers.push_back(element.data());
  vector->count = static_cast<int>(elementPointers.size());
  vector->elements = elementPointers.data();
  ++world->liveVectors;
  return true;
}

void ReleaseArgumentVector(ArgumentVector* vector) {
  world->calls.push_back("release");
  vector->elements = nullptr;
  --world->liveVectors;
}

bool EntryExists(const char* name) {
  world->calls.push_back(std::string("exists ") + name);
  return world->entries.count(name) != 0;
}

bool OpenForReading(const char* name, FileHandle* file) {
  world->calls.push_back(std::string("open ") + name);
  const auto entry = world->entries.find(name);
  if (entry == world->entries.end() || entry->second.kind != FakeEntry::kFile) return false;
  *file = nextHandle++;
  openHandles[*file] = OpenFile{name, 0, false};
  ++world->openFiles;
  return true;
}

ptrdiff_t ReadBytes(FileHandle file, char* buffer, size_t capacity) {
  OpenFile& open = openHandles.at(file);
  const FakeEntry& entry = world->entries.at(open.name);
  if (entry.readErrorAt && open.position >= *entry.readErrorAt) return -1;
  size_t count = std::min(capacity, entry.content.size() - open.position);
  if (entry.readErrorAt) count = std::min(count, *entry.readErrorAt - open.position);
  memcpy(buffer, entry.content.data() + open.position, count);
  open.position += count;
  return static_cast<ptrdiff_t>(count);
}

bool CreateForWriting(const char* name, FileHandle* file) {
  world->calls.push_back(std::string("create ") + name);
  if (world->failCreate) return false;
  world->written[name].clear();
  *file = nextHandle++;
  openHandles[*file] = OpenFile{name, 0, true};
  ++world->openFiles;
  return true;
}

bool WriteBytes(FileHandle file, const char* bytes, size_t count) {
  std::string& target = world->written[openHandles.at(file).name];
  if (world->failWriteAfter && target.size() + count > *world->failWriteAfter) {
    target.append(bytes, *world->failWriteAfter - std::min(*world->failWriteAfter, target.size()));
    return false;
  }
  target.append(bytes, count);
  return true;
}

void CloseFile(FileHandle file) {
  world->calls.push_back("close " + openHandles.at(file).name);
  openHandles.erase(file);
  --world->openFiles;
}

bool CandidateExists(const char* path, PlatformError* error) {
  world->calls.push_back(std::string("test ") + path);
  const auto candidate = world->candidates.find(path);
  if (candidate == world->candidates.end()) {
    *error = kFileNotFound;
    return false;
  }
  if (!candidate->second.exists) *error = candidate->second.existsError;
  return candidate->second.exists;
}

bool CreateChildProcess(const char* program, const char* commandLine, int32_t* startResult, PlatformError* error) {
  world->calls.push_back(std::string("start ") + program);
  world->commandLines.emplace_back(commandLine);
  const FakeCandidate& candidate = world->candidates.at(program);
  if (!candidate.starts) {
    *error = candidate.startError;
    return false;
  }
  *startResult = candidate.startResult;
  return true;
}

bool EnvironmentValue(const char* name, const char** value) {
  world->calls.push_back(std::string("env ") + name);
  if (world->pathUnavailable) return false;
  *value = world->path ? world->path->c_str() : nullptr;
  return true;
}

// Code page 932 (Shift JIS).
bool IsLeadByte(unsigned char byte) {
  return world->doubleByteCodePage && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

bool IsNotFoundError(PlatformError error) {
  switch (error) {
    case 2:
    case 3:
    case 15:
    case 18:
    case 53:
    case 67:
    case 161:
    case 206:
      return true;
    default:
      return false;
  }
}

constexpr Platform kFakePlatform = {
    ObtainArgumentVector,
    ReleaseArgumentVector,
    EntryExists,
    OpenForReading,
    ReadBytes,
    CreateForWriting,
    WriteBytes,
    CloseFile,
    CandidateExists,
    CreateChildProcess,
    EnvironmentValue,
    IsLeadByte,
    IsNotFoundError,
    kNotEnoughMemory,
    '\\',
    ".\\",
};

}  // namespace

FakeWorld::FakeWorld() { world = this; }

FakeWorld::~FakeWorld() {
  world = nullptr;
  openHandles.clear();
}

const Platform& FakeWorld::platform() const { return kFakePlatform; }

std::vector<std::string> FakeWorld::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls) {
    if (call.rfind(prefix, 0) == 0) matching.push_back(call);
  }
  return matching;
}
