// The real POSIX operations, each test in a fresh directory that is the current one while it runs.
#include "platform/posix/posix_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"
#include "platform/platform.h"
#include "tests/platform/absolute_path_case.h"
#include "tests/search/program_search_cases.h"
#include "tests/search/program_search_check.h"

namespace {

// Set in the environment of a child started from this test program: the child then writes the argv it
// received to that file, one argument a line, and exits with kEchoExitCode before any test runs.
constexpr char kEchoTarget[] = "DERVO_PLATFORM_TEST_ECHO";
constexpr int kEchoExitCode = 23;

// Set in the environment of a copy of this test program: the copy enters the folder of its own file as
// the packaged build does, writes the folder it is then in to that file and exits with kEchoExitCode.
constexpr char kEnterTarget[] = "DERVO_PLATFORM_TEST_ENTER";

const bool enterChild = [] {
  const char* target = getenv(kEnterTarget);
  if (target == nullptr) return false;
  static PosixPlatformState state;
  const PackagedPlatform packaged = PackagedPosixPlatform(state);
  std::string folder = "(not entered)";
  if (packaged.enterExecutableDirectory(packaged.context)) folder = std::filesystem::current_path().string();
  std::ofstream(target, std::ios::binary) << folder;
  _exit(23);
}();

const bool echoChild = [] {
  const char* target = getenv(kEchoTarget);
  if (target == nullptr) return false;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& byte : arguments) {
    if (byte == '\0') byte = '\n';
  }
  std::ofstream(target, std::ios::binary) << arguments;
  _exit(kEchoExitCode);
}();

std::string ReadWhole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteFile(const std::string& name, const std::string& content, mode_t mode = 0644) {
  std::ofstream(name, std::ios::binary) << content;
  ASSERT_EQ(chmod(name.c_str(), mode), 0) << name;
}

// Runs operation in a child process: a call that blocks must not hold the test. Empty when it did not
// return within five seconds (the child is then killed) or did not end normally.
std::optional<bool> RunWithWatchdog(const std::function<bool()>& operation) {
  const pid_t child = fork();
  if (child == 0) _exit(operation() ? 10 : 11);
  for (int tick = 0; tick < 500; ++tick) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      if (!WIFEXITED(status) || (WEXITSTATUS(status) != 10 && WEXITSTATUS(status) != 11)) return std::nullopt;
      return WEXITSTATUS(status) == 10;
    }
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return std::nullopt;
}

class PosixPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/dervo-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    // Entries made unreadable or unsearchable would stop the removal.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             directory_, std::filesystem::directory_options::skip_permission_denied)) {
      if (!entry.is_symlink()) chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(directory_);
  }

  static bool IsRoot() { return geteuid() == 0; }

  // The table of a process started with argv (argc of them, null-terminated), on this test's state.
  Platform PlatformWithArguments(int argc, char** argv) { return PosixPlatform(*state_, argc, argv); }

  std::filesystem::path previous_;
  std::filesystem::path directory_;
  // A fresh state and table for every test, as main makes them for every run; tests of the argument
  // vector make the table again with arguments of their own.
  std::unique_ptr<PosixPlatformState> state_ = std::make_unique<PosixPlatformState>();
  Platform platform = PosixPlatform(*state_, 0, nullptr);
  const PackagedPlatform packaged = PackagedPosixPlatform(*state_);
};

TEST_F(PosixPlatformTest, EntryExistsForEveryKindOfEntry) {
  WriteFile("DervoEditorClassPath", "x");
  WriteFile("locked", "x", 0);
  ASSERT_EQ(mkdir("directory", 0755), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"DervoEditorClassPath", true},
      {"directory", true},
      {"dangling", true},
      {"locked", true},
      {"fifo", true},
      {"missing", false},
      {"", false},
      // Names are matched exactly here.
      {"dervoeditorclasspath", false},
      {"DERVOEDITORCLASSPATH", false},
      {"DervoEditorClassPat", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(platform.entryExists(platform.context, test.name), test.exists);
  }
}

TEST_F(PosixPlatformTest, EntryExistsForAnEntryInADirectoryWeCannotRead) {
  if (IsRoot()) GTEST_SKIP() << "permission checks do not apply to root";
  ASSERT_EQ(mkdir("sub", 0755), 0);
  WriteFile("sub/file", "x");
  ASSERT_EQ(chmod("sub", 0311), 0);
  ASSERT_EQ(chdir("sub"), 0);
  EXPECT_TRUE(platform.entryExists(platform.context, "file"));
  EXPECT_FALSE(platform.entryExists(platform.context, "other"));
}

