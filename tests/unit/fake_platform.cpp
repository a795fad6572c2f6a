#include "tests/unit/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>

namespace {

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t unit : text) narrow.push_back(static_cast<char>(unit));
  return narrow;
}

// UTF-8 of one code point; a surrogate, which is no character of its own, as U+FFFD.
void AppendUtf8(std::string& text, uint32_t character) {
  if (character >= 0xD800 && character <= 0xDFFF) character = 0xFFFD;
  if (character < 0x80) {
    text.push_back(static_cast<char>(character));
  } else if (character < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (character >> 6)));
    text.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  } else if (character < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (character >> 12)));
    text.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (character >> 18)));
    text.push_back(static_cast<char>(0x80 | ((character >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  }
}

// Copies text into a buffer of capacity bytes with the NUL, cut to fit before a UTF-8 continuation byte.
void CopyDisplay(const std::string& text, char* display, size_t capacity) {
  size_t kept = std::min(text.size(), capacity - 1);
  if (kept < text.size()) {
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
  }
  memcpy(display, text.data(), kept);
  display[kept] = '\0';
}

// The longest names the Windows calls take (see FakeWorld::windowsNameRules).
constexpr size_t kLongestTestedName = 260;
constexpr size_t kLongestStartedName = 259;

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

// How the Windows calls refuse a name before any file is looked at; none when they look it up.
std::optional<Outcome> RefusedByWindows(const std::string& name, size_t longest) {
  if (name.size() > longest) return Outcome::kNotFound;
  const bool local = name.rfind("\\\\?\\", 0) == 0 || name.rfind("//?/", 0) == 0;
  if (!local && name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) return Outcome::kFailed;
  if (name.find_first_of("<>|*?\"", local ? 4 : 0) != std::string::npos) return Outcome::kFailed;
  return std::nullopt;
}

std::string KeyOf(const FakeWorld& world, const std::string& path) {
  return world.resolve ? world.resolve(path) : path;
}

// The operations, each named like the entry of the table it fills.
struct FakeOperations {
  static bool ObtainArgumentVector(FakeWorld& world, ArgumentVector* vector) {
    world.calls.emplace_back("obtain");
    if (!world.argumentsAvailable) return false;
    world.elementPointers.clear();
    for (std::wstring& element : world.arguments) world.elementPointers.push_back(element.data());
    vector->count = static_cast<int>(world.elementPointers.size());
    vector->elements = world.elementPointers.data();
    ++world.liveVectors;
    return true;
  }

  static void ReleaseArgumentVector(FakeWorld& world, ArgumentVector* vector) {
    world.calls.emplace_back("release");
    vector->elements = nullptr;
    --world.liveVectors;
  }

  static bool EntryExists(FakeWorld& world, const char* name) {
    world.calls.push_back(std::string("exists ") + name);
    return world.entries.count(name) != 0;
  }

  static bool OpenForReading(FakeWorld& world, const char* name, FileHandle* file) {
    world.calls.push_back(std::string("open ") + name);
    const auto entry = world.entries.find(name);
    if (entry == world.entries.end() || entry->second.kind != FakeEntry::kFile) return false;
    *file = world.nextHandle++;
    world.openHandles[*file] = FakeWorld::OpenFile{name, 0};
    ++world.openFiles;
    return true;
  }

  static ptrdiff_t ReadBytes(FakeWorld& world, FileHandle file, char* buffer, size_t capacity) {
    world.bytesRequested += capacity;
    FakeWorld::OpenFile& open = world.openHandles.at(file);
    const FakeEntry& entry = world.entries.at(open.name);
    if (entry.readErrorAt && open.position >= *entry.readErrorAt) return -1;
    size_t count = std::min(capacity, entry.content.size() - open.position);
    if (entry.readErrorAt) count = std::min(count, *entry.readErrorAt - open.position);
    memcpy(buffer, entry.content.data() + open.position, count);
    open.position += count;
    return static_cast<ptrdiff_t>(count);
  }

  static bool CreateForWriting(FakeWorld& world, const char* name, FileHandle* file) {
    world.calls.push_back(std::string("create ") + name);
    if (world.failCreate) return false;
    world.written[name].clear();
    *file = world.nextHandle++;
    world.openHandles[*file] = FakeWorld::OpenFile{name, 0};
    ++world.openFiles;
    return true;
  }

  static bool WriteBytes(FakeWorld& world, FileHandle file, const char* bytes, size_t count) {
    std::string& target = world.written[world.openHandles.at(file).name];
    const size_t call = world.writeCalls++;
    if (world.failWrite && *world.failWrite == call) return false;
    if (world.failWriteAfter && target.size() + count > *world.failWriteAfter) {
      target.append(bytes, *world.failWriteAfter - std::min(*world.failWriteAfter, target.size()));
      return false;
    }
    target.append(bytes, count);
    return true;
  }

  static void CloseFile(FakeWorld& world, FileHandle file) {
    world.calls.push_back("close " + world.openHandles.at(file).name);
    world.openHandles.erase(file);
    --world.openFiles;
  }

  static Outcome CandidateExists(FakeWorld& world, const char* path) {
    world.calls.push_back(std::string("test ") + path);
    if (world.windowsNameRules) {
      if (const std::optional<Outcome> refused = RefusedByWindows(path, kLongestTestedName)) return *refused;
    }
    const auto candidate = world.candidates.find(KeyOf(world, path));
    return candidate == world.candidates.end() ? Outcome::kNotFound : candidate->second.exists;
  }

  static Outcome CreateChildProcess(FakeWorld& world, const char* program, const char* commandLine,
                                    int32_t* startResult) {
    world.calls.push_back(std::string("start ") + program);
    world.commandLines.emplace_back(commandLine);
    if (world.windowsNameRules) {
      if (const std::optional<Outcome> refused = RefusedByWindows(program, kLongestStartedName)) return *refused;
    }
    const FakeCandidate& candidate = world.candidates.at(KeyOf(world, program));
    if (candidate.starts == Outcome::kSucceeded) *startResult = candidate.startResult;
    return candidate.starts;
  }

  static bool EnvironmentValue(FakeWorld& world, const char* name, const char** value) {
    world.calls.push_back(std::string("env ") + name);
    if (world.pathUnavailable) return false;
    *value = world.path && !world.path->empty() ? world.path->c_str() : nullptr;
    return true;
  }

  // Code page 932 (Shift JIS).
  static bool IsLeadByte(FakeWorld& world, unsigned char byte) {
    return world.doubleByteCodePage && IsCodePage932LeadByte(byte);
  }

  // Windows rules, simplified: a path with a drive and root or a share is absolute; any other is joined to
  // the start directory with a '\'. A character that no file name holds makes no path.
  static Resolved AbsolutePath(FakeWorld& world, const wchar_t* path, wchar_t* absolute, size_t capacity) {
    const std::wstring given = path;
    world.calls.push_back("absolute " + Narrow(given));
    if (given.find_first_of(L"<>|\"*?") != std::wstring::npos) return Resolved::kInvalid;
    const bool qualified = (given.size() >= 2 && given[0] == L'\\' && given[1] == L'\\') ||
                           (given.size() >= 3 && given[1] == L':' && given[2] == L'\\');
    const std::wstring result = qualified ? given : world.startDirectory + L"\\" + given;
    if (result.size() >= capacity) return Resolved::kTooLong;
    std::copy(result.begin(), result.end(), absolute);
    absolute[result.size()] = 0;
    return Resolved::kResolved;
  }

  static bool EnterExecutableDirectory(FakeWorld& world) {
    world.calls.emplace_back("enter executable directory");
    return world.executableDirectoryEnterable;
  }

  // Units below 0x80 are themselves; the code page's characters are their bytes; any other is '?'. The text
  // goes straight into target as far as it fits, cut between characters, and the rest of the element is
  // still looked at for a character the code page cannot hold.
  static Narrowed NarrowArgument(FakeWorld& world, const wchar_t* element, char* target, size_t capacity,
                                 uint32_t* character) {
    size_t used = 0;
    bool cut = false;
    // A character's bytes, all of them or, once one character did not fit, none.
    auto put = [&](const char* bytes, size_t count) {
      if (!cut && used + count < capacity) {
        memcpy(target + used, bytes, count);
        used += count;
      } else {
        cut = true;
      }
    };
    uint32_t unrepresentable = 0;
    for (const wchar_t* unit = element; *unit != 0; ++unit) {
      if (*unit > 0 && *unit < 0x80) {
        const char byte = static_cast<char>(*unit);
        put(&byte, 1);
        continue;
      }
      const auto known = world.codePageCharacters.find(*unit);
      if (known != world.codePageCharacters.end()) {
        put(known->second.data(), known->second.size());
      } else {
        if (unrepresentable == 0)
          unrepresentable = static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(*unit));
        put("?", 1);
      }
    }
    target[used] = '\0';
    if (unrepresentable != 0) {
      *character = unrepresentable;
      return Narrowed::kUnrepresentable;
    }
    return cut ? Narrowed::kCut : Narrowed::kWhole;
  }

  static bool ShortPath(FakeWorld& world, const wchar_t* path, wchar_t* shortPath, size_t capacity) {
    world.calls.push_back("short " + Utf8(path));
    const auto found = world.shortNames.find(path);
    if (found == world.shortNames.end() || found->second.size() >= capacity) return false;
    std::copy(found->second.begin(), found->second.end(), shortPath);
    shortPath[found->second.size()] = 0;
    return true;
  }

  static unsigned CodePage(FakeWorld& world) { return world.codePage; }

  static bool CurrentDirectory(FakeWorld& world, wchar_t* directory, size_t capacity) {
    if (!world.currentDirectory) return false;
    const std::wstring& current = *world.currentDirectory;
    if (current.size() >= capacity) return false;
    std::copy(current.begin(), current.end(), directory);
    directory[current.size()] = 0;
    return true;
  }

  static void DisplayArgument(const wchar_t* text, char* display, size_t capacity) {
    CopyDisplay(Utf8(text), display, capacity);
  }

  // ASCII as it is; the code page's characters by their bytes; any other byte as U+FFFD.
  static void DisplayNarrow(FakeWorld& world, const char* text, char* display, size_t capacity) {
    std::string utf8;
    for (const char* byte = text; *byte != '\0';) {
      if (static_cast<unsigned char>(*byte) < 0x80) {
        utf8.push_back(*byte++);
        continue;
      }
      size_t length = 1;
      uint32_t character = 0xFFFD;
      for (const auto& [unit, bytes] : world.codePageCharacters) {
        if (strncmp(byte, bytes.c_str(), bytes.size()) == 0) {
          character = static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(unit));
          length = bytes.size();
          break;
        }
      }
      AppendUtf8(utf8, character);
      byte += length;
    }
    CopyDisplay(utf8, display, capacity);
  }

  static uint32_t DescribeStartFailure(FakeWorld& world, const char* program, char* text, size_t capacity) {
    std::string described = world.startFailureText;
    const size_t insert = described.find("%1");
    if (insert != std::string::npos) described.replace(insert, 2, program);
    CopyDisplay(described, text, capacity);
    return world.startFailureNumber;
  }

  static bool CreateReport(FakeWorld& world, const char* productName, FileHandle* file) {
    world.calls.push_back(std::string("create report ") + productName);
    world.publishedReport.reset();
    if (world.failReportCreate) return false;
    const std::string name = world.ReportTemporaryPath(productName);
    world.written[name].clear();
    *file = world.nextHandle++;
    world.openHandles[*file] = FakeWorld::OpenFile{name, 0};
    ++world.openFiles;
    return true;
  }

  static bool PublishReport(FakeWorld& world, FileHandle file, bool complete) {
    const std::string temporary = world.openHandles.at(file).name;
    world.openHandles.erase(file);
    --world.openFiles;
    const std::string product =
        temporary.substr(world.userFolder.size() + 1, temporary.rfind('\\') - world.userFolder.size() - 1);
    const bool published = complete && !world.failReportPublish;
    world.calls.emplace_back(published ? "publish report" : "discard report");
    if (published) {
      world.written[world.ReportPath(product)] = world.written.at(temporary);
      world.publishedReport = world.ReportPath(product);
    }
    world.written.erase(temporary);
    return published;
  }

  static bool ReportLocation(FakeWorld& world, char* display, size_t capacity) {
    if (!world.publishedReport) return false;
    CopyDisplay(*world.publishedReport, display, capacity);
    return true;
  }

  static void ShowFailure(FakeWorld& world, const char* title, const char* text) {
    world.calls.emplace_back("show");
    world.messages.push_back({title, text});
  }

  static bool UserConfigFolder(FakeWorld& world, const char* productName, wchar_t* folder, size_t capacity) {
    if (!world.configFolder) return false;
    std::wstring path = *world.configFolder + L"\\";
    for (const char* byte = productName; *byte != '\0'; ++byte) path.push_back(static_cast<unsigned char>(*byte));
    if (path.size() >= capacity) return false;
    std::copy(path.begin(), path.end(), folder);
    folder[path.size()] = 0;
    return true;
  }

  static FileStart ReadFileStart(FakeWorld& world, const wchar_t* path, char* bytes, size_t capacity, size_t* count) {
    world.calls.push_back("look " + Utf8(path));
    const auto found = world.filesByPath.find(path);
    if (found == world.filesByPath.end()) return FileStart::kMissing;
    const FakeEntry& entry = found->second;
    if (entry.kind == FakeEntry::kDirectory) return FileStart::kNotRegular;
    if (entry.readErrorAt == size_t{0}) return FileStart::kUnreadable;
    *count = std::min(capacity, entry.content.size());
    memcpy(bytes, entry.content.data(), *count);
    return FileStart::kRead;
  }

  static EditorFolder OpenEditorFolder(FakeWorld& world, const char* productName, const char* editorName,
                                       wchar_t* folder, size_t capacity) {
    world.calls.push_back(std::string("open editor folder ") + productName + " " + editorName);
    world.editorName = editorName;
    std::wstring path = world.editorFolderParent + L"\\";
    for (const char* byte = productName; *byte != '\0'; ++byte) path.push_back(static_cast<wchar_t>(*byte));
    path += L"\\";
    for (const char* byte = editorName; *byte != '\0'; ++byte) path.push_back(static_cast<wchar_t>(*byte));
    path += L"-1";
    if (world.editorFolder != EditorFolder::kReady) return world.editorFolder;
    if (path.size() >= capacity) return EditorFolder::kUnavailable;
    std::copy(path.begin(), path.end(), folder);
    folder[path.size()] = 0;
    return EditorFolder::kReady;
  }

  static Outcome TestEditorLock(FakeWorld& world, uint32_t* processId) {
    world.calls.emplace_back("test lock");
    if (world.newEditorLocksAtTest && world.lockTests++ >= *world.newEditorLocksAtTest)
      world.editorLock = world.newEditorProcessId;
    if (world.editorLockUnreadable) return Outcome::kFailed;
    if (!world.editorLock) return Outcome::kNotFound;
    *processId = *world.editorLock;
    return Outcome::kSucceeded;
  }

  static bool CreateEditorEntry(FakeWorld& world, const char* name, FileHandle* file) {
    world.calls.push_back(std::string("create entry ") + name);
    const std::string key = std::string("editor/") + name;
    if (world.written.count(key) != 0) return false;
    world.written[key].clear();
    world.editorWrittenAt[name] = world.clock;
    *file = world.nextHandle++;
    world.openHandles[*file] = FakeWorld::OpenFile{key, 0};
    ++world.openFiles;
    return true;
  }

  // The editor claims the request: it renames it out of the inbox, reads it and removes it.
  static void Claim(FakeWorld& world, const std::string& name) {
    const std::string key = "editor/" + name;
    world.editorReceived.push_back(world.written.at(key));
    world.written.erase(key);
    world.editorWrittenAt.erase(name);
  }

  static Outcome RenameEditorEntry(FakeWorld& world, const char* from, const char* to) {
    world.calls.push_back(std::string("rename entry ") + from + " " + to);
    const std::string source = from;
    if (world.editorWinsTakeBack && source.rfind("inbox/", 0) == 0 && world.written.count("editor/" + source) != 0)
      Claim(world, source);
    const auto found = world.written.find("editor/" + source);
    if (found == world.written.end()) return Outcome::kNotFound;
    if (world.written.count(std::string("editor/") + to) != 0) return Outcome::kFailed;
    world.written[std::string("editor/") + to] = found->second;
    world.written.erase(found);
    world.editorWrittenAt[to] = world.editorWrittenAt[source];
    world.editorWrittenAt.erase(source);
    return Outcome::kSucceeded;
  }

  static bool RemoveEditorEntry(FakeWorld& world, const char* name) {
    world.calls.push_back(std::string("remove entry ") + name);
    world.editorWrittenAt.erase(name);
    return world.written.erase(std::string("editor/") + name) != 0;
  }

  static Outcome EditorEntryAge(FakeWorld& world, const char* name, uint32_t* milliseconds) {
    const auto found = world.editorWrittenAt.find(name);
    if (found == world.editorWrittenAt.end()) return Outcome::kNotFound;
    *milliseconds = world.clock - found->second;
    return Outcome::kSucceeded;
  }

  static uint32_t MonotonicMilliseconds(FakeWorld& world) { return world.clock; }

  static void SleepMilliseconds(FakeWorld& world, uint32_t milliseconds) {
    world.clock += milliseconds;
    if (world.newEditorLocksAt && !world.editorLock && world.clock >= *world.newEditorLocksAt) {
      world.editorLock = world.newEditorProcessId;
      world.written.erase("editor/starting");
      world.editorWrittenAt.erase("starting");
    }
    if (world.startingRemovedAt && world.clock >= *world.startingRemovedAt) {
      world.written.erase("editor/starting");
      world.editorWrittenAt.erase("starting");
    }
    if (!world.editorLock || !world.editorClaims) return;
    for (const std::string& name : world.EditorEntries()) {
      if (name.rfind("inbox/", 0) == 0 && world.clock - world.editorWrittenAt[name] >= world.claimDelay)
        Claim(world, name);
    }
  }

  // As on Windows: UTF-16 to UTF-8, a lone surrogate refused.
  static bool ExactText(const wchar_t* text, char* utf8, size_t capacity) {
    const std::wstring wide = text;
    for (const wchar_t unit : wide) {
      if (unit >= 0xD800 && unit <= 0xDFFF) return false;
    }
    const std::string converted = Utf8(wide);
    if (converted.size() >= capacity) return false;
    memcpy(utf8, converted.c_str(), converted.size() + 1);
    return true;
  }

  static void AllowToFront(FakeWorld& world, uint32_t processId) { world.allowedToFront.push_back(processId); }

  static bool ArchiveFolder(FakeWorld& world, const char* productName, char* folder, size_t capacity) {
    const std::string path = world.userFolder + "\\" + productName;
    if (!world.archiveFolderAvailable || path.size() >= capacity) return false;
    memcpy(folder, path.c_str(), path.size() + 1);
    return true;
  }

  static bool FileStampOf(FakeWorld& world, const char* path, FileStamp* stamp) {
    world.calls.push_back(std::string("stamp ") + path);
    const auto entry = world.entries.find(path);
    if (entry != world.entries.end()) {
      *stamp = FileStamp{entry->second.content.size(), entry->second.time, entry->second.kind == FakeEntry::kDirectory};
      return true;
    }
    const auto made = world.written.find(path);
    if (made == world.written.end()) return false;
    *stamp = FileStamp{made->second.size(), 1, false};
    return true;
  }

  // A file that createForWriting made becomes an entry with its bytes; an entry keeps its time.
  static bool MoveIntoPlace(FakeWorld& world, const char* from, const char* to) {
    world.calls.push_back(std::string("replace ") + from + " " + to);
    if (world.failReplace) return false;
    FakeEntry moved;
    if (const auto entry = world.entries.find(from); entry != world.entries.end()) {
      moved = entry->second;
    } else if (const auto made = world.written.find(from); made != world.written.end()) {
      moved.content = made->second;
    } else {
      return false;
    }
    world.entries.erase(from);
    world.written.erase(from);
    world.written.erase(to);
    world.entries[to] = moved;
    return true;
  }

  static bool RemoveFile(FakeWorld& world, const char* path) {
    world.calls.push_back(std::string("remove ") + path);
    if (world.failRemove) return false;
    world.entries.erase(path);
    world.written.erase(path);
    return true;
  }

  static bool FindEntry(FakeWorld& world, const char* folder, const char* prefix, const char* suffix, char* name,
                        size_t capacity) {
    world.calls.push_back(std::string("find ") + folder + " " + prefix);
    const std::string start = std::string(folder) + "\\" + prefix;
    const std::string end = suffix;
    std::vector<std::string> names;
    for (const auto& [path, entry] : world.entries) names.push_back(path);
    for (const auto& [path, bytes] : world.written) names.push_back(path);
    for (const std::string& path : names) {
      if (path.rfind(start, 0) != 0 || path.size() < start.size() + end.size() ||
          path.compare(path.size() - end.size(), end.size(), end) != 0)
        continue;
      const std::string bare = path.substr(strlen(folder) + 1);
      if (bare.size() >= capacity || bare.find('\\') != std::string::npos) continue;
      memcpy(name, bare.c_str(), bare.size() + 1);
      return true;
    }
    return false;
  }

  static uint32_t ProcessId(FakeWorld& world) { return world.processId; }

  static constexpr char kDirectorySeparator = '\\';
  static constexpr const char* kCurrentDirectoryPrefix = ".\\";
  static constexpr const char* kBaseArchiveName = "bin\\server\\classes.jsa";
  static constexpr const char* kVmLibraryName = "bin\\server\\jvm.dll";
  static constexpr char kClassPathSeparator = ';';
};

}  // namespace

FakeWorld::FakeWorld() : platform_(TableOf<FakeOperations>(*this)), packaged_(PackagedTableOf<FakeOperations>(*this)) {}

std::string Utf8(const std::wstring& text) {
  std::string utf8;
  for (const wchar_t unit : text)
    AppendUtf8(utf8, static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(unit)));
  return utf8;
}

std::string FakeWorld::ReportPath(const std::string& product) const {
  return userFolder + "\\" + product + "\\dervo.out";
}

std::string FakeWorld::ReportTemporaryPath(const std::string& product) const { return ReportPath(product) + ".tmp"; }

std::vector<std::string> FakeWorld::EditorEntries() const {
  std::vector<std::string> names;
  for (const auto& [key, content] : written) {
    if (key.rfind("editor/", 0) == 0) names.push_back(key.substr(7));
  }
  return names;
}

std::vector<std::string> FakeWorld::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls) {
    if (call.rfind(prefix, 0) == 0) matching.push_back(call);
  }
  return matching;
}
