// Our own splitting of the command line (SplitCommandLine, the packaged build's) held against the
// system's, CommandLineToArgvW (the exact build's): the case table, every short line of the characters
// that matter, long lines, the fuzz corpus replayed, and the packaged build's argument vector of real
// processes.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows_rules/command_line_splitting.h"
#include "tests/fuzz/command_line_units.h"
#include "tests/platform/command_line_splitting_cases.h"

namespace {

using Elements = std::vector<std::wstring>;

// The elements CommandLineToArgvW gives for line; none when it fails.
std::optional<Elements> SystemSplit(const std::wstring& line) {
  int count = 0;
  wchar_t** elements = CommandLineToArgvW(line.c_str(), &count);
  if (elements == nullptr) return std::nullopt;
  Elements split(elements, elements + count);
  LocalFree(elements);
  return split;
}

// Ours, into buffers of the packaged build's sizes; none when it fails.
std::optional<Elements> OwnSplit(const std::wstring& line) {
  static wchar_t text[kSplitTextCapacity];
  static wchar_t* elements[kSplitElementCapacity];
  const int count = SplitCommandLine(line.c_str(), text, kSplitTextCapacity, elements, kSplitElementCapacity);
  if (count < 0) return std::nullopt;
  return Elements(elements, elements + count);
}

std::string Shown(const std::optional<Elements>& elements) {
  if (!elements) return "(no vector)";
  std::string shown;
  for (const std::wstring& element : *elements) shown.append(ShownLine(element)).append(" ");
  return shown;
}

// Compares the two splittings of every line and counts what differs; reports the first few.
struct Differences {
  size_t lines = 0;
  size_t differing = 0;

  void Compare(const std::wstring& line) {
    ++lines;
    const std::optional<Elements> system = SystemSplit(line);
    const std::optional<Elements> own = OwnSplit(line);
    if (system == own) return;
    if (++differing <= 10) {
      ADD_FAILURE() << ShownLine(line) << "\n  CommandLineToArgvW: " << Shown(system)
                    << "\n  ours:               " << Shown(own);
    }
  }
};

TEST(OwnCommandLineSplitting, GivesTheTableAsCommandLineToArgvWDoes) {
  for (const SplittingCase& test : SplittingCases()) {
    SCOPED_TRACE(ShownLine(test.line));
    EXPECT_EQ(SystemSplit(test.line), test.elements);
    EXPECT_EQ(OwnSplit(test.line), test.elements);
  }
}

TEST(OwnCommandLineSplitting, LeavesTheEmptyLineToTheSystemsOwnPath) {
  // For an empty line CommandLineToArgvW gives the path of the process's own file, which the packaged
  // build's table puts in place of what its splitting gives: nothing.
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  EXPECT_EQ(SystemSplit(L""), Elements{self});
  EXPECT_EQ(OwnSplit(L""), Elements{});
}

TEST(OwnCommandLineSplitting, GivesEveryShortLineOfTheUnitsThatMatterAsCommandLineToArgvWDoes) {
  // Every line of up to eight units of these: each rule's characters and one that is none of them.
  static constexpr wchar_t kUnits[] = {L'"', L'\\', L' ', L'\t', L'a'};
  constexpr size_t kUnitCount = sizeof kUnits / sizeof kUnits[0];
  constexpr size_t kLongest = 8;
  Differences differences;
  std::wstring line;
  std::vector<size_t> digits;
  for (size_t length = 1; length <= kLongest; ++length) {
    digits.assign(length, 0);
    line.assign(length, kUnits[0]);
    for (;;) {
      differences.Compare(line);
      size_t position = 0;
      while (position < length && ++digits[position] == kUnitCount) {
        digits[position] = 0;
        line[position] = kUnits[0];
        ++position;
      }
      if (position == length) break;
      line[position] = kUnits[digits[position]];
    }
  }
  EXPECT_EQ(differences.lines, 488280u);  // 5 + 5^2 + ... + 5^8
  EXPECT_EQ(differences.differing, 0u);
}

TEST(OwnCommandLineSplitting, GivesLongLinesAsCommandLineToArgvWDoes) {
  // Lines of random lengths up to the longest a process has, mostly of the units that matter; the same
  // lines every run.
  static constexpr wchar_t kUnits[] = {L'"', L'"', L'\\', L'\\', L' ', L' ', L'\t', L'a', L'b', 0x3000, 0xD800, L'\n'};
  uint32_t state = 20261215;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  Differences differences;
  for (int round = 0; round < 300; ++round) {
    const size_t length = round < 10 ? kLongestCommandLine - static_cast<size_t>(round) : 1 + next() % 4096;
    std::wstring line(length, L'a');
    for (wchar_t& unit : line) unit = kUnits[next() % (sizeof kUnits / sizeof kUnits[0])];
    differences.Compare(line);
  }
  EXPECT_EQ(differences.differing, 0u);
}

// The folders of DERVO_SPLITTING_CORPORA, separated by '*': the seeds of fuzz_command_line_splitting and
// the corpora the fuzzing has kept. The first must hold files; the others may not exist yet.
std::vector<std::wstring> CorpusFolders() {
  std::vector<std::wstring> folders;
  const wchar_t* setting = _wgetenv(L"DERVO_SPLITTING_CORPORA");
  if (setting == nullptr) return folders;
  std::wstring rest = setting;
  for (size_t star; (star = rest.find(L'*')) != std::wstring::npos; rest.erase(0, star + 1))
    folders.push_back(rest.substr(0, star));
  folders.push_back(rest);
  return folders;
}

std::optional<std::string> ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD count = 0;
  while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) bytes.append(buffer, count);
  CloseHandle(file);
  return bytes;
}