TEST_F(PosixPlatformTest, OpenForReadingReadsARegularFileBackInBlocks) {
  std::string content = "-cp lib/a.jar\r\n-Xmx512m\n";
  for (int byte = 0; byte < 256; ++byte) content += static_cast<char>(byte);
  WriteFile("classpath", content, 0444);

  for (const size_t capacity : {size_t{1}, size_t{3}, size_t{4096}}) {
    SCOPED_TRACE(capacity);
    FileHandle file = -1;
    ASSERT_TRUE(platform.openForReading(platform.context, "classpath", &file));
    std::string read;
    std::vector<char> buffer(capacity);
    ptrdiff_t count = 0;
    while ((count = platform.readBytes(platform.context, file, buffer.data(), capacity)) > 0) {
      ASSERT_LE(static_cast<size_t>(count), capacity);
      read.append(buffer.data(), static_cast<size_t>(count));
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(read, content);
    // The end stays the end.
    EXPECT_EQ(platform.readBytes(platform.context, file, buffer.data(), capacity), 0);
    // A VM started while the file is open must not inherit it.
    const int flags = fcntl(static_cast<int>(file), F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
    platform.closeFile(platform.context, file);
    // Closed: the descriptor is gone.
    EXPECT_EQ(fcntl(static_cast<int>(file), F_GETFD), -1);
  }

  WriteFile("empty", "");
  FileHandle file = -1;
  ASSERT_TRUE(platform.openForReading(platform.context, "empty", &file));
  char byte = 0;
  EXPECT_EQ(platform.readBytes(platform.context, file, &byte, 1), 0);
  platform.closeFile(platform.context, file);
}

TEST_F(PosixPlatformTest, OpenForReadingRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkdir("directory", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(symlink("directory", "to-directory"), 0);
  WriteFile("file", "x");
  const char* const names[] = {"directory", "fifo", "/dev/null", "missing", "", "dangling", "to-directory", "file/x"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // A FIFO without a writer would hold a blocking open forever.
    const std::optional<bool> opened = RunWithWatchdog([this, name] {
      FileHandle file = -1;
      return platform.openForReading(platform.context, name, &file);
    });
    ASSERT_TRUE(opened.has_value()) << "the open did not return";
    EXPECT_FALSE(*opened);
  }
  // The refused ones leave no descriptor open behind.
  const int next = open("/dev/null", O_RDONLY);
  for (const char* name : {"directory", "fifo", "/dev/null"}) {
    FileHandle file = -1;
    EXPECT_FALSE(platform.openForReading(platform.context, name, &file));
  }
  const int after = open("/dev/null", O_RDONLY);
  EXPECT_EQ(after, next + 1);
  close(next);
  close(after);
}

TEST_F(PosixPlatformTest, OpenForReadingFollowsALinkToAFile) {
  WriteFile("file", "content");
  ASSERT_EQ(symlink("file", "link"), 0);
  FileHandle file = -1;
  ASSERT_TRUE(platform.openForReading(platform.context, "link", &file));
  char buffer[16];
  EXPECT_EQ(platform.readBytes(platform.context, file, buffer, sizeof buffer), 7);
  platform.closeFile(platform.context, file);
}

TEST_F(PosixPlatformTest, OpenForReadingFailsOnAnUnreadableFile) {
  if (IsRoot()) GTEST_SKIP() << "permission checks do not apply to root";
  WriteFile("locked", "x", 0);
  FileHandle file = -1;
  EXPECT_FALSE(platform.openForReading(platform.context, "locked", &file));
}

TEST_F(PosixPlatformTest, ReadAndWriteFailOnABadDescriptor) {
  char buffer[4];
  EXPECT_LT(platform.readBytes(platform.context, -1, buffer, sizeof buffer), 0);
  EXPECT_FALSE(platform.writeBytes(platform.context, -1, "abc", 3));
  // A descriptor open for reading only takes no bytes.
  WriteFile("file", "x");
  FileHandle file = -1;
  ASSERT_TRUE(platform.openForReading(platform.context, "file", &file));
  EXPECT_FALSE(platform.writeBytes(platform.context, file, "abc", 3));
  platform.closeFile(platform.context, file);
  EXPECT_EQ(ReadWhole("file"), "x");
}

TEST_F(PosixPlatformTest, CreateForWritingCreatesOrTruncatesAndKeepsExactlyTheBytes) {
  std::string longest;
  for (int round = 0; round < 300; ++round) {
    for (int byte = 0; byte < 256; ++byte) longest += static_cast<char>(byte);
  }
  WriteFile("longer", std::string(100000, 'o'));
  WriteFile("same", "0123456789");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"new", "line 1\r\nline 2\r\n"},
      {"longer", "short"},
      {"same", ""},
      {"big", longest},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FileHandle file = -1;
    ASSERT_TRUE(platform.createForWriting(platform.context, test.name, &file));
    const int flags = fcntl(static_cast<int>(file), F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
    // Written in two parts, as the report is written line by line.
    const size_t half = test.bytes.size() / 2;
    EXPECT_TRUE(platform.writeBytes(platform.context, file, test.bytes.data(), half));
    EXPECT_TRUE(platform.writeBytes(platform.context, file, test.bytes.data() + half, test.bytes.size() - half));
    platform.closeFile(platform.context, file);
    EXPECT_EQ(ReadWhole(test.name), test.bytes);
  }
}

TEST_F(PosixPlatformTest, CreateForWritingGivesAnOrdinaryFileUnderTheUmask) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{0, 0666}, {022, 0644}, {027, 0640}, {077, 0600}};
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << test.umask);
    const std::string name = "report-" + std::to_string(test.umask);
    const mode_t previous = umask(test.umask);
    FileHandle file = -1;
    const bool created = platform.createForWriting(platform.context, name.c_str(), &file);
    umask(previous);
    ASSERT_TRUE(created);
    platform.closeFile(platform.context, file);
    struct stat status;
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, test.mode);
  }
}

TEST_F(PosixPlatformTest, CreateForWritingFailsPromptlyWhereNoFileCanBeWritten) {
  ASSERT_EQ(mkfifo("dervo.out", 0644), 0);
  ASSERT_EQ(mkdir("directory", 0755), 0);
  WriteFile("file", "x");
  const char* const names[] = {"dervo.out", "directory", "", "file/x", "missing/x"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // A FIFO without a reader would hold a blocking open forever.
    const std::optional<bool> created = RunWithWatchdog([this, name] {
      FileHandle file = -1;
      return platform.createForWriting(platform.context, name, &file);
    });
    ASSERT_TRUE(created.has_value()) << "the open did not return";
    EXPECT_FALSE(*created);
  }
}

TEST_F(PosixPlatformTest, CreateForWritingFailsOnAReadOnlyFile) {
  if (IsRoot()) GTEST_SKIP() << "permission checks do not apply to root";
  WriteFile("dervo.out", "previous", 0444);
  FileHandle file = -1;
  EXPECT_FALSE(platform.createForWriting(platform.context, "dervo.out", &file));
  EXPECT_EQ(ReadWhole("dervo.out"), "previous");
}

