// The real Windows operations, each test in a fresh directory that is the current one while it runs.
#include "platform/windows/windows_platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"
#include "platform/windows_rules/error_outcome.h"
#include "tests/platform/absolute_path_case.h"
#include "tests/search/program_search_cases.h"
#include "tests/search/program_search_check.h"

namespace {

constexpr DWORD kChildExitCode = 42;

// Set in the environment of a copy of this test program: the copy enters the folder of its own file as
// the packaged build does, writes the folder it is then in (UTF-16) to that file and exits with
// kEnteredExitCode before any test runs.
constexpr wchar_t kEnterTarget[] = L"DERVO_PLATFORM_TEST_ENTER";
constexpr DWORD kEnteredExitCode = 23;

const bool enterChild = [] {
  static wchar_t target[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(kEnterTarget, target, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  static WindowsPlatformState state;
  const PackagedPlatform packaged = PackagedWindowsPlatform(state);
  wchar_t folder[MAX_PATH] = L"(not entered)";
  DWORD folderLength = 13;
  if (packaged.enterExecutableDirectory(packaged.context)) folderLength = GetCurrentDirectoryW(MAX_PATH, folder);
  HANDLE file = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, folder, folderLength * sizeof(wchar_t), &written, nullptr);
  CloseHandle(file);
  ExitProcess(kEnteredExitCode);
}();

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

HANDLE Open(const char* name, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return CreateFileW(Wide(name).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void WriteWhole(const char* name, const std::string& content, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE file = Open(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name << " error " << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  CloseHandle(file);
  ASSERT_TRUE(SetFileAttributesW(Wide(name).c_str(), attributes)) << name;
}

// The whole content, or empty when the file cannot be opened.
std::optional<std::string> ReadWhole(const wchar_t* name) {
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string content;
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) content.append(buffer, count);
  CloseHandle(file);
  return content;
}
std::optional<std::string> ReadWhole(const char* name) { return ReadWhole(Wide(name).c_str()); }

// A file the child wrote: UTF-16 without a terminator.
std::wstring ReadChildRecord(const wchar_t* name) {
  const std::optional<std::string> bytes = ReadWhole(name);
  if (!bytes) return L"(missing)";
  std::wstring text(bytes->size() / sizeof(wchar_t), L'\0');
  memcpy(text.data(), bytes->data(), text.size() * sizeof(wchar_t));
  return text;
}

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  return std::wstring(buffer, length);
}

// Removes a directory tree, read-only entries included.
void RemoveTree(const std::wstring& directory) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = directory + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(directory.c_str());
}

class WindowsPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = CurrentDirectory();
    wchar_t temporary[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temporary), 0u);
    // Process ids come round again, and a run that was killed leaves its directories behind.
    static unsigned serial = GetTickCount();
    do {
      directory_ = std::wstring(temporary) + L"dervo-platform-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(++serial);
    } while (!CreateDirectoryW(directory_.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_EQ(GetFileAttributesW(directory_.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    ASSERT_TRUE(SetCurrentDirectoryW(directory_.c_str()));
  }
  void TearDown() override {
    SetCurrentDirectoryW(previous_.c_str());
    // \\?\ lifts the length bound: the search table makes folders longer than MAX_PATH.
    RemoveTree(L"\\\\?\\" + directory_);
  }

  std::wstring previous_;
  std::wstring directory_;
  // A fresh state and table for every test, as the entry makes them for every run.
  std::unique_ptr<WindowsPlatformState> state_ = std::make_unique<WindowsPlatformState>();
  const Platform platform = WindowsPlatform(*state_);
  const PackagedPlatform packaged = PackagedWindowsPlatform(*state_);
};

TEST_F(WindowsPlatformTest, EntryExistsWhateverItsKindAttributesAndCase) {
  WriteWhole("DervoEditorClassPath", "x");
  WriteWhole("guarded", "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryW(L"directory", nullptr));
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"DervoEditorClassPath", true},
      {"dervoeditorclasspath", true},
      {"DERVOEDITORCLASSPATH", true},
      {"guarded", true},
      {"directory", true},
      {"Directory", true},
      {"missing", false},
      {"DervoEditorClassPat", false},
      {"", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(platform.entryExists(platform.context, test.name), test.exists);
  }
}

TEST_F(WindowsPlatformTest, OpenForReadingReadsTheFileBackInBlocks) {
  std::string content = "-cp lib\\a.jar\r\n-Xmx512m\n";
  for (int byte = 0; byte < 256; ++byte) content += static_cast<char>(byte);
  WriteWhole("classpath", content);
  WriteWhole("read-only", content, FILE_ATTRIBUTE_READONLY);
  WriteWhole("guarded", content, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
  for (const char* name : {"classpath", "CLASSPATH", "read-only", "guarded"}) {
    for (const size_t capacity : {size_t{1}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(::testing::Message() << name << " in blocks of " << capacity);
      FileHandle file = 0;
      ASSERT_TRUE(platform.openForReading(platform.context, name, &file));
      std::string read;
      std::vector<char> buffer(capacity);
      ptrdiff_t count = 0;
      while ((count = platform.readBytes(platform.context, file, buffer.data(), capacity)) > 0) {
        ASSERT_LE(static_cast<size_t>(count), capacity);
        read.append(buffer.data(), static_cast<size_t>(count));
      }
      EXPECT_EQ(count, 0);
      EXPECT_EQ(read, content);
      EXPECT_EQ(platform.readBytes(platform.context, file, buffer.data(), capacity), 0);
      platform.closeFile(platform.context, file);
    }
  }
}

TEST_F(WindowsPlatformTest, OpenForReadingRefusesWhatIsNotAFile) {
  ASSERT_TRUE(CreateDirectoryW(L"directory", nullptr));
  for (const char* name : {"directory", "directory\\", "missing", "", "missing\\file"}) {
    SCOPED_TRACE(name);
    FileHandle file = 0;
    const bool opened = platform.openForReading(platform.context, name, &file);
    EXPECT_FALSE(opened);
    if (opened) platform.closeFile(platform.context, file);
  }
}

TEST_F(WindowsPlatformTest, OpenForReadingSharesReadAndWrite) {
  WriteWhole("classpath", "content");
  const struct {
    const char* holder;
    DWORD access;  // of the handle another program holds open
    DWORD share;
    bool opens;
  } cases[] = {
      {"a reader that shares nothing", GENERIC_READ, 0, false},
      {"a writer that shares read and write", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      // Its handle writes, so ours must allow writing.
      {"a writer that shares read", GENERIC_WRITE, FILE_SHARE_READ, true},
      {"a reader that shares read", GENERIC_READ, FILE_SHARE_READ, true},
      {"a writer that shares write only", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.holder);
    HANDLE holder = Open("classpath", test.access, test.share);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    FileHandle file = 0;
    const bool opened = platform.openForReading(platform.context, "classpath", &file);
    EXPECT_EQ(opened, test.opens);
    if (opened) {
      char buffer[16];
      EXPECT_EQ(platform.readBytes(platform.context, file, buffer, sizeof buffer), 7);
      platform.closeFile(platform.context, file);
    }
    CloseHandle(holder);
  }
}

TEST_F(WindowsPlatformTest, ReadAndWriteFailOnABadHandle) {
  char buffer[4];
  EXPECT_LT(
      platform.readBytes(platform.context, reinterpret_cast<FileHandle>(INVALID_HANDLE_VALUE), buffer, sizeof buffer),
      0);
  EXPECT_FALSE(platform.writeBytes(platform.context, reinterpret_cast<FileHandle>(INVALID_HANDLE_VALUE), "abc", 3));
  // A handle open for reading only takes no bytes.
  WriteWhole("file", "x");
  FileHandle file = 0;
  ASSERT_TRUE(platform.openForReading(platform.context, "file", &file));
  EXPECT_FALSE(platform.writeBytes(platform.context, file, "abc", 3));
  platform.closeFile(platform.context, file);
  EXPECT_EQ(ReadWhole("file"), "x");
}

TEST_F(WindowsPlatformTest, CreateForWritingCreatesOrTruncatesAnOrdinaryFile) {
  WriteWhole("longer", std::string(100000, 'o'));
  WriteWhole("same", "0123456789");
  WriteWhole("archived", "0123456789", FILE_ATTRIBUTE_ARCHIVE);
  std::string longest;
  for (int round = 0; round < 300; ++round) {
    for (int byte = 0; byte < 256; ++byte) longest += static_cast<char>(byte);
  }
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"dervo.out", "line 1\r\nline 2\r\n"}, {"longer", "short"}, {"same", ""}, {"archived", "a"}, {"big", longest},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FileHandle file = 0;
    ASSERT_TRUE(platform.createForWriting(platform.context, test.name, &file));
    const size_t half = test.bytes.size() / 2;
    EXPECT_TRUE(platform.writeBytes(platform.context, file, test.bytes.data(), half));
    EXPECT_TRUE(platform.writeBytes(platform.context, file, test.bytes.data() + half, test.bytes.size() - half));
    platform.closeFile(platform.context, file);
    EXPECT_EQ(ReadWhole(test.name), test.bytes);
    const DWORD attributes = GetFileAttributesW(Wide(test.name).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes &
                  (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY),
              0u);
  }
}

TEST_F(WindowsPlatformTest, CreateForWritingLetsOthersReadAndWriteButNotDelete) {
  FileHandle file = 0;
  ASSERT_TRUE(platform.createForWriting(platform.context, "dervo.out", &file));
  ASSERT_TRUE(platform.writeBytes(platform.context, file, "first", 5));

  HANDLE reader = Open("dervo.out", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  // Whoever opens it must share writing with us, since we write.
  HANDLE exclusive = Open("dervo.out", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_EQ(exclusive, INVALID_HANDLE_VALUE);
  if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);

  // Our handle does not share delete, so removal is refused while we write (Wine 8 enforces this too).
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(DeleteFileW(L"dervo.out"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE remover = CreateFileW(L"dervo.out", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(remover, INVALID_HANDLE_VALUE);
  if (remover != INVALID_HANDLE_VALUE) CloseHandle(remover);

  EXPECT_TRUE(platform.writeBytes(platform.context, file, " second", 7));
  platform.closeFile(platform.context, file);
  EXPECT_EQ(ReadWhole("dervo.out"), "first second");
  EXPECT_TRUE(DeleteFileW(L"dervo.out"));
}

TEST_F(WindowsPlatformTest, CreateForWritingFailsWhereNoReportCanBeWritten) {
  ASSERT_TRUE(CreateDirectoryW(L"directory", nullptr));
  WriteWhole("held", "previous");
  // Another program reads it and does not let others write.
  HANDLE holder = Open("held", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  for (const char* name : {"directory", "held", "", "missing\\dervo.out"}) {
    SCOPED_TRACE(name);
    FileHandle file = 0;
    const bool created = platform.createForWriting(platform.context, name, &file);
    EXPECT_FALSE(created);
    if (created) platform.closeFile(platform.context, file);
  }
  CloseHandle(holder);
  EXPECT_EQ(ReadWhole("held"), "previous");
}

TEST_F(WindowsPlatformTest, CreateForWritingFailsOverAReadOnlyFile) {
  WriteWhole("probe", "", FILE_ATTRIBUTE_READONLY);
  HANDLE probe = Open("probe", GENERIC_WRITE, 0);
  if (probe != INVALID_HANDLE_VALUE) {
    // Wine keeps the attribute as the file's Unix permissions, which do not bind root.
    CloseHandle(probe);
    GTEST_SKIP() << "this system opens read-only files for writing";
  }
  WriteWhole("dervo.out", "previous", FILE_ATTRIBUTE_READONLY);
  FileHandle file = 0;
  const bool created = platform.createForWriting(platform.context, "dervo.out", &file);
  EXPECT_FALSE(created);
  if (created) platform.closeFile(platform.context, file);
  EXPECT_EQ(ReadWhole("dervo.out"), "previous");
}

TEST_F(WindowsPlatformTest, CandidateExistsAndWhyNot) {
  WriteWhole("javaw.exe", "x");
  WriteWhole("guarded.exe", "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryW(L"directory", nullptr));
  std::string absolute(MAX_PATH, '\0');
  absolute.resize(GetFullPathNameA("javaw.exe", MAX_PATH, absolute.data(), nullptr));
  const struct {
    std::string path;
    Outcome outcome;
  } cases[] = {
      {"javaw.exe", Outcome::kSucceeded},
      {".\\javaw.exe", Outcome::kSucceeded},
      {"./JAVAW.EXE", Outcome::kSucceeded},
      {absolute, Outcome::kSucceeded},
      {"guarded.exe", Outcome::kSucceeded},
      {"directory", Outcome::kSucceeded},
      {"directory\\", Outcome::kSucceeded},
      {"missing.exe", Outcome::kNotFound},             // ERROR_FILE_NOT_FOUND
      {"directory\\missing.exe", Outcome::kNotFound},  // ERROR_FILE_NOT_FOUND
      {"missing\\javaw.exe", Outcome::kNotFound},      // ERROR_PATH_NOT_FOUND
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path.substr(0, 100));
    EXPECT_EQ(platform.candidateExists(platform.context, test.path.c_str()), test.outcome);
  }
}

// The child program, built beside this test program; empty when this program's own path is unknown.
std::wstring ChildProgramPath() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring child(self, length);
  child.resize(child.rfind(L'\\') + 1);
  return child + L"dervo_platform_child.exe";
}

// The child program copied into the test's directory under name.
void PlaceChild(const wchar_t* name) {
  const std::wstring child = ChildProgramPath();
  ASSERT_FALSE(child.empty());
  ASSERT_TRUE(CopyFileW(child.c_str(), name, FALSE)) << GetLastError();
}

// Waits for the process whose handle value is the start result; its exit code. Closes the handle.
std::optional<DWORD> WaitForChild(int32_t startResult) {
  HANDLE process = reinterpret_cast<HANDLE>(static_cast<intptr_t>(startResult));
  if (WaitForSingleObject(process, 20000) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  const BOOL read = GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (!read) return std::nullopt;
  return code;
}

TEST_F(WindowsPlatformTest, CreateChildProcessStartsTheProgramWithTheLineAsGiven) {
  PlaceChild(L"javaw.exe");
  ASSERT_TRUE(SetEnvironmentVariableW(L"DERVO_CHILD_MARK", L"inherited value"));
  const std::string longest = "javaw" + std::string(30000, 'x');
  const struct {
    const char* program;
    std::string line;
  } cases[] = {
      {".\\javaw.exe", R"(javaw -cp "a b" x\"y "" tail )"},
      {".\\javaw.exe",
       R"(javaw -cp lib\a.jar;lib\b.jar -Djava.library.path=.\lib\Win32  -Xmx512m com.morvel.editor.Editor "C:\my docs\a.txt")"},
      {".\\javaw.exe", "javaw\t\"\xE9t\xE9\"  "},
      // The first word of the line is what the program sees as its name, whatever was started.
      {".\\javaw.exe", "java"},
      {"javaw.exe", "other name"},
      {"JAVAW.EXE", "javaw"},
      {".\\javaw.exe", longest},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.line.substr(0, 100));
    DeleteFileW(L"child_command_line");
    // The caller's line serves the next candidate, so it must come back unchanged.
    std::vector<char> line(test.line.begin(), test.line.end());
    line.push_back('\0');
    const std::vector<char> before = line;
    int32_t startResult = 0;
    ASSERT_EQ(platform.createChildProcess(platform.context, test.program, line.data(), &startResult),
              Outcome::kSucceeded);
    EXPECT_EQ(line, before);
    EXPECT_GT(startResult, 0);
    EXPECT_EQ(WaitForChild(startResult), kChildExitCode);
    // Code page 1252 widens byte by byte to the same values.
    std::wstring expected;
    for (const char byte : test.line) expected += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    EXPECT_EQ(ReadChildRecord(L"child_command_line"), expected);
    EXPECT_EQ(ReadChildRecord(L"child_directory"), CurrentDirectory());
    EXPECT_EQ(ReadChildRecord(L"child_mark"), L"inherited value");
  }
  SetEnvironmentVariableW(L"DERVO_CHILD_MARK", nullptr);
}

TEST_F(WindowsPlatformTest, CreateChildProcessGivesAHandleToTheChildThatInheritsOurHandles) {
  PlaceChild(L"javaw.exe");
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE shared = CreateFileW(L"shared", GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetEnvironmentVariableW(
      L"DERVO_CHILD_HANDLE", std::to_wstring(static_cast<long long>(reinterpret_cast<intptr_t>(shared))).c_str()));

  // A line in read-only memory: the system may write to the line it is handed, never to ours.
  static const char* const kLine = "javaw -version";
  int32_t startResult = 0;
  const Outcome started = platform.createChildProcess(platform.context, ".\\javaw.exe", kLine, &startResult);
  SetEnvironmentVariableW(L"DERVO_CHILD_HANDLE", nullptr);
  ASSERT_EQ(started, Outcome::kSucceeded);

  HANDLE process = reinterpret_cast<HANDLE>(static_cast<intptr_t>(startResult));
  // A real process handle, with the rights to wait and read the exit code.
  const DWORD processId = GetProcessId(process);
  EXPECT_NE(processId, 0u);
  EXPECT_EQ(WaitForChild(startResult), kChildExitCode);
  EXPECT_EQ(ReadChildRecord(L"child_process_id"), std::to_wstring(processId));
  CloseHandle(shared);
  EXPECT_EQ(ReadWhole("shared"), "inherited");
}

TEST_F(WindowsPlatformTest, CreateChildProcessFailsWithTheReason) {
  ASSERT_TRUE(CreateDirectoryW(L"directory", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"directory.exe", nullptr));
  WriteWhole("x.exe", "\x01\x02\x03 not a program\r\n");
  PlaceChild(L"javaw.exe");
  // A directory (Windows reports ERROR_ACCESS_DENIED, Wine 8 ERROR_INVALID_HANDLE) or a file that is no
  // program must not end the search as absence would.
  const struct {
    const char* program;
    std::string line;
    Outcome outcome;
  } cases[] = {
      {".\\directory", "javaw", Outcome::kFailed},
      {".\\directory.exe", "javaw", Outcome::kFailed},
      {".\\x.exe", "javaw", Outcome::kFailed},              // ERROR_BAD_EXE_FORMAT
      {".\\missing.exe", "javaw", Outcome::kNotFound},      // ERROR_FILE_NOT_FOUND
      {"missing\\javaw.exe", "javaw", Outcome::kNotFound},  // ERROR_PATH_NOT_FOUND
      // More than the system takes: the line is refused before any start.
      {".\\javaw.exe", "javaw" + std::string(32763, 'x'), Outcome::kFailed},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.program);
    int32_t startResult = 0;
    const Outcome started =
        platform.createChildProcess(platform.context, test.program, test.line.c_str(), &startResult);
    EXPECT_EQ(started, test.outcome);
    if (started == Outcome::kSucceeded) WaitForChild(startResult);
  }
}

TEST_F(WindowsPlatformTest, EnvironmentValueIsTheVariableWhateverTheCaseOfItsName) {
  wchar_t saved[32768];
  const DWORD savedLength = GetEnvironmentVariableW(L"PATH", saved, 32768);
  const std::string longValue(32766, 'v');
  const struct {
    const char* set;    // the name set, in its case
    const char* value;  // null: removed
    const char* asked;
    const char* found;  // null: absent
  } cases[] = {
      {"PATH", "C:\\java\\bin;D:\\tools", "PATH", "C:\\java\\bin;D:\\tools"},
      {"Path", "mixed", "PATH", "mixed"},
      {"PATH", "upper", "Path", "upper"},
      {"path", "lower", "pAtH", "lower"},
      {"PATH", "\"C:\\with;semicolon\";C:\\b", "PATH", "\"C:\\with;semicolon\";C:\\b"},
      {"PATH", "caf\xE9", "PATH", "caf\xE9"},
      {"PATH", nullptr, "PATH", nullptr},
      // Empty is as good as absent: nothing to search.
      {"PATH", "", "PATH", nullptr},
      {"PATH", longValue.c_str(), "PATH", longValue.c_str()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.set << " asked as " << test.asked);
    ASSERT_TRUE(SetEnvironmentVariableA("PATH", nullptr) || GetLastError() == ERROR_ENVVAR_NOT_FOUND);
    if (test.value != nullptr) {
      ASSERT_TRUE(SetEnvironmentVariableA(test.set, test.value));
    }
    const char* value = "untouched";
    EXPECT_TRUE(platform.environmentValue(platform.context, test.asked, &value));
    if (test.found == nullptr) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value, test.found);
    }
  }
  SetEnvironmentVariableW(L"PATH", savedLength > 0 && savedLength < 32768 ? saved : nullptr);
}

TEST_F(WindowsPlatformTest, NoByteLeadsADoubleByteCharacterInCodePage1252) {
  if (GetACP() != 1252) GTEST_SKIP() << "the process code page is " << GetACP();
  for (int byte = 0; byte < 256; ++byte)
    EXPECT_FALSE(platform.isLeadByte(platform.context, static_cast<unsigned char>(byte))) << byte;
}

TEST_F(WindowsPlatformTest, ObtainArgumentVectorSplitsOurOwnCommandLine) {
  ArgumentVector vector = {-1, nullptr};
  ASSERT_TRUE(platform.obtainArgumentVector(platform.context, &vector));
  ASSERT_GE(vector.count, 1);
  ASSERT_NE(vector.elements, nullptr);
  EXPECT_NE(vector.elements[0][0], L'\0');
  // The C runtime split the same line for main; for plain arguments both agree.
  ASSERT_EQ(vector.count, __argc);
  for (int index = 1; index < vector.count; ++index) {
    const std::string narrow = __argv[index];
    if (narrow.find_first_of("\"\\") == std::string::npos) {
      EXPECT_EQ(vector.elements[index], Wide(narrow));
    }
  }
  platform.releaseArgumentVector(platform.context, &vector);
  EXPECT_EQ(vector.elements, nullptr);
  EXPECT_EQ(vector.count, 0);
}

TEST_F(WindowsPlatformTest, CandidatesJoinWithBackslashes) {
  ASSERT_TRUE(CreateDirectoryW(L"bin", nullptr));
  WriteWhole("bin\\javaw.exe", "x");
  WriteWhole("javaw.exe", "x");
  const std::string fromPath =
      std::string(directory_.begin(), directory_.end()) + "\\bin" + platform.directorySeparator + "javaw.exe";
  const std::string fromHere = std::string(platform.currentDirectoryPrefix) + "javaw.exe";
  EXPECT_EQ(platform.candidateExists(platform.context, fromPath.c_str()), Outcome::kSucceeded) << fromPath;
  EXPECT_EQ(platform.candidateExists(platform.context, fromHere.c_str()), Outcome::kSucceeded) << fromHere;
}

TEST_F(WindowsPlatformTest, AbsolutePathResolvesAgainstTheCurrentDirectory) {
  const std::wstring here = CurrentDirectory();
  const AbsolutePathCase cases[] = {
      {L"my doc.txt", Resolved::kResolved, here + L"\\my doc.txt", 4096},
      {L"sub\\..\\x.txt", Resolved::kResolved, here + L"\\x.txt", 4096},
      {L"sub/\u00e9.txt", Resolved::kResolved, here + L"\\sub\\\u00e9.txt", 4096},
      // Fully qualified paths come back exactly as given.
      {L"C:\\a\\..\\b.txt", Resolved::kResolved, L"C:\\a\\..\\b.txt", 4096},
      {L"\\\\server\\share\\d.txt", Resolved::kResolved, L"\\\\server\\share\\d.txt", 4096},
      {L"C:\\abc", Resolved::kResolved, L"C:\\abc", 7},
      {L"C:\\abcd", Resolved::kTooLong, L"", 7},
      {L"x", Resolved::kTooLong, L"", here.size() + 2},
      {L"x", Resolved::kResolved, here + L"\\x", here.size() + 3},
  };
  for (const AbsolutePathCase& test : cases) ExpectAbsolutePath(packaged, test);
}

TEST_F(WindowsPlatformTest, EnterExecutableDirectoryEntersTheFolderOfTheRunningProgram) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::wstring folder(self, length);
  folder.resize(folder.rfind(L'\\'));
  ASSERT_NE(CurrentDirectory(), folder);
  ASSERT_TRUE(packaged.enterExecutableDirectory(packaged.context));
  EXPECT_EQ(CurrentDirectory(), folder);
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST_F(WindowsPlatformTest, AbsolutePathFromADrivesRoot) {
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
  const AbsolutePathCase cases[] = {
      {L"doc.txt", Resolved::kResolved, L"C:\\doc.txt", 4096},
      {L"..\\doc.txt", Resolved::kResolved, L"C:\\doc.txt", 4096},
      {L"\\doc.txt", Resolved::kResolved, L"C:\\doc.txt", 4096},
  };
  for (const AbsolutePathCase& test : cases) ExpectAbsolutePath(packaged, test);
}

TEST_F(WindowsPlatformTest, EnterExecutableDirectoryOfALauncherAtADrivesRoot) {
  // A copy of this program in the root of drive C: enters "C:\", not "C:", which is another folder.
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::wstring atRoot = L"C:\\dervo-platform-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  ASSERT_TRUE(CopyFileW(self, atRoot.c_str(), FALSE)) << GetLastError();
  const std::wstring record = directory_ + L"\\entered";
  ASSERT_TRUE(SetEnvironmentVariableW(kEnterTarget, record.c_str()));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created = {};
  std::wstring line = L"\"" + atRoot + L"\"";
  const BOOL started = CreateProcessW(atRoot.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      directory_.c_str(), &startup, &created);
  SetEnvironmentVariableW(kEnterTarget, nullptr);
  ASSERT_TRUE(started) << GetLastError();
  CloseHandle(created.hThread);
  const std::optional<DWORD> exitCode =
      WaitForChild(static_cast<int32_t>(reinterpret_cast<intptr_t>(created.hProcess)));
  DeleteFileW(atRoot.c_str());
  EXPECT_EQ(exitCode, kEnteredExitCode);
  EXPECT_EQ(ReadChildRecord(record.c_str()), L"C:\\");
}

TEST_F(WindowsPlatformTest, NarrowingInEachCodePageNeverChangesAName) {
  // Code pages passed in, so that each runs whatever code page this process has. A character the code page
  // cannot hold is reported, never replaced by a look-alike (U+0141 would best-fit to L in 1252), and a
  // text cut to fit is cut between characters.
  const struct {
    std::wstring element;
    std::string target;
    size_t capacity;
    unsigned codePage;
    Narrowed result;
    uint32_t character;
  } cases[] = {
      {L"caf\u00E9", "caf\xE9", 16, 1252, Narrowed::kWhole, 0},
      {L"caf\u00E9", "caf\xE9", 5, 1252, Narrowed::kWhole, 0},
      {L"caf\u00E9", "caf", 4, 1252, Narrowed::kCut, 0},
      {L"\u0141\u00F3d\u017A",
       "?\xF3"
       "d?",
       16, 1252, Narrowed::kUnrepresentable, 0x141},
      // The default character for each unit of the pair, as Windows writes it.
      {L"a\U0001F600", "a??", 16, 1252, Narrowed::kUnrepresentable, 0x1F600},
      {L"\u8868\u8868", "\x95\x5C\x95\x5C", 16, 932, Narrowed::kWhole, 0},
      // Room for three bytes: the second character would be cut in half, so it is left out.
      {L"\u8868\u8868", "\x95\x5C", 4, 932, Narrowed::kCut, 0},
      {L"a\u8868", "a", 3, 932, Narrowed::kCut, 0},
      {L"\u00E9", "?", 16, 932, Narrowed::kUnrepresentable, 0xE9},
      {L"\u00C9dition \u03A9",
       "\xC3\x89"
       "dition \xCE\xA9",
       16, 65001, Narrowed::kWhole, 0},
      {L"\u00C9dition \u03A9",
       "\xC3\x89"
       "dition ",
       11, 65001, Narrowed::kCut, 0},
      {L"\U0001F600", "\xF0\x9F\x98\x80", 5, 65001, Narrowed::kWhole, 0},
      {L"\U0001F600", "", 4, 65001, Narrowed::kCut, 0},
      // A lone surrogate is no character: UTF-8 holds every character but that.
      {std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b",
       "a\xEF\xBF\xBD"
       "b",
       16, 65001, Narrowed::kUnrepresentable, 0xD800},
  };
  std::vector<char> scratch(kConversionCapacity);
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.codePage) + " " + test.target + " " + std::to_string(test.capacity));
    std::vector<char> target(test.capacity + 1, '#');
    uint32_t character = 0;
    EXPECT_EQ(NarrowInCodePage(test.codePage, test.element.c_str(), target.data(), test.capacity, &character,
                               scratch.data(), scratch.size()),
              test.result);
    EXPECT_EQ(std::string(target.data()), test.target);
    EXPECT_EQ(target[test.capacity], '#');
    EXPECT_EQ(character, test.character);
  }
}

TEST_F(WindowsPlatformTest, CodePagesThatHoldEveryCharacterAreNeverAskedForTheirDefault) {
  // Windows refuses WC_NO_BEST_FIT_CHARS and the used-default flag in UTF-8 and GB 18030 (Wine takes them
  // without a word), and reports a lone surrogate only with WC_ERR_INVALID_CHARS.
  const struct {
    unsigned codePage;
    unsigned long flags;
    bool asks;
  } cases[] = {
      {65001, WC_ERR_INVALID_CHARS, false}, {54936, WC_ERR_INVALID_CHARS, false}, {1252, WC_NO_BEST_FIT_CHARS, true},
      {1251, WC_NO_BEST_FIT_CHARS, true},   {932, WC_NO_BEST_FIT_CHARS, true},
  };
  for (const auto& test : cases) {
    const CodePageConversion conversion = ConversionFor(test.codePage);
    EXPECT_EQ(conversion.flags, test.flags) << test.codePage;
    EXPECT_EQ(conversion.asksForDefaultCharacter, test.asks) << test.codePage;
  }
}

TEST_F(WindowsPlatformTest, ShortPathNamesTheSameFileInTheCodePage) {
  const std::wstring folder = L"\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442\u044B";
  const std::wstring file = folder + L"\\\u041E\u0442\u0447\u0451\u0442 \u0437\u0430 \u0433\u043E\u0434.txt";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  const std::wstring absolute = directory_ + L"\\" + file;

  wchar_t shortName[MAX_PATH];
  ASSERT_TRUE(packaged.shortPath(packaged.context, absolute.c_str(), shortName, MAX_PATH));
  // The same file, and a name that every code page holds.
  HANDLE byLong =
      CreateFileW(absolute.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE byShort = CreateFileW(shortName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(byLong, INVALID_HANDLE_VALUE);
  ASSERT_NE(byShort, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION longInformation;
  BY_HANDLE_FILE_INFORMATION shortInformation;
  ASSERT_TRUE(GetFileInformationByHandle(byLong, &longInformation));
  ASSERT_TRUE(GetFileInformationByHandle(byShort, &shortInformation));
  CloseHandle(byLong);
  CloseHandle(byShort);
  EXPECT_EQ(longInformation.nFileIndexLow, shortInformation.nFileIndexLow);
  EXPECT_EQ(longInformation.nFileIndexHigh, shortInformation.nFileIndexHigh);
  std::vector<char> scratch(kConversionCapacity);
  char narrowed[MAX_PATH];
  uint32_t character = 0;
  for (const unsigned codePage : {1252u, 1251u, 932u}) {
    EXPECT_EQ(
        NarrowInCodePage(codePage, shortName, narrowed, sizeof narrowed, &character, scratch.data(), scratch.size()),
        Narrowed::kWhole)
        << codePage;
  }
  // A relative name keeps its form; a name that names nothing, or a short name with no room, gives none.
  wchar_t relative[MAX_PATH];
  ASSERT_TRUE(packaged.shortPath(packaged.context, file.c_str(), relative, MAX_PATH));
  EXPECT_TRUE(std::wstring(shortName).ends_with(std::wstring(L"\\") + relative)) << relative;
  EXPECT_FALSE(packaged.shortPath(packaged.context, (folder + L"\\missing.txt").c_str(), shortName, MAX_PATH));
  EXPECT_FALSE(packaged.shortPath(packaged.context, absolute.c_str(), shortName, 8));
}

TEST_F(WindowsPlatformTest, FoldersAndNamesAreShownAsTheyAre) {
  const std::wstring folder = L"\u00C9dition \u03A9";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  wchar_t current[MAX_PATH];
  ASSERT_TRUE(packaged.currentDirectory(packaged.context, current, MAX_PATH));
  EXPECT_EQ(std::wstring(current), directory_ + L"\\" + folder);
  EXPECT_FALSE(packaged.currentDirectory(packaged.context, current, directory_.size()));

  // As UTF-8, never a look-alike; cut to fit between characters; a lone surrogate as U+FFFD.
  const struct {
    std::wstring text;
    size_t capacity;
    std::string shown;
  } cases[] = {
      {L"\u00C9dition \u03A9", 64,
       "\xC3\x89"
       "dition \xCE\xA9"},
      {L"\u00C9dition \u03A9", 11,
       "\xC3\x89"
       "dition "},
      {L"\u00C9", 2, ""},
      {std::wstring(L"a") + static_cast<wchar_t>(0xDC00), 64, "a\xEF\xBF\xBD"},
  };
  for (const auto& test : cases) {
    char display[64];
    packaged.displayArgument(packaged.context, test.text.c_str(), display, test.capacity);
    EXPECT_EQ(std::string(display), test.shown);
  }
  if (GetACP() == 1252) {
    char display[64];
    packaged.displayNarrow(packaged.context, "caf\xE9 \x80", display, sizeof display);
    EXPECT_EQ(std::string(display), "caf\xC3\xA9 \xE2\x82\xAC");
  }
}

TEST_F(WindowsPlatformTest, DescribeStartFailureNamesTheProgramInTheSystemsWords) {
  WriteWhole("x.exe", "\x01\x02\x03 not a program\r\n");
  int32_t startResult = 0;
  ASSERT_EQ(platform.createChildProcess(platform.context, ".\\x.exe", "javaw", &startResult), Outcome::kFailed);
  char text[1024];
  const uint32_t number = packaged.describeStartFailure(packaged.context, "runtime\\bin\\javaw.exe", text, sizeof text);
  EXPECT_EQ(number, static_cast<uint32_t>(ERROR_BAD_EXE_FORMAT));
  const std::string described = text;
  // The system's own text for the error, with the program in place of its %1, and no line end.
  EXPECT_NE(described.find("runtime\\bin\\javaw.exe"), std::string::npos) << described;
  EXPECT_EQ(described.find("%1"), std::string::npos) << described;
  EXPECT_NE(described.back(), '\n');
  // Cut to fit, never past its room.
  char small[8];
  packaged.describeStartFailure(packaged.context, "p", small, sizeof small);
  EXPECT_LT(strlen(small), sizeof small);
}

// Writes one report through the packaged operations; whether it was put in place.
bool WriteReport(const PackagedPlatform& packaged, const Platform& platform, const char* product,
                 const std::string& content, bool complete) {
  FileHandle file = 0;
  if (!packaged.createReport(packaged.context, product, &file)) return false;
  EXPECT_TRUE(platform.writeBytes(platform.context, file, content.data(), content.size()));
  return packaged.publishReport(packaged.context, file, complete);
}

TEST_F(WindowsPlatformTest, TheReportGoesIntoTheUsersFolderForTheProductWhole) {
  wchar_t saved[MAX_PATH];
  const DWORD savedLength = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
  const std::wstring local = directory_ + L"\\local";
  ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));
  const char* product =
      "\xC3\x89"
      "dition \xCE\xA9";
  const std::wstring folder = local + L"\\\u00C9dition \u03A9";
  const std::wstring report = folder + L"\\dervo.out";

  ASSERT_TRUE(WriteReport(packaged, platform, product, "first\r\n", true));
  EXPECT_EQ(ReadWhole(report.c_str()), "first\r\n");
  char location[MAX_PATH];
  ASSERT_TRUE(packaged.reportLocation(packaged.context, location, sizeof location));
  char expected[MAX_PATH];
  packaged.displayArgument(packaged.context, report.c_str(), expected, sizeof expected);
  EXPECT_STREQ(location, expected);
  // A whole report replaces the last; one that is not whole leaves it, and no file of its own behind.
  EXPECT_TRUE(WriteReport(packaged, platform, product, "second\r\n", true));
  EXPECT_EQ(ReadWhole(report.c_str()), "second\r\n");
  EXPECT_FALSE(WriteReport(packaged, platform, product, "cut", false));
  EXPECT_FALSE(packaged.reportLocation(packaged.context, location, sizeof location));
  EXPECT_EQ(ReadWhole(report.c_str()), "second\r\n");
  size_t entries = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if (found.cFileName[0] != L'.') ++entries;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(entries, 1u);

  // Without the variable, or with a folder that cannot be made, there is no report.
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr));
  EXPECT_FALSE(WriteReport(packaged, platform, product, "x", true));
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", (local + L"\\missing\\deeper").c_str()));
  EXPECT_FALSE(WriteReport(packaged, platform, product, "x", true));
  SetEnvironmentVariableW(L"LOCALAPPDATA", savedLength > 0 && savedLength < MAX_PATH ? saved : nullptr);
}

TEST_F(WindowsPlatformTest, TheUsersConfigurationFolderIsTheProductsFolderInLocalAppData) {
  wchar_t saved[MAX_PATH];
  const DWORD savedLength = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
  const std::wstring local = directory_ + L"\\local";
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));
  const std::wstring expected = local + L"\\\u00C9dition \u03A9";
  wchar_t folder[MAX_PATH];
  ASSERT_TRUE(packaged.userConfigFolder(packaged.context,
                                        "\xC3\x89"
                                        "dition \xCE\xA9",
                                        folder, MAX_PATH));
  EXPECT_EQ(std::wstring(folder), expected);
  // Neither made nor looked at; room for all of it and the NUL, or nothing.
  EXPECT_EQ(GetFileAttributesW(local.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(packaged.userConfigFolder(packaged.context,
                                        "\xC3\x89"
                                        "dition \xCE\xA9",
                                        folder, expected.size() + 1));
  EXPECT_FALSE(packaged.userConfigFolder(packaged.context,
                                         "\xC3\x89"
                                         "dition \xCE\xA9",
                                         folder, expected.size()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr));
  EXPECT_FALSE(packaged.userConfigFolder(packaged.context, "Dervo", folder, MAX_PATH));
  SetEnvironmentVariableW(L"LOCALAPPDATA", savedLength > 0 && savedLength < MAX_PATH ? saved : nullptr);
}

TEST_F(WindowsPlatformTest, ReadFileStartReadsTheFirstBytesOfAFileOnly) {
  const std::wstring here = directory_ + L"\\";
  WriteWhole("options", "-Xmx1g\r\n");
  WriteWhole("long", std::string(700, 'a'));
  ASSERT_TRUE(CreateDirectoryW((here + L"folder").c_str(), nullptr));
  char bytes[512];
  size_t count = 0;
  EXPECT_EQ(packaged.readFileStart(packaged.context, (here + L"options").c_str(), bytes, sizeof bytes, &count),
            FileStart::kRead);
  EXPECT_EQ(std::string(bytes, count), "-Xmx1g\r\n");
  EXPECT_EQ(packaged.readFileStart(packaged.context, (here + L"long").c_str(), bytes, sizeof bytes, &count),
            FileStart::kRead);
  EXPECT_EQ(count, sizeof bytes);
  EXPECT_EQ(packaged.readFileStart(packaged.context, (here + L"missing").c_str(), bytes, sizeof bytes, &count),
            FileStart::kMissing);
  EXPECT_EQ(packaged.readFileStart(packaged.context, (here + L"no folder\\x").c_str(), bytes, sizeof bytes, &count),
            FileStart::kMissing);
  EXPECT_EQ(packaged.readFileStart(packaged.context, (here + L"folder").c_str(), bytes, sizeof bytes, &count),
            FileStart::kNotRegular);
  // Held open without sharing: there, but it cannot be read.
  HANDLE held = CreateFileW((here + L"options").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(packaged.readFileStart(packaged.context, (here + L"options").c_str(), bytes, sizeof bytes, &count),
            FileStart::kUnreadable);
  CloseHandle(held);
}

// A path in the form that lifts the length bound of the wide calls: \\?\ before it, '/' read as '\'.
std::wstring Unbounded(const std::string& path) {
  std::wstring wide = Wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide.rfind(L"\\\\?\\", 0) == 0 ? wide : L"\\\\?\\" + wide;
}

// The file a path names: its volume and index, or none when it cannot be opened.
std::optional<std::pair<DWORD, ULONGLONG>> FileIdentity(const std::string& path) {
  HANDLE file = CreateFileW(Unbounded(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  const BOOL read = GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  if (!read) return std::nullopt;
  return std::make_pair(information.dwVolumeSerialNumber,
                        (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow);
}

// Makes a folder and those it lies in, whatever its length.
void MakeFolders(const std::string& path) {
  for (size_t separator = path.find('\\', 3); separator != std::string::npos;
       separator = path.find('\\', separator + 1))
    CreateDirectoryW(Unbounded(path.substr(0, separator)).c_str(), nullptr);
  CreateDirectoryW(Unbounded(path).c_str(), nullptr);
  ASSERT_EQ(GetFileAttributesW(Unbounded(path).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY)) << path;
}

// The program search table in real folders. A program is a copy of dervo_platform_child.exe, which
// records the file that was started; a script is a batch file that writes the path it was placed at and
// its arguments into child_script.
void PlaceEntries(const Spelling& spelling, const ProgramSearchCase& row) {
  const std::wstring child = ChildProgramPath();
  ASSERT_FALSE(child.empty());
  for (const SearchEntry& entry : row.entries) {
    const std::string path = EntryPath(spelling, row, entry.path);
    if (entry.kind == EntryKind::kDirectory) {
      MakeFolders(path);
      continue;
    }
    MakeFolders(path.substr(0, path.rfind('\\')));
    std::string content;
    switch (entry.kind) {
      case EntryKind::kProgram:
        ASSERT_TRUE(CopyFileW(child.c_str(), Unbounded(path).c_str(), FALSE)) << path << " error " << GetLastError();
        continue;
      case EntryKind::kScript:
        content = "@echo off\r\necho " + path + " %*> child_script\r\n";
        break;
      case EntryKind::kCorrupt:
        // Not an executable image of any kind: Wine starts some files with an MZ header anyway.
        for (int line = 0; line < 100; ++line) content += "this is not a program\r\n";
        break;
      default:
        FAIL() << "no real entry of this kind: " << entry.path;
    }
    HANDLE file =
        CreateFileW(Unbounded(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, content.size()) << path;
  }
}

// The entry whose program ran, "" for none, once the process started has ended; its record must match the
// start.
std::string WhatRan(const Spelling& spelling, const ProgramSearchCase& row, int32_t result) {
  const bool programRecord = ReadWhole("child_module").has_value();
  const std::optional<std::string> script = ReadWhole("child_script");
  if (result == kNoProcess) return programRecord || script ? "(a record without a start)" : "";
  const DWORD processId = GetProcessId(reinterpret_cast<HANDLE>(static_cast<intptr_t>(result)));
  const std::optional<DWORD> exitCode = WaitForChild(result);
  EXPECT_TRUE(exitCode.has_value()) << "the process did not end";
  std::string ran;
  if (ReadWhole("child_module")) {
    ran = Narrow(ReadChildRecord(L"child_module"));
    EXPECT_EQ(exitCode, kChildExitCode);
    // The start result stands for the process that ran, which got the line unchanged.
    EXPECT_EQ(ReadChildRecord(L"child_process_id"), std::to_wstring(processId));
    EXPECT_EQ(ReadChildRecord(L"child_command_line"), Wide(CommandLineOf(row)));
  } else if (const std::optional<std::string> text = ReadWhole("child_script")) {
    const size_t arguments = text->find(" -cp");
    if (arguments == std::string::npos) return "(script record " + *text + ")";
    ran = text->substr(0, arguments);
    EXPECT_EQ(text->substr(arguments), " -cp x d\r\n");
  } else {
    return "";
  }
  const auto identity = FileIdentity(ran);
  for (const SearchEntry& entry : row.entries) {
    if (identity && identity == FileIdentity(EntryPath(spelling, row, entry.path))) return entry.path;
  }
  return "(no entry: " + ran + ")";
}

TEST_F(WindowsPlatformTest, ProgramSearchCasesInRealFolders) {
  wchar_t saved[32768];
  const DWORD savedLength = GetEnvironmentVariableW(L"PATH", saved, 32768);
  int number = 0;
  for (const ProgramSearchCase& row : ProgramSearchCases()) {
    if (!RunsIn(row, Column::kWindows)) continue;
    SCOPED_TRACE(row.name);
    // Each case in a folder of its own, the current directory while it runs.
    const std::wstring root = directory_ + L"\\case-" + std::to_wstring(number++);
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
    // \\?\ before a path names the same local file by a path that begins with two separators.
    const Spelling spelling{Narrow(root), platform.directorySeparator, platform.currentDirectoryPrefix, "\\\\?\\",
                            "//?/"};
    for (const FolderLength& length : row.lengths) {
      ASSERT_EQ(FolderPath(spelling, row, length.folder).size(), length.length);
    }
    PlaceEntries(spelling, row);
    ASSERT_TRUE(SetEnvironmentVariableA("PATH", row.path ? Render(spelling, row, *row.path).c_str() : nullptr) ||
                !row.path);
    // A batch file's cmd inherits our standard handles: its complaints go to NUL, not into the output.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, nul);
    SetStdHandle(STD_ERROR_HANDLE, nul);
    const SearchRecord record = RecordSearch(platform, row);
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    SetStdHandle(STD_ERROR_HANDLE, error);
    CloseHandle(nul);
    SetEnvironmentVariableW(L"PATH", savedLength > 0 && savedLength < 32768 ? saved : nullptr);
    ExpectSearch(row, spelling, record);
    EXPECT_EQ(WhatRan(spelling, row, record.result), row.cmdRuns.value_or(row.runs.value_or("")));
  }
}

// Each Windows error that the launcher sorts as not-found, as the real system gives it where Wine 8 does,
// and the two errors that Wine gives where Windows gives one of those. Wine 8 gives none of the others for
// a name that the launcher tests or starts: ERROR_INVALID_DRIVE (15: a missing drive gives
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND), ERROR_NO_MORE_FILES (18: the end of a listing, which a
// test or a start never meets), ERROR_BAD_NETPATH (53) and ERROR_BAD_NET_NAME (67: a share that cannot be
// reached gives ERROR_BAD_DEV_TYPE), ERROR_BAD_PATHNAME (161: a malformed name gives ERROR_INVALID_NAME).
TEST_F(WindowsPlatformTest, EachErrorOfATestOrStartIsSortedAsThePlatformSays) {
  // A drive that this system does not have.
  const DWORD drives = GetLogicalDrives();
  char drive = 'Q';
  while (drive < 'Y' && (drives & (1u << (drive - 'A'))) != 0) ++drive;
  ASSERT_EQ(drives & (1u << (drive - 'A')), 0u);
  // A program whose full name has 260 characters, one more than a start takes.
  const std::string folder = Padded(Narrow(directory_) + "\\long", 250, '\\');
  MakeFolders(folder);
  const std::string longest = folder + "\\javaw.exe";
  ASSERT_EQ(longest.size(), 260u);
  PlaceChild(L"javaw.exe");
  ASSERT_TRUE(CopyFileW(L"javaw.exe", Unbounded(longest).c_str(), FALSE));

  enum Operation { kTest, kStart };
  const struct {
    const char* what;
    Operation operation;
    std::string path;
    DWORD error;
    Outcome outcome;
  } cases[] = {
      {"a missing file", kTest, "missing.exe", ERROR_FILE_NOT_FOUND, Outcome::kNotFound},
      {"a missing file", kStart, ".\\missing.exe", ERROR_FILE_NOT_FOUND, Outcome::kNotFound},
      {"a missing drive", kTest, std::string(1, drive) + ":\\javaw.exe", ERROR_FILE_NOT_FOUND, Outcome::kNotFound},
      {"a missing drive", kStart, std::string(1, drive) + ":\\javaw.exe", ERROR_FILE_NOT_FOUND, Outcome::kNotFound},
      {"a missing folder", kTest, "missing\\javaw.exe", ERROR_PATH_NOT_FOUND, Outcome::kNotFound},
      {"a missing folder", kStart, "missing\\javaw.exe", ERROR_PATH_NOT_FOUND, Outcome::kNotFound},
      {"a name of more than 260 characters", kTest, std::string(300, 'n'), ERROR_FILENAME_EXCED_RANGE,
       Outcome::kNotFound},
      {"a name of more than 260 characters", kStart, std::string(300, 'n'), ERROR_FILE_NOT_FOUND, Outcome::kNotFound},
      // The program is there, but no start takes a name that long.
      {"a program whose name has 260 characters", kTest, longest, ERROR_SUCCESS, Outcome::kSucceeded},
      {"a program whose name has 260 characters", kStart, longest, ERROR_FILE_NOT_FOUND, Outcome::kNotFound},
      // Windows says ERROR_BAD_NETPATH or ERROR_BAD_NET_NAME, both not-found; the search goes on past a
      // share whatever the failure.
      {"a share that cannot be reached", kTest, "\\\\dervo-nohost\\jdk\\javaw.exe", ERROR_BAD_DEV_TYPE,
       Outcome::kFailed},
      {"a share that cannot be reached", kStart, "\\\\dervo-nohost\\jdk\\javaw.exe", ERROR_BAD_DEV_TYPE,
       Outcome::kFailed},
      {"a name with a character no file name holds", kTest, "java<w.exe", ERROR_INVALID_NAME, Outcome::kFailed},
      {"a name with a character no file name holds", kStart, "java<w.exe", ERROR_INVALID_NAME, Outcome::kFailed},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.what << (test.operation == kTest ? ", tested" : ", started"));
    SetLastError(ERROR_SUCCESS);
    int32_t startResult = 0;
    const Outcome outcome = test.operation == kTest ? platform.candidateExists(platform.context, test.path.c_str())
                                                    : platform.createChildProcess(platform.context, test.path.c_str(),
                                                                                  "javaw", &startResult);
    EXPECT_EQ(GetLastError(), test.error);
    EXPECT_EQ(outcome, test.outcome);
    if (outcome == Outcome::kSucceeded && test.operation == kStart) WaitForChild(startResult);
  }
}

// The table of not-found errors, built without winerror.h, holds Windows's own codes, in its order.
TEST(OutcomeOfError, TheNotFoundTableHoldsWindowsCodes) {
  const DWORD named[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE, ERROR_NO_MORE_FILES,
                         ERROR_BAD_NETPATH,    ERROR_BAD_NET_NAME,   ERROR_BAD_PATHNAME,  ERROR_FILENAME_EXCED_RANGE};
  ASSERT_EQ(std::size(named), kNotFoundErrorCount);
  for (size_t index = 0; index < std::size(named); ++index) EXPECT_EQ(named[index], kNotFoundErrors[index]) << index;
}

}  // namespace

// The running editor's folder, one per session, with its three; its entries made only when new, renamed
// never over another, removed, their age; the editor's lock as another handle holds it, and its process
// id read from "pid", since the lock bars reading "lock" itself.
TEST_F(WindowsPlatformTest, TheEditorFolderItsEntriesAndItsLock) {
  wchar_t saved[MAX_PATH];
  const DWORD savedLength = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
  const std::wstring local = directory_ + L"\\local";
  ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  wchar_t folder[MAX_PATH];
  ASSERT_EQ(packaged.openEditorFolder(packaged.context, "Dervo", "editor-1", folder, MAX_PATH), EditorFolder::kReady);
  const std::wstring expected = local + L"\\Dervo\\editor-1-" + std::to_wstring(session);
  EXPECT_EQ(std::wstring(folder), expected);
  for (const wchar_t* part : {L"", L"\\inbox", L"\\outbox", L"\\claimed"})
    EXPECT_EQ(GetFileAttributesW((expected + part).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  ASSERT_EQ(packaged.openEditorFolder(packaged.context, "Dervo", "editor-1", folder, MAX_PATH), EditorFolder::kReady);

  FileHandle file = 0;
  ASSERT_TRUE(packaged.createEditorEntry(packaged.context, "outbox/1-1.request", &file));
  platform.closeFile(platform.context, file);
  EXPECT_FALSE(packaged.createEditorEntry(packaged.context, "outbox/1-1.request", &file));
  uint32_t age = 12345678;
  EXPECT_EQ(packaged.editorEntryAge(packaged.context, "outbox/1-1.request", &age), Outcome::kSucceeded);
  EXPECT_LT(age, 5000u);
  EXPECT_EQ(packaged.editorEntryAge(packaged.context, "inbox/1-1.request", &age), Outcome::kNotFound);
  EXPECT_EQ(packaged.renameEditorEntry(packaged.context, "outbox/1-1.request", "inbox/1-1.request"),
            Outcome::kSucceeded);
  EXPECT_EQ(packaged.renameEditorEntry(packaged.context, "outbox/1-1.request", "inbox/1-1.request"),
            Outcome::kNotFound);
  ASSERT_TRUE(packaged.createEditorEntry(packaged.context, "outbox/1-1.request", &file));
  platform.closeFile(platform.context, file);
  EXPECT_EQ(packaged.renameEditorEntry(packaged.context, "outbox/1-1.request", "inbox/1-1.request"), Outcome::kFailed);
  EXPECT_TRUE(packaged.removeEditorEntry(packaged.context, "inbox/1-1.request"));
  EXPECT_FALSE(packaged.removeEditorEntry(packaged.context, "inbox/1-1.request"));

  uint32_t holder = 99;
  EXPECT_EQ(packaged.testEditorLock(packaged.context, &holder), Outcome::kNotFound);
  HANDLE lock = CreateFileW((expected + L"\\lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  // Unlocked, the file says nothing: nobody holds it.
  EXPECT_EQ(packaged.testEditorLock(packaged.context, &holder), Outcome::kNotFound);
  OVERLAPPED whole = {};
  ASSERT_TRUE(LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));
  HANDLE editor = CreateFileW((expected + L"\\pid").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(editor, "4321\n", 5, &written, nullptr));
  CloseHandle(editor);
  EXPECT_EQ(packaged.testEditorLock(packaged.context, &holder), Outcome::kSucceeded);
  EXPECT_EQ(holder, 4321u);
  CloseHandle(lock);
  EXPECT_EQ(packaged.testEditorLock(packaged.context, &holder), Outcome::kNotFound);
  SetEnvironmentVariableW(L"LOCALAPPDATA", savedLength > 0 && savedLength < MAX_PATH ? saved : nullptr);
}

TEST_F(WindowsPlatformTest, TheRunningEditorsClockAndText) {
  const uint32_t before = packaged.monotonicMilliseconds(packaged.context);
  packaged.sleepMilliseconds(packaged.context, 100);
  const uint32_t after = packaged.monotonicMilliseconds(packaged.context);
  // The tick count moves in steps of some 15 ms.
  EXPECT_GE(after - before, 80u);
  EXPECT_LT(after - before, 2000u);
  char text[16];
  ASSERT_TRUE(packaged.exactText(packaged.context, L"C:\\\u00f1\u7de8", text, sizeof text));
  EXPECT_STREQ(text, "C:\\\xC3\xB1\xE7\xB7\xA8");
  // A lone surrogate is no character: no UTF-8 holds it as the user's name.
  const wchar_t lone[] = {L'C', 0xD800, 0};
  EXPECT_FALSE(packaged.exactText(packaged.context, lone, text, sizeof text));
  EXPECT_FALSE(packaged.exactText(packaged.context, L"C:\\\u00f1\u7de8", text, 5));
}

// Class-data sharing's operations: the archive's folder is the report's, in the code page, or by its short
// name where the code page cannot hold it.
TEST_F(WindowsPlatformTest, TheArchiveFolderIsTheReportsFolderInTheCodePage) {
  wchar_t saved[MAX_PATH];
  const DWORD savedLength = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
  const std::string directory(directory_.begin(), directory_.end());
  for (const std::wstring& local : {directory_ + L"\\local", directory_ + L"\\\x05e9\x05dc\x05d5\x05dd local"}) {
    ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));
    char folder[MAX_PATH];
    ASSERT_TRUE(packaged.archiveFolder(packaged.context, "Dervo", folder, sizeof folder));
    EXPECT_EQ(GetFileAttributesW((local + L"\\Dervo").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // The same folder, by a name of the code page: its own when the code page holds it, else its short one.
    if (local == directory_ + L"\\local") {
      EXPECT_EQ(std::string(folder), directory + "\\local\\Dervo");
    }
    for (const char* unit = folder; *unit != '\0'; ++unit) EXPECT_LT(static_cast<unsigned char>(*unit), 0x80) << folder;
    BY_HANDLE_FILE_INFORMATION narrow = {};
    BY_HANDLE_FILE_INFORMATION wide = {};
    HANDLE byNarrow = CreateFileA(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    HANDLE byWide = CreateFileW((local + L"\\Dervo").c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(byNarrow, INVALID_HANDLE_VALUE) << folder;
    ASSERT_NE(byWide, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(GetFileInformationByHandle(byNarrow, &narrow));
    EXPECT_TRUE(GetFileInformationByHandle(byWide, &wide));
    EXPECT_EQ(narrow.nFileIndexLow, wide.nFileIndexLow);
    EXPECT_EQ(narrow.nFileIndexHigh, wide.nFileIndexHigh);
    CloseHandle(byNarrow);
    CloseHandle(byWide);
  }
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr));
  char folder[MAX_PATH];
  EXPECT_FALSE(packaged.archiveFolder(packaged.context, "Dervo", folder, sizeof folder));
  SetEnvironmentVariableW(L"LOCALAPPDATA", savedLength > 0 && savedLength < MAX_PATH ? saved : nullptr);
}

TEST_F(WindowsPlatformTest, FileStampsFilesAreMovedIntoPlaceFoundAndRemoved) {
  WriteWhole("dervo-1.jsa.77.training", "0123456789");
  WriteWhole("dervo-1.jsa", "old");
  WriteWhole("dervo-1.jsa.record", "");
  ASSERT_TRUE(CreateDirectoryW(L"folder", nullptr));
  FileStamp before = {};
  ASSERT_TRUE(packaged.fileStamp(packaged.context, "dervo-1.jsa.77.training", &before));
  EXPECT_EQ(before.size, 10u);
  EXPECT_FALSE(before.folder);
  FileStamp stamp = {};
  ASSERT_TRUE(packaged.fileStamp(packaged.context, "folder", &stamp));
  EXPECT_TRUE(stamp.folder);
  EXPECT_FALSE(packaged.fileStamp(packaged.context, "missing", &stamp));
  const std::string directory(directory_.begin(), directory_.end());
  char name[64];
  ASSERT_TRUE(packaged.findEntry(packaged.context, directory.c_str(), "dervo-1.jsa.", ".training", name, sizeof name));
  EXPECT_STREQ(name, "dervo-1.jsa.77.training");
  EXPECT_FALSE(packaged.findEntry(packaged.context, directory.c_str(), "dervo-2.jsa.", ".training", name, sizeof name));
  ASSERT_TRUE(packaged.moveIntoPlace(packaged.context, "dervo-1.jsa.77.training", "dervo-1.jsa"));
  ASSERT_TRUE(packaged.fileStamp(packaged.context, "dervo-1.jsa", &stamp));
  EXPECT_EQ(stamp.size, before.size);
  EXPECT_EQ(stamp.time, before.time);
  // A file that another process holds open, as a VM holds its archive, cannot be replaced or removed.
  HANDLE held = CreateFileA("dervo-1.jsa", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(packaged.moveIntoPlace(packaged.context, "dervo-1.jsa.record", "dervo-1.jsa"));
  EXPECT_FALSE(packaged.removeFile(packaged.context, "dervo-1.jsa"));
  CloseHandle(held);
  EXPECT_TRUE(packaged.removeFile(packaged.context, "dervo-1.jsa"));
  EXPECT_TRUE(packaged.removeFile(packaged.context, "dervo-1.jsa"));
  EXPECT_EQ(packaged.processId(packaged.context), GetCurrentProcessId());
  EXPECT_EQ(packaged.classPathSeparator, ';');
  EXPECT_STREQ(packaged.baseArchiveName, "bin\\server\\classes.jsa");
}