TEST(OwnCommandLineSplitting, GivesTheFuzzCorpusAsCommandLineToArgvWDoes) {
  const std::vector<std::wstring> folders = CorpusFolders();
  ASSERT_FALSE(folders.empty()) << "DERVO_SPLITTING_CORPORA names no folder";
  Differences differences;
  for (size_t index = 0; index < folders.size(); ++index) {
    const size_t before = differences.lines;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folders[index] + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::optional<std::string> bytes = ReadBytes(folders[index] + L"\\" + found.cFileName);
        ASSERT_TRUE(bytes.has_value()) << ShownLine(found.cFileName);
        const std::wstring line = CommandLineOfInput(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
        // The system's answer to an empty line is the process's own path (tested above).
        if (!line.empty()) differences.Compare(line);
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    if (index == 0) {
      EXPECT_GT(differences.lines, before) << "no seed in " << ShownLine(folders[index]);
    }
    std::cout << ShownLine(folders[index]) << ": " << differences.lines - before << " lines\n";
  }
  EXPECT_EQ(differences.differing, 0u);
}

// The program that shows the packaged build's argument vector of a real process, built beside this one.
std::wstring ArgumentChildPath() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring child(self, length);
  child.resize(child.rfind(L'\\') + 1);
  return child + L"dervo_argument_child.exe";
}

// A record of the child: the elements, each followed by a NUL; none when it wrote none.
std::optional<Elements> ReadElements(const std::wstring& path) {
  const std::optional<std::string> bytes = ReadBytes(path);
  if (!bytes) return std::nullopt;
  std::wstring units(bytes->size() / sizeof(wchar_t), L'\0');
  memcpy(units.data(), bytes->data(), units.size() * sizeof(wchar_t));
  Elements elements;
  for (size_t start = 0; start < units.size();) {
    const size_t nul = units.find(L'\0', start);
    if (nul == std::wstring::npos) return std::nullopt;
    elements.push_back(units.substr(start, nul - start));
    start = nul + 1;
  }
  return elements;
}

TEST(OwnCommandLineSplitting, GivesThePackagedBuildTheVectorOfItsRealCommandLine) {
  const std::wstring child = ArgumentChildPath();
  ASSERT_FALSE(child.empty());
  wchar_t temporary[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temporary), 0u);
  const std::wstring folder =
      std::wstring(temporary) + L"dervo-argument-vector-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring ownRecord = folder + L"\\own_elements";
  const std::wstring systemRecord = folder + L"\\system_elements";

  // The longest line Wine gives a process (it cuts longer ones there): one-unit arguments after an empty
  // name, the most elements a line of that length has.
  std::wstring mostElements;
  while (mostElements.size() < 32766) mostElements += L" a";
  mostElements.resize(32766);
  const struct {
    const char* name;
    std::wstring line;
    bool cleared;  // the child empties its command line first
  } cases[] = {
      {"a file association's line", LR"("C:\Program Files\Dervo\dervo.exe" "C:\My docs\a b.txt")", false},
      {"quotes and backslashes", LR"("a b"c "d\" e" f\\"g h" i"""j k""""l" m \\\"n)", false},
      {"the most elements", mostElements, false},
      {"an empty line", L"x", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    DeleteFileW(ownRecord.c_str());
    DeleteFileW(systemRecord.c_str());
    ASSERT_TRUE(SetEnvironmentVariableW(L"DERVO_CLEAR_COMMAND_LINE", test.cleared ? L"1" : nullptr));
    std::wstring line = test.line;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(CreateProcessW(child.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                               &startup, &started))
        << GetLastError();
    CloseHandle(started.hThread);
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(started.hProcess);

    const std::optional<Elements> own = ReadElements(ownRecord);
    const std::optional<Elements> system = ReadElements(systemRecord);
    ASSERT_TRUE(own.has_value()) << "the packaged build's table gave no vector";
    ASSERT_TRUE(system.has_value()) << "CommandLineToArgvW gave no vector";
    EXPECT_EQ(*own, *system);
    if (test.cleared) {
      // The one element is the child's own file.
      ASSERT_EQ(own->size(), 1u);
      EXPECT_EQ(_wcsicmp((*own)[0].c_str(), child.c_str()), 0) << ShownLine((*own)[0]);
    } else {
      EXPECT_EQ(own, SystemSplit(test.line));
    }
  }
  SetEnvironmentVariableW(L"DERVO_CLEAR_COMMAND_LINE", nullptr);
  DeleteFileW(ownRecord.c_str());
  DeleteFileW(systemRecord.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