TEST_F(PosixPlatformTest, CandidateExistsAndWhyNot) {
  WriteFile("file", "x", 0755);
  ASSERT_EQ(mkdir("directory", 0755), 0);
  ASSERT_EQ(symlink("file", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(symlink("loop-b", "loop-a"), 0);
  ASSERT_EQ(symlink("loop-a", "loop-b"), 0);
  const std::string absolute = (directory_ / "file").string();
  const std::string longName(NAME_MAX + 1, 'n');
  const struct {
    std::string path;
    Outcome outcome;  // each failure here is a not-found one: the search goes on to the next candidate
  } cases[] = {
      {"file", Outcome::kSucceeded},
      {"./file", Outcome::kSucceeded},
      {absolute, Outcome::kSucceeded},
      {"directory", Outcome::kSucceeded},
      {"directory/", Outcome::kSucceeded},
      {"link", Outcome::kSucceeded},
      {"missing", Outcome::kNotFound},                // ENOENT
      {"", Outcome::kNotFound},                       // ENOENT
      {"directory/missing", Outcome::kNotFound},      // ENOENT
      {"missing/file", Outcome::kNotFound},           // ENOENT
      {"dangling", Outcome::kNotFound},               // ENOENT
      {"file/x", Outcome::kNotFound},                 // ENOTDIR
      {"file/", Outcome::kNotFound},                  // ENOTDIR
      {longName, Outcome::kNotFound},                 // ENAMETOOLONG
      {"directory/" + longName, Outcome::kNotFound},  // ENAMETOOLONG
      {"loop-a", Outcome::kNotFound},                 // ELOOP
      {"loop-a/x", Outcome::kNotFound},               // ELOOP
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    EXPECT_EQ(platform.candidateExists(platform.context, test.path.c_str()), test.outcome);
  }
}

TEST_F(PosixPlatformTest, CandidateExistsReportsADirectoryWeCannotSearch) {
  if (IsRoot()) GTEST_SKIP() << "permission checks do not apply to root";
  ASSERT_EQ(mkdir("locked", 0755), 0);
  WriteFile("locked/javaw", "x", 0755);
  ASSERT_EQ(chmod("locked", 0), 0);
  // EACCES: something is there, so the search must not go on past it.
  EXPECT_EQ(platform.candidateExists(platform.context, "locked/javaw"), Outcome::kFailed);
}

// A script that records what it was started with: its argument count and arguments, $0, its directory and the marker
// variable, then ends with status 7.
constexpr char kRecorderScript[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$#\" > count\n"
    "printf '%s\\n' \"$@\" > arguments\n"
    "printf '%s\\n' \"$0\" > program\n"
    "pwd -P > directory\n"
    "printf '%s' \"$DERVO_PLATFORM_TEST_MARK\" > mark\n"
    "exit 7\n";

// Waits for the child the start result stands for; its exit status, or -1.
int WaitForChild(int32_t startResult) {
  int status = 0;
  if (waitpid(static_cast<pid_t>(startResult), &status, 0) != static_cast<pid_t>(startResult)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PosixPlatformTest, CreateChildProcessHandsTheChildTheLineSplitAsOnWindows) {
  WriteFile("javaw", kRecorderScript, 0755);
  ASSERT_EQ(setenv("DERVO_PLATFORM_TEST_MARK", "inherited value", 1), 0);
  // The longest line, 32767 characters, with the most arguments it can hold: 16384.
  std::string many = "j";
  for (int index = 0; index < 16383; ++index) many += " a";
  ASSERT_EQ(many.size(), 32767u);
  const struct {
    std::string line;
    std::vector<std::string> arguments;  // from argument 1 on
  } cases[] = {
      {R"(javaw -cp "a b" x\"y "" tail )", {"-cp", "a b", R"(x"y)", "", "tail"}},
      {R"(javaw -cp lib\a.jar;lib\b.jar -Djava.library.path=.\lib\Win32  -Xmx512m com.morvel.editor.Editor "C:\my docs\a.txt")",
       {"-cp", R"(lib\a.jar;lib\b.jar)", R"(-Djava.library.path=.\lib\Win32)", "-Xmx512m", "com.morvel.editor.Editor",
        R"(C:\my docs\a.txt)"}},
      {"javaw a\\\\\\\\\"b c\" d\te", {R"(a\\b c)", "d", "e"}},
      {"javaw \xC3\xA9\xE9", {"\xC3\xA9\xE9"}},
      {"javaw", {}},
      {"javaw ", {}},
      {many, std::vector<std::string>(16383, "a")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.line.substr(0, 100));
    int32_t startResult = 0;
    ASSERT_EQ(platform.createChildProcess(platform.context, "./javaw", test.line.c_str(), &startResult),
              Outcome::kSucceeded);
    EXPECT_GT(startResult, 0);
    // The start result is the child's process id.
    EXPECT_EQ(WaitForChild(startResult), 7);
    EXPECT_EQ(ReadWhole("count"), std::to_string(test.arguments.size()) + "\n");
    if (!test.arguments.empty()) {
      EXPECT_EQ(Lines(ReadWhole("arguments")), test.arguments);
    }
    // The program started is the one named, not one looked up by the first word of the line.
    EXPECT_EQ(ReadWhole("program"), "./javaw\n");
    EXPECT_EQ(ReadWhole("directory"), std::filesystem::canonical(directory_).string() + "\n");
    EXPECT_EQ(ReadWhole("mark"), "inherited value");
  }
  unsetenv("DERVO_PLATFORM_TEST_MARK");
}

TEST_F(PosixPlatformTest, CreateChildProcessGivesArgumentZeroAsTheLineNamesIt) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ASSERT_EQ(setenv(kEchoTarget, "echo", 1), 0);
  const struct {
    std::string line;
    std::vector<std::string> argv;
  } cases[] = {
      {"javaw -version", {"javaw", "-version"}},
      {R"("C:\Program Files\Java\bin\javaw.exe" "a b")", {R"(C:\Program Files\Java\bin\javaw.exe)", "a b"}},
      {R"(C:\ja"va bin"\javaw x\\"y z")", {R"(C:\java bin\javaw)", R"(x\y z)"}},
      {R"("" x)", {"", "x"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.line);
    int32_t startResult = 0;
    ASSERT_EQ(platform.createChildProcess(platform.context, self.c_str(), test.line.c_str(), &startResult),
              Outcome::kSucceeded);
    EXPECT_EQ(WaitForChild(startResult), kEchoExitCode);
    EXPECT_EQ(Lines(ReadWhole("echo")), test.argv);
  }
  unsetenv(kEchoTarget);
}

TEST_F(PosixPlatformTest, CreateChildProcessFailsWithTheReasonAndStartsNothing) {
  ASSERT_EQ(mkdir("directory", 0755), 0);
  WriteFile("plain", "#!/bin/sh\nexit 0\n", 0644);
  WriteFile("garbage", "\x01\x02\x03 not a program\n", 0755);
  WriteFile("file", "x", 0755);
  const struct {
    const char* program;
    std::string line;
    Outcome outcome;
  } cases[] = {
      {"./directory", "javaw", Outcome::kFailed},  // EACCES
      {"./plain", "javaw", Outcome::kFailed},      // EACCES
      {"./garbage", "javaw", Outcome::kFailed},    // ENOEXEC
      {"./missing", "javaw", Outcome::kNotFound},  // ENOENT
      {"missing/javaw", "javaw", Outcome::kNotFound},
      {"./file/javaw", "javaw", Outcome::kNotFound},  // ENOTDIR
      {"", "javaw", Outcome::kNotFound},
      // Lines a Windows program could not be given.
      {"./file", std::string(32768, 'x'), Outcome::kFailed},
      {"./file", "", Outcome::kFailed},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.program);
    int32_t startResult = 0;
    EXPECT_EQ(platform.createChildProcess(platform.context, test.program, test.line.c_str(), &startResult),
              test.outcome);
    // No child is left behind, not even one that failed to run the program.
    const pid_t left = waitpid(-1, nullptr, WNOHANG);
    const int why = errno;
    EXPECT_EQ(left, -1);
    EXPECT_EQ(why, ECHILD);
  }
}

TEST_F(PosixPlatformTest, EnvironmentValueMatchesTheNameWithoutRegardToCase) {
  const char* const names[] = {"PATH", "Path", "path", "PATHEXT", "PAT"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = getenv(name);
    saved.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
  }
  using Variables = std::vector<std::pair<const char*, const char*>>;
  const struct {
    Variables set;  // in this order
    const char* value;
  } cases[] = {
      {{{"PATH", "/usr/bin:/bin"}}, "/usr/bin:/bin"},
      {{{"Path", "C:\\mixed;D:\\case"}}, "C:\\mixed;D:\\case"},
      {{{"path", "lower"}}, "lower"},
      {{}, nullptr},
      // Another variable whose name begins the same is not this one.
      {{{"PATHEXT", ".COM;.EXE"}, {"PAT", "short"}}, nullptr},
      // The exact name wins over a variant, whichever comes first.
      {{{"Path", "variant"}, {"PATH", "exact"}}, "exact"},
      {{{"PATH", "exact"}, {"Path", "variant"}}, "exact"},
      // An empty value is no value, as on Windows; it still hides a variant.
      {{{"PATH", ""}}, nullptr},
      {{{"PATH", ""}, {"Path", "variant"}}, nullptr},
  };
  for (const auto& test : cases) {
    for (const char* name : names) unsetenv(name);
    for (const auto& [name, value] : test.set) ASSERT_EQ(setenv(name, value, 1), 0);
    SCOPED_TRACE(test.value == nullptr ? "(absent)" : test.value);
    const char* value = "untouched";
    EXPECT_TRUE(platform.environmentValue(platform.context, "PATH", &value));
    if (test.value == nullptr) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value, test.value);
    }
  }
  for (size_t index = 0; index < std::size(names); ++index) {
    unsetenv(names[index]);
    if (saved[index]) setenv(names[index], saved[index]->c_str(), 1);
  }
}

TEST_F(PosixPlatformTest, ObtainArgumentVectorWidensEachByteOfTheRecordedArguments) {
  // No arguments handed over: no vector.
  ArgumentVector vector = {-1, nullptr};
  EXPECT_FALSE(platform.obtainArgumentVector(platform.context, &vector));

  std::string everyByte;
  for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  const std::vector<std::vector<std::string>> cases = {
      {"./dervo"},
      {"./dervo", everyByte, "caf\xC3\xA9", "", "\xFF\x80 \"C:\\x y\""},
      {},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.size());
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    platform = PlatformWithArguments(static_cast<int>(arguments.size()), argv.data());

    ASSERT_TRUE(platform.obtainArgumentVector(platform.context, &vector));
    ASSERT_EQ(vector.count, static_cast<int>(arguments.size()));
    for (size_t index = 0; index < arguments.size(); ++index) {
      std::wstring expected;
      for (const char byte : arguments[index]) expected += static_cast<wchar_t>(static_cast<unsigned char>(byte));
      EXPECT_EQ(std::wstring(vector.elements[index]), expected) << "element " << index;
    }
    EXPECT_EQ(vector.elements[vector.count], nullptr);
    platform.releaseArgumentVector(platform.context, &vector);
    EXPECT_EQ(vector.elements, nullptr);
    EXPECT_EQ(vector.count, 0);
  }
}

TEST_F(PosixPlatformTest, ObtainArgumentVectorHoldsTheBoundsOfAWindowsCommandLine) {
  // The units of all arguments, NULs included, and the count are bounded; what passes a bound gives no
  // vector, never a shortened one.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool obtained;
  } cases[] = {
      {"units at the bound", {std::string(kArgumentUnitCapacity - 1, 'a')}, true},
      {"one unit more", {std::string(kArgumentUnitCapacity, 'a')}, false},
      {"one more over two",
       {std::string(kArgumentUnitCapacity / 2, 'a'), std::string(kArgumentUnitCapacity / 2 - 1, 'b')},
       false},
      {"count at the bound", std::vector<std::string>(kArgumentElementCapacity, "a"), true},
      {"one argument more", std::vector<std::string>(kArgumentElementCapacity + 1, ""), false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> texts = test.arguments;
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    platform = PlatformWithArguments(static_cast<int>(texts.size()), argv.data());
    ArgumentVector vector = {-1, nullptr};
    EXPECT_EQ(platform.obtainArgumentVector(platform.context, &vector), test.obtained);
    if (test.obtained) {
      EXPECT_EQ(vector.count, static_cast<int>(texts.size()));
      EXPECT_EQ(std::wstring(vector.elements[vector.count - 1]).size(), texts.back().size());
      platform.releaseArgumentVector(platform.context, &vector);
    }
  }
}

TEST_F(PosixPlatformTest, AbsolutePathJoinsARelativePathToTheCurrentDirectory) {
  const std::wstring here = [&] {
    std::wstring wide;
    for (const char byte : std::filesystem::current_path().string())
      wide += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    return wide;
  }();
  const AbsolutePathCase cases[] = {
      {L"my doc.txt", Resolved::kResolved, here + L"/my doc.txt", 4096},
      {L"sub/é.txt", Resolved::kResolved, here + L"/sub/é.txt", 4096},
      {L"/already/absolute", Resolved::kResolved, L"/already/absolute", 4096},
      {L"//doc", Resolved::kResolved, L"//doc", 4096},
      {L"/abc", Resolved::kResolved, L"/abc", 5},
      {L"/abcd", Resolved::kTooLong, L"", 5},
      {L"x", Resolved::kTooLong, L"", here.size() + 2},
      {L"x", Resolved::kResolved, here + L"/x", here.size() + 3},
      {L"", Resolved::kInvalid, L"", 4096},
  };
  for (const AbsolutePathCase& test : cases) ExpectAbsolutePath(packaged, test);
}

TEST_F(PosixPlatformTest, AbsolutePathFromTheRoot) {
  std::filesystem::current_path("/");
  const AbsolutePathCase cases[] = {
      {L"doc", Resolved::kResolved, L"/doc", 4096},
      {L"//doc", Resolved::kResolved, L"//doc", 4096},
      {L"a/../doc", Resolved::kResolved, L"/a/../doc", 4096},
  };
  for (const AbsolutePathCase& test : cases) ExpectAbsolutePath(packaged, test);
}

TEST_F(PosixPlatformTest, EnterExecutableDirectoryOfALauncherAtTheRoot) {
  // A copy of this program at the root of the file system enters "/", not "" or "//".
  const std::string atRoot = "/dervo-platform-" + std::to_string(getpid());
  std::error_code error;
  if (!std::filesystem::copy_file("/proc/self/exe", atRoot, error))
    GTEST_SKIP() << "the root folder is not writable here: " << error.message();
  const std::string record = (directory_ / "entered").string();
  ASSERT_EQ(setenv(kEnterTarget, record.c_str(), 1), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir("/tmp") != 0) _exit(126);
    execl(atRoot.c_str(), atRoot.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  unsetenv(kEnterTarget);
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove(atRoot);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 23);
  EXPECT_EQ(ReadWhole(record), "/");
}

// A launcher started by its bare name, which the one who started it found along PATH: the kernel hands it
// the name as the search made it, absolute, relative to the current folder or, for an empty entry of PATH,
// bare, in the current folder. Each way, its own folder is entered.
TEST_F(PosixPlatformTest, EnterExecutableDirectoryOfALauncherFoundAlongPath) {
  const std::filesystem::path bin = directory_ / "bin";
  std::filesystem::create_directory(bin);
  std::filesystem::create_directory(directory_ / "elsewhere");
  ASSERT_TRUE(std::filesystem::copy_file("/proc/self/exe", bin / "dervo-found"));
  const struct {
    const char* name;
    std::string path;                // PATH of the start
    std::filesystem::path startDir;  // the current folder it is started in
  } cases[] = {
      {"an absolute folder of PATH", "/nonexistent:" + bin.string(), directory_ / "elsewhere"},
      {"a relative folder of PATH", "../bin", directory_ / "elsewhere"},
      {"an empty entry of PATH, the current folder", ":/nonexistent", bin},
  };
  const std::string record = (directory_ / "entered").string();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(record);
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(test.startDir.c_str()) != 0 || setenv("PATH", test.path.c_str(), 1) != 0 ||
          setenv(kEnterTarget, record.c_str(), 1) != 0)
        _exit(126);
      execlp("dervo-found", "dervo-found", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 23);
    EXPECT_EQ(ReadWhole(record), bin.string());
  }
}

TEST_F(PosixPlatformTest, NarrowingKeepsEveryByteWithinItsBound) {
  const struct {
    std::wstring element;
    size_t capacity;
    Narrowed result;
    std::string target;
  } cases[] = {
      {L"caf\xC3\xA9", 6, Narrowed::kWhole, "caf\xC3\xA9"},
      {L"caf\xC3\xA9", 5, Narrowed::kCut, "caf\xC3"},
      {L"", 1, Narrowed::kWhole, ""},
      {L"x", 1, Narrowed::kCut, ""},
  };
  for (const auto& test : cases) {
    std::vector<char> target(test.capacity + 1, '#');
    uint32_t character = 0;
    EXPECT_EQ(packaged.narrowArgument(packaged.context, test.element.c_str(), target.data(), test.capacity, &character),
              test.result);
    EXPECT_EQ(std::string(target.data()), test.target);
    EXPECT_EQ(target[test.capacity], '#');
  }
}

TEST_F(PosixPlatformTest, NamesHaveNoShortFormAndAreShownAsTheirBytes) {
  WriteFile("\xD0\x9E.txt", "x");
  wchar_t shortName[64];
  EXPECT_FALSE(packaged.shortPath(packaged.context, L"\xD0\x9E.txt", shortName, 64));

  wchar_t folder[PATH_MAX];
  ASSERT_TRUE(packaged.currentDirectory(packaged.context, folder, PATH_MAX));
  const std::string here = directory_.string();
  EXPECT_EQ(std::wstring(folder), std::wstring(here.begin(), here.end()));
  EXPECT_FALSE(packaged.currentDirectory(packaged.context, folder, here.size()));

  // Shown as they are, cut to fit before a byte that continues a UTF-8 character.
  const struct {
    const char* text;
    size_t capacity;
    const char* shown;
  } cases[] = {{"\xC3\x89"
                "dition \xCE\xA9",
                12,
                "\xC3\x89"
                "dition \xCE\xA9"},
               {"\xC3\x89"
                "dition \xCE\xA9",
                11,
                "\xC3\x89"
                "dition "},
               {"\xC3\x89", 2, ""}};
  for (const auto& test : cases) {
    char display[16];
    packaged.displayNarrow(packaged.context, test.text, display, test.capacity);
    EXPECT_STREQ(display, test.shown);
    std::wstring wide;
    for (const char* byte = test.text; *byte != '\0'; ++byte)
      wide += static_cast<wchar_t>(static_cast<unsigned char>(*byte));
    packaged.displayArgument(packaged.context, wide.c_str(), display, test.capacity);
    EXPECT_STREQ(display, test.shown);
  }
}

// Writes one report through the packaged operations; whether it was put in place.
bool WriteReport(const PackagedPlatform& packaged, const Platform& platform, const char* product,
                 const std::string& content, bool complete) {
  FileHandle file = -1;
  if (!packaged.createReport(packaged.context, product, &file)) return false;
  EXPECT_TRUE(platform.writeBytes(platform.context, file, content.data(), content.size()));
  return packaged.publishReport(packaged.context, file, complete);
}

TEST_F(PosixPlatformTest, TheReportGoesIntoTheUsersStateFolderWhole) {
  const char* savedHome = getenv("HOME");
  const std::string saved = savedHome != nullptr ? savedHome : "";
  const std::string state = (directory_ / "state").string();
  const std::string home = (directory_ / "home").string();
  const std::string existing = (directory_ / "existing-state").string();
  std::filesystem::create_directory(home);
  std::filesystem::create_directory(existing);
  ASSERT_EQ(setenv("HOME", home.c_str(), 1), 0);
  const struct {
    const char* name;
    const char* stateHome;  // XDG_STATE_HOME; null: unset
    std::string folder;     // where the report goes
  } cases[] = {
      {"XDG_STATE_HOME, made when missing", state.c_str(),
       state + "/\xC3\x89"
               "dition \xCE\xA9"},
      {"no XDG_STATE_HOME", nullptr,
       home + "/.local/state/\xC3\x89"
              "dition \xCE\xA9"},
      // The usual desktop: the state folder is there already, and the product's alone is made.
      {"XDG_STATE_HOME that exists", existing.c_str(),
       existing + "/\xC3\x89"
                  "dition \xCE\xA9"},
      // The XDG rules: a relative value is to be ignored.
      {"a relative XDG_STATE_HOME", "relative/state",
       home + "/.local/state/\xC3\x89"
              "dition \xCE\xA9"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.stateHome != nullptr) {
      setenv("XDG_STATE_HOME", test.stateHome, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    const std::string report = test.folder + "/dervo.out";
    ASSERT_TRUE(WriteReport(packaged, platform,
                            "\xC3\x89"
                            "dition \xCE\xA9",
                            "first\r\n", true));
    EXPECT_EQ(ReadWhole(report), "first\r\n");
    // The folders it made are the user's alone, the product's whether or not it made its parents.
    struct stat status;
    ASSERT_EQ(stat(test.folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    char location[PATH_MAX];
    ASSERT_TRUE(packaged.reportLocation(packaged.context, location, sizeof location));
    EXPECT_EQ(location, report);
    // A whole report replaces the last one; one that is not whole leaves it, and no file of its own.
    EXPECT_TRUE(WriteReport(packaged, platform,
                            "\xC3\x89"
                            "dition \xCE\xA9",
                            "second\r\n", true));
    EXPECT_EQ(ReadWhole(report), "second\r\n");
    EXPECT_FALSE(WriteReport(packaged, platform,
                             "\xC3\x89"
                             "dition \xCE\xA9",
                             "cut", false));
    EXPECT_FALSE(packaged.reportLocation(packaged.context, location, sizeof location));
    EXPECT_EQ(ReadWhole(report), "second\r\n");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(test.folder)) ++entries;
    EXPECT_EQ(entries, 1u);
  }
  // Without a home, there is nowhere to put it.
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(WriteReport(packaged, platform, "Dervo", "x", true));
  // A state folder that is a file cannot hold one.
  WriteFile("state-file", "");
  setenv("XDG_STATE_HOME", (directory_ / "state-file").c_str(), 1);
  EXPECT_FALSE(WriteReport(packaged, platform, "Dervo", "x", true));
  unsetenv("XDG_STATE_HOME");
  if (!saved.empty()) setenv("HOME", saved.c_str(), 1);
}

// The units of the argument vector for a path of bytes, and back.
std::wstring Units(const std::string& bytes) {
  std::wstring units;
  for (const char byte : bytes) units.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  return units;
}

TEST_F(PosixPlatformTest, TheUsersConfigurationFolderFollowsTheXdgRules) {
  const char* savedHome = getenv("HOME");
  const std::string saved = savedHome != nullptr ? savedHome : "";
  const char* savedConfig = getenv("XDG_CONFIG_HOME");
  const std::string savedConfigHome = savedConfig != nullptr ? savedConfig : "";
  ASSERT_EQ(setenv("HOME", "/home/\xC3\xA9", 1), 0);
  const struct {
    const char* name;
    const char* configHome;  // XDG_CONFIG_HOME; null: unset
    const char* folder;      // null: none
  } cases[] = {
      {"XDG_CONFIG_HOME", "/cfg", "/cfg/Dervo \xCE\xA9"},
      {"no XDG_CONFIG_HOME", nullptr, "/home/\xC3\xA9/.config/Dervo \xCE\xA9"},
      {"a relative XDG_CONFIG_HOME is ignored", "cfg", "/home/\xC3\xA9/.config/Dervo \xCE\xA9"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.configHome != nullptr) {
      setenv("XDG_CONFIG_HOME", test.configHome, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    wchar_t folder[PATH_MAX];
    ASSERT_TRUE(packaged.userConfigFolder(packaged.context, "Dervo \xCE\xA9", folder, PATH_MAX));
    EXPECT_EQ(std::wstring(folder), Units(test.folder));
    // Neither made nor looked at.
    EXPECT_FALSE(std::filesystem::exists(test.folder));
    // Room for all of it and the NUL, or nothing.
    const size_t length = strlen(test.folder);
    EXPECT_TRUE(packaged.userConfigFolder(packaged.context, "Dervo \xCE\xA9", folder, length + 1));
    EXPECT_FALSE(packaged.userConfigFolder(packaged.context, "Dervo \xCE\xA9", folder, length));
  }
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  wchar_t folder[PATH_MAX];
  EXPECT_FALSE(packaged.userConfigFolder(packaged.context, "Dervo", folder, PATH_MAX));
  if (!saved.empty()) setenv("HOME", saved.c_str(), 1);
  if (!savedConfigHome.empty()) setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
}

TEST_F(PosixPlatformTest, ReadFileStartReadsTheFirstBytesOfARegularFileOnly) {
  WriteFile("options", "-Xmx1g\n-Dx=1\n");
  WriteFile("long", std::string(700, 'a'));
  WriteFile("unreadable", "secret", 0000);
  std::filesystem::create_directory("folder");
  std::filesystem::create_symlink("options", "link");
  const std::string here = directory_.string() + "/";
  char bytes[512];
  size_t count = 0;
  EXPECT_EQ(packaged.readFileStart(packaged.context, Units(here + "options").c_str(), bytes, sizeof bytes, &count),
            FileStart::kRead);
  EXPECT_EQ(std::string(bytes, count), "-Xmx1g\n-Dx=1\n");
  EXPECT_EQ(packaged.readFileStart(packaged.context, Units(here + "long").c_str(), bytes, sizeof bytes, &count),
            FileStart::kRead);
  EXPECT_EQ(count, sizeof bytes);
  // A link to a file is the file.
  EXPECT_EQ(packaged.readFileStart(packaged.context, Units(here + "link").c_str(), bytes, sizeof bytes, &count),
            FileStart::kRead);
  EXPECT_EQ(packaged.readFileStart(packaged.context, Units(here + "missing").c_str(), bytes, sizeof bytes, &count),
            FileStart::kMissing);
  EXPECT_EQ(packaged.readFileStart(packaged.context, Units(here + "options/x").c_str(), bytes, sizeof bytes, &count),
            FileStart::kMissing);
  EXPECT_EQ(packaged.readFileStart(packaged.context, Units(here + "folder").c_str(), bytes, sizeof bytes, &count),
            FileStart::kNotRegular);
  EXPECT_EQ(packaged.readFileStart(packaged.context, L"/dev/null", bytes, sizeof bytes, &count),
            FileStart::kNotRegular);
  if (!IsRoot()) {
    EXPECT_EQ(packaged.readFileStart(packaged.context, Units(here + "unreadable").c_str(), bytes, sizeof bytes, &count),
              FileStart::kUnreadable);
  }
}

TEST_F(PosixPlatformTest, EnterExecutableDirectoryEntersTheFolderOfTheRunningProgram) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  ASSERT_NE(std::filesystem::current_path(), self.parent_path());
  ASSERT_TRUE(packaged.enterExecutableDirectory(packaged.context));
  EXPECT_EQ(std::filesystem::current_path(), self.parent_path());
}

// Links to the launcher's file, followed in real folders. The test's directory holds the launcher's file
// install/dervo and the folders links/ and deep/; '%' in a target or a result stands for the directory.
struct FollowLinksCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> links;  // each link made, and its target
  const char* start;                                       // the name the launcher was started by
  const char* file;                                        // what it leads to; nullptr: not followed
  size_t capacity = PATH_MAX;                              // of the path, with the NUL
};

TEST_F(PosixPlatformTest, FollowLinksToFileLeadsFromTheNameStartedToTheFile) {
  const FollowLinksCase cases[] = {
      {"the file itself", {}, "install/dervo", "install/dervo"},
      {"a bare name in the current directory", {{"dervo", "install/dervo"}}, "dervo", "install/dervo"},
      {"an absolute target", {{"links/dervo", "%/install/dervo"}}, "links/dervo", "%/install/dervo"},
      {"a relative target, read from the link's folder",
       {{"links/dervo", "../install/dervo"}},
       "links/dervo",
       "links/../install/dervo"},
      {"a chain across folders",
       {{"links/dervo", "../deep/dervo"}, {"deep/dervo", "../install/dervo"}},
       "%/links/dervo",
       "%/links/../deep/../install/dervo"},
      // ".." after a linked folder is the parent of the folder it leads to, as when the system opens it.
      {"through a linked folder",
       {{"deep/alias", "../links"}, {"links/dervo", "../install/dervo"}},
       "deep/alias/dervo",
       "deep/alias/../install/dervo"},
      {"a link that leads nowhere", {{"links/dervo", "../install/gone"}}, "links/dervo", nullptr},
      {"a name that does not exist", {}, "install/gone", nullptr},
      {"a loop", {{"links/a", "b"}, {"links/b", "a"}}, "links/a", nullptr},
      {"a target that does not fit", {{"links/dervo", "../install/dervo"}}, "links/dervo", nullptr, 22},
      {"the longest target that fits",
       {{"links/dervo", "../install/dervo"}},
       "links/dervo",
       "links/../install/dervo",
       23},
  };
  const std::string here = directory_.string();
  const auto expand = [&](const char* text) {
    std::string expanded = text;
    if (const size_t mark = expanded.find('%'); mark != std::string::npos) expanded.replace(mark, 1, here);
    return expanded;
  };
  for (const FollowLinksCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Emptied rather than removed: it stays the current directory.
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) std::filesystem::remove_all(entry.path());
    for (const char* folder : {"install", "links", "deep"}) std::filesystem::create_directories(directory_ / folder);
    WriteFile("install/dervo", "launcher", 0755);
    for (const auto& [link, target] : test.links) ASSERT_EQ(symlink(expand(target).c_str(), link), 0) << link;

    std::vector<char> path(PATH_MAX);
    const std::string start = expand(test.start);
    ASSERT_LT(start.size(), test.capacity);
    memcpy(path.data(), start.c_str(), start.size() + 1);
    const bool followed = FollowLinksToFile(path.data(), test.capacity);
    if (test.file == nullptr) {
      EXPECT_FALSE(followed);
      continue;
    }
    ASSERT_TRUE(followed);
    EXPECT_EQ(std::string(path.data()), expand(test.file));
    EXPECT_TRUE(std::filesystem::equivalent(path.data(), directory_ / "install/dervo"));
  }
}

TEST_F(PosixPlatformTest, NamesAreSingleBytesJoinedWithSlashes) {
  for (int byte = 0; byte < 256; ++byte)
    EXPECT_FALSE(platform.isLeadByte(platform.context, static_cast<unsigned char>(byte))) << byte;
  ASSERT_EQ(mkdir("bin", 0755), 0);
  WriteFile("bin/javaw", "x", 0755);
  WriteFile("javaw", "x", 0755);
  // The launcher forms its candidates this way: a directory from PATH and the separator, or the prefix.
  const std::string fromPath = (directory_ / "bin").string() + platform.directorySeparator + "javaw";
  const std::string fromHere = std::string(platform.currentDirectoryPrefix) + "javaw";
  EXPECT_EQ(platform.candidateExists(platform.context, fromPath.c_str()), Outcome::kSucceeded) << fromPath;
  EXPECT_EQ(platform.candidateExists(platform.context, fromHere.c_str()), Outcome::kSucceeded) << fromHere;
}

// The program search table in real folders. A program is the stand-in built beside this test program
// (posix_child.cpp) and a script is a shell script; each records in child_record of the current directory
// the file that was started, its process id and its arguments.

std::string ChildProgram() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dervo_platform_child").string();
}

// A script that records as the stand-in does; the kernel hands it no name of its own, so it writes the
// path it was placed at.
std::string RecordingScript(const std::string& self) {
  return "#!/bin/sh\nprintf '%s\\n' '" + self + "' \"$$\" \"$@\" > child_record\n";
}

void PlaceEntries(const Spelling& spelling, const ProgramSearchCase& row) {
  for (const SearchEntry& entry : row.entries) {
    const std::string path = EntryPath(spelling, row, entry.path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    switch (entry.kind) {
      case EntryKind::kProgram:
        ASSERT_TRUE(std::filesystem::copy_file(ChildProgram(), path)) << path;
        break;
      case EntryKind::kScript:
        WriteFile(path, RecordingScript(path), 0755);
        break;
      case EntryKind::kCorrupt:
        WriteFile(path,
                  "\x7f"
                  "ELF but not really a program\n",
                  0755);
        break;
      case EntryKind::kDirectory:
        std::filesystem::create_directories(path);
        break;
      case EntryKind::kVanished:
      case EntryKind::kDenied:
        FAIL() << "no real entry of this kind: " << entry.path;
    }
  }
}

// The entry whose program ran, "" for none, once it has ended; its record must match the start.
std::string WhatRan(const Spelling& spelling, const ProgramSearchCase& row, int32_t result) {
  if (result == kNoProcess) return std::filesystem::exists("child_record") ? "(a record without a start)" : "";
  EXPECT_EQ(WaitForChild(result), 0);
  const std::vector<std::string> record = Lines(ReadWhole("child_record"));
  if (record.size() < 2) return "(no record)";
  // The start result is the process that ran.
  EXPECT_EQ(record[1], std::to_string(result));
  for (const SearchEntry& entry : row.entries) {
    std::error_code error;
    if (!std::filesystem::equivalent(record[0], EntryPath(spelling, row, entry.path), error)) continue;
    // A program gets the line split again, its first word as its name; a script gets its arguments.
    std::vector<std::string> arguments = {"-cp", "x", "d"};
    if (entry.kind == EntryKind::kProgram) arguments.insert(arguments.begin(), row.program);
    EXPECT_EQ(std::vector<std::string>(record.begin() + 2, record.end()), arguments);
    return entry.path;
  }
  return "(no entry: " + record[0] + ")";
}

TEST_F(PosixPlatformTest, ProgramSearchCasesInRealFolders) {
  const char* path = getenv("PATH");
  const std::optional<std::string> savedPath = path == nullptr ? std::nullopt : std::optional<std::string>(path);
  int number = 0;
  for (const ProgramSearchCase& row : ProgramSearchCases()) {
    if (!RunsIn(row, Column::kPosix)) continue;
    SCOPED_TRACE(row.name);
    // Each case in a folder of its own, the current directory while it runs.
    const std::filesystem::path root = directory_ / ("case-" + std::to_string(number++));
    std::filesystem::create_directory(root);
    std::filesystem::current_path(root);
    // A path that begins with "//" is the same as one that begins with "/" on Linux.
    const Spelling spelling{root.string(), platform.directorySeparator, platform.currentDirectoryPrefix, "/", "/"};
    for (const FolderLength& length : row.lengths) {
      ASSERT_EQ(FolderPath(spelling, row, length.folder).size(), length.length);
    }
    PlaceEntries(spelling, row);
    if (row.path) {
      ASSERT_EQ(setenv("PATH", Render(spelling, row, *row.path).c_str(), 1), 0);
    } else {
      ASSERT_EQ(unsetenv("PATH"), 0);
    }
    const SearchRecord record = RecordSearch(platform, row);
    if (savedPath) setenv("PATH", savedPath->c_str(), 1);
    ExpectSearch(row, spelling, record);
    EXPECT_EQ(WhatRan(spelling, row, record.result), row.runs.value_or(""));
  }
}

}  // namespace

// The running editor's folder: made the user's alone with its three, refused when it is not.
TEST_F(PosixPlatformTest, OpenEditorFolderMakesAFolderOfTheUsersAloneAndRefusesAnyOther) {
  const std::filesystem::path state = directory_ / "state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  wchar_t folder[4096];
  ASSERT_EQ(packaged.openEditorFolder(packaged.context, "Dervo", "editor-0123456789abcdef", folder, 4096),
            EditorFolder::kReady);
  const std::filesystem::path editor = state / "Dervo" / "editor-0123456789abcdef";
  std::string narrow;
  for (const wchar_t* unit = folder; *unit != 0; ++unit) narrow.push_back(static_cast<char>(*unit));
  EXPECT_EQ(narrow, editor.string());
  for (const char* part : {"", "inbox", "outbox", "claimed"}) {
    struct stat status;
    ASSERT_EQ(lstat((editor / part).c_str(), &status), 0) << part;
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << part;
    EXPECT_EQ(status.st_mode & 077, 0u) << part;
  }
  // Nothing of a run's own is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(state / "Dervo"), std::filesystem::directory_iterator()),
            1);
  ASSERT_EQ(chmod(editor.c_str(), 0750), 0);
  EXPECT_EQ(packaged.openEditorFolder(packaged.context, "Dervo", "editor-0123456789abcdef", folder, 4096),
            EditorFolder::kNotUsersAlone);
  ASSERT_EQ(chmod(editor.c_str(), 0700), 0);
  ASSERT_EQ(chmod((state / "Dervo").c_str(), 0711), 0);
  EXPECT_EQ(packaged.openEditorFolder(packaged.context, "Dervo", "editor-0123456789abcdef", folder, 4096),
            EditorFolder::kNotUsersAlone);
  ASSERT_EQ(chmod((state / "Dervo").c_str(), 0700), 0);
  // A link in its place is not the folder, wherever it leads.
  std::filesystem::rename(editor, state / "elsewhere");
  std::filesystem::create_directory_symlink(state / "elsewhere", editor);
  EXPECT_EQ(packaged.openEditorFolder(packaged.context, "Dervo", "editor-0123456789abcdef", folder, 4096),
            EditorFolder::kNotUsersAlone);
  unsetenv("XDG_STATE_HOME");
}

// Entries: made only when new, renamed never over another, removed, their age; the editor's lock as
// another process holds it.
TEST_F(PosixPlatformTest, TheEditorFoldersEntriesAndItsLock) {
  setenv("XDG_STATE_HOME", (directory_ / "state").c_str(), 1);
  wchar_t folder[4096];
  ASSERT_EQ(packaged.openEditorFolder(packaged.context, "Dervo", "editor-1", folder, 4096), EditorFolder::kReady);
  FileHandle file = 0;
  ASSERT_TRUE(packaged.createEditorEntry(packaged.context, "outbox/1-1.request", &file));
  EXPECT_TRUE(platform.writeBytes(platform.context, file, "x", 1));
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
  const std::string lock = (directory_ / "state" / "Dervo" / "editor-1" / "lock").string();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int descriptor = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const bool locked = fcntl(descriptor, F_SETLK, &whole) == 0;
    static_cast<void>(write(ready[1], locked ? "l" : "n", 1));
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'l');
  EXPECT_EQ(packaged.testEditorLock(packaged.context, &holder), Outcome::kSucceeded);
  EXPECT_EQ(holder, static_cast<uint32_t>(child));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // The lock goes with its process; the file stays.
  EXPECT_EQ(packaged.testEditorLock(packaged.context, &holder), Outcome::kNotFound);
  close(ready[0]);
  close(ready[1]);
  unsetenv("XDG_STATE_HOME");
}

TEST_F(PosixPlatformTest, TheRunningEditorsClockAndText) {
  const uint32_t before = packaged.monotonicMilliseconds(packaged.context);
  packaged.sleepMilliseconds(packaged.context, 20);
  const uint32_t after = packaged.monotonicMilliseconds(packaged.context);
  EXPECT_GE(after - before, 20u);
  EXPECT_LT(after - before, 2000u);
  const wchar_t bytes[] = {L'/', 0xC3, 0xB1, 0xFF, 0};
  char text[8];
  ASSERT_TRUE(packaged.exactText(packaged.context, bytes, text, sizeof text));
  EXPECT_STREQ(text, "/\xC3\xB1\xFF");
  EXPECT_FALSE(packaged.exactText(packaged.context, bytes, text, 4));
}

// Class-data sharing's operations: the archive's folder is the report's, made when missing.
TEST_F(PosixPlatformTest, TheArchiveFolderIsTheReportsFolder) {
  const std::string state = (directory_ / "state").string();
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  char folder[PATH_MAX];
  ASSERT_TRUE(packaged.archiveFolder(packaged.context, "Dervo", folder, sizeof folder));
  EXPECT_EQ(std::string(folder), state + "/Dervo");
  EXPECT_TRUE(std::filesystem::is_directory(state + "/Dervo"));
  // A folder whose name does not fit is none.
  EXPECT_FALSE(packaged.archiveFolder(packaged.context, "Dervo", folder, state.size() + 3));
  WriteFile("state-file", "");
  setenv("XDG_STATE_HOME", (directory_ / "state-file").c_str(), 1);
  EXPECT_FALSE(packaged.archiveFolder(packaged.context, "Dervo", folder, sizeof folder));
  unsetenv("XDG_STATE_HOME");
}

TEST_F(PosixPlatformTest, FileStampsFilesAreMovedIntoPlaceAndRemoved) {
  WriteFile("archive.training", "0123456789");
  const timespec times[2] = {{1, 0}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, "archive.training", times, 0), 0);
  ASSERT_EQ(mkdir("folder", 0755), 0);
  FileStamp stamp = {};
  ASSERT_TRUE(packaged.fileStamp(packaged.context, "archive.training", &stamp));
  EXPECT_EQ(stamp.size, 10u);
  EXPECT_EQ(stamp.time, 1700000000123456789);
  EXPECT_FALSE(stamp.folder);
  ASSERT_TRUE(packaged.fileStamp(packaged.context, "folder", &stamp));
  EXPECT_TRUE(stamp.folder);
  EXPECT_FALSE(packaged.fileStamp(packaged.context, "missing", &stamp));
  // In place of another file, keeping its time.
  WriteFile("archive.jsa", "old");
  ASSERT_TRUE(packaged.moveIntoPlace(packaged.context, "archive.training", "archive.jsa"));
  ASSERT_TRUE(packaged.fileStamp(packaged.context, "archive.jsa", &stamp));
  EXPECT_EQ(stamp.size, 10u);
  EXPECT_EQ(stamp.time, 1700000000123456789);
  EXPECT_FALSE(packaged.moveIntoPlace(packaged.context, "archive.training", "archive.jsa"));
  EXPECT_TRUE(packaged.removeFile(packaged.context, "archive.jsa"));
  EXPECT_FALSE(std::filesystem::exists("archive.jsa"));
  EXPECT_TRUE(packaged.removeFile(packaged.context, "archive.jsa"));
  EXPECT_FALSE(packaged.removeFile(packaged.context, "folder"));
}

TEST_F(PosixPlatformTest, FindEntryFindsANameByItsPrefixAndSuffix) {
  WriteFile("dervo-1.jsa", "");
  WriteFile("dervo-1.jsa.record", "");
  WriteFile("dervo-1.jsa.77.training", "");
  WriteFile("dervo-2.jsa.88.training", "");
  const std::string folder = directory_.string();
  char name[64];
  ASSERT_TRUE(packaged.findEntry(packaged.context, folder.c_str(), "dervo-1.jsa.", ".training", name, sizeof name));
  EXPECT_STREQ(name, "dervo-1.jsa.77.training");
  EXPECT_FALSE(packaged.findEntry(packaged.context, folder.c_str(), "dervo-3.jsa.", ".training", name, sizeof name));
  // A name that does not fit is not found.
  EXPECT_FALSE(packaged.findEntry(packaged.context, folder.c_str(), "dervo-1.jsa.", ".training", name, 10));
  EXPECT_FALSE(packaged.findEntry(packaged.context, "missing", "dervo-1.jsa.", ".training", name, sizeof name));
  EXPECT_EQ(packaged.processId(packaged.context), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(packaged.classPathSeparator, ':');
  EXPECT_STREQ(packaged.baseArchiveName, "lib/server/classes.jsa");
}
