// The packaged build's run: its own folder, the bundled runtime, narrowing in the code page and the
// message that says why nothing was started.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"
#include "launcher/launcher.h"
#include "tests/unit/fake_platform.h"

namespace {

using Calls = std::vector<std::string>;

// The packaged build's options over world, with the runtime folder given (empty: none).
RunOptions Packaged(const FakeWorld& world, const char* runtimeDirectory = "") {
  return RunOptions{.packaged = &world.packaged(), .runtimeDirectory = runtimeDirectory, .productName = "Dervo"};
}

constexpr RunOptions kExact = {.packaged = nullptr, .runtimeDirectory = nullptr, .productName = nullptr};

void AddClasspathFile(FakeWorld& world, const std::string& name, const std::string& content = "cp o1 o2") {
  world.entries[name] = FakeEntry{FakeEntry::kFile, content, {}};
}

TEST(PackagedRun, StartsInItsOwnFolder) {
  // The fake resolves against C:\docs, the folder the shell chose, and its current directory stands for
  // the install folder once the launcher has entered it.
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    Calls resolved;  // documents handed to absolutePath
    std::string line5;
  } cases[] = {
      {"relative document with blanks", {L"dervo", L"my doc.txt"}, {"absolute my doc.txt"}, "\"C:\\docs\\my doc.txt\""},
      {"absolute document", {L"dervo", L"D:\\a b\\x.txt"}, {"absolute D:\\a b\\x.txt"}, "\"D:\\a b\\x.txt\""},
      {"share path", {L"dervo", L"\\\\srv\\s\\x.txt"}, {"absolute \\\\srv\\s\\x.txt"}, "\"\\\\srv\\s\\x.txt\""},
      {"no document", {L"dervo"}, {}, ""},
      {"empty document names no file", {L"dervo", L""}, {}, "\"\""},
      {"-cp names no document", {L"dervo", L"-cp", L"classpath"}, {}, ""},
      {"a document with its own quotes is taken as it stands", {L"dervo", L"\"q\""}, {}, "\"q\""},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = test.arguments;
    AddClasspathFile(world, "classpath");
    world.candidates[".\\javaw.exe"] = FakeCandidate{.startResult = 0x60};
    EXPECT_EQ(RunLauncher(world.platform(), Packaged(world)), 0x60) << test.name;
    EXPECT_EQ(world.CallsStartingWith("absolute "), test.resolved) << test.name;
    EXPECT_EQ(world.written.at("dervo.out"), "96\r\nclasspath\r\no1\r\no2\r\n" + test.line5 + "\r\njavaw\r\n")
        << test.name;
    // The document is resolved first, then the folder entered, before anything else is looked at.
    Calls expectedStart = {"obtain"};
    expectedStart.insert(expectedStart.end(), test.resolved.begin(), test.resolved.end());
    expectedStart.insert(expectedStart.end(), {"enter executable directory", "exists dervoeditorclasspath"});
    EXPECT_EQ(Calls(world.calls.begin(), world.calls.begin() + static_cast<ptrdiff_t>(expectedStart.size())),
              expectedStart)
        << test.name;
    EXPECT_EQ(world.liveVectors, 0) << test.name;
  }
}

TEST(PackagedRun, StartsAndWritesNothingWhenItsOwnFolderCannotBeEntered) {
  const struct {
    const char* name;
    bool enterable;
    std::wstring startDirectory;
  } cases[] = {
      {"folder cannot be entered", false, L"C:\\docs"},
      {"document cannot be made absolute", true, L"C:\\" + std::wstring(kDocumentArgCapacity, L'x')},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = {L"dervo", L"doc.txt"};
    world.executableDirectoryEnterable = test.enterable;
    world.startDirectory = test.startDirectory;
    AddClasspathFile(world, "classpath");
    world.candidates[".\\javaw.exe"] = FakeCandidate{};
    EXPECT_EQ(RunLauncher(world.platform(), Packaged(world)), kNoProcess) << test.name;
    EXPECT_TRUE(world.CallsStartingWith("exists ").empty()) << test.name;
    EXPECT_TRUE(world.CallsStartingWith("test ").empty()) << test.name;
    EXPECT_TRUE(world.written.empty()) << test.name;
    EXPECT_EQ(world.liveVectors, 0) << test.name;
  }
}

TEST(PackagedRun, LooksForTheVmLauncherOnlyInTheBundledRuntime) {
  // Every other place holds a VM launcher too: none of them may be tried.
  const Calls elsewhere = {".\\javaw.exe", ".\\java.exe", "C:\\jdk\\javaw.exe", "C:\\jdk\\java.exe"};
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    Calls present;  // in the runtime
    Calls tested;   // in order
    const char* started;
  } cases[] = {
      {"javaw",
       {L"dervo"},
       {"runtime\\bin\\javaw.exe"},
       {"runtime\\bin\\javaw.com", "runtime\\bin\\javaw.exe"},
       "runtime\\bin\\javaw.exe"},
      {".com first",
       {L"dervo"},
       {"runtime\\bin\\javaw.exe", "runtime\\bin\\javaw.com"},
       {"runtime\\bin\\javaw.com"},
       "runtime\\bin\\javaw.com"},
      {"java asked for",
       {L"dervo", L"d", L"java"},
       {"runtime\\bin\\java.exe"},
       {"runtime\\bin\\java.com", "runtime\\bin\\java.exe"},
       "runtime\\bin\\java.exe"},
      // A batch file would be run by cmd, which looks for the bare name in the install folder and along
      // PATH, where a planted javaw waits: the runtime's VM launcher is a program or nothing.
      {"only batch files",
       {L"dervo"},
       {"runtime\\bin\\javaw.bat", "runtime\\bin\\javaw.cmd"},
       {"runtime\\bin\\javaw.com", "runtime\\bin\\javaw.exe"},
       nullptr},
      {"missing", {L"dervo"}, {}, {"runtime\\bin\\javaw.com", "runtime\\bin\\javaw.exe"}, nullptr},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = test.arguments;
    world.path = "C:\\jdk";
    AddClasspathFile(world, "dervoeditorclasspath");
    for (const std::string& name : elsewhere) world.candidates[name] = FakeCandidate{};
    for (const std::string& name : test.present) world.candidates[name] = FakeCandidate{.startResult = 0x70};
    const int32_t status = RunLauncher(world.platform(), Packaged(world, "runtime\\bin"));
    Calls tested;
    for (const std::string& call : world.CallsStartingWith("test ")) tested.push_back(call.substr(5));
    EXPECT_EQ(tested, test.tested) << test.name;
    EXPECT_TRUE(world.CallsStartingWith("env ").empty()) << test.name;
    if (test.started == nullptr) {
      EXPECT_EQ(status, kNoProcess) << test.name;
      EXPECT_TRUE(world.CallsStartingWith("start ").empty()) << test.name;
      continue;
    }
    EXPECT_EQ(status, 0x70) << test.name;
    EXPECT_EQ(world.CallsStartingWith("start "), Calls{std::string("start ") + test.started}) << test.name;
    // The command line and the report are those of any start: the bare name first.
    ASSERT_EQ(world.commandLines.size(), 1u) << test.name;
    EXPECT_EQ(world.commandLines[0].substr(0, world.commandLines[0].find(' ')),
              test.arguments.size() > 2 ? "java" : "javaw")
        << test.name;
    EXPECT_TRUE(world.messages.empty()) << test.name;
  }
}

TEST(PackagedRun, LooksForJavaInTheArgumentsAsTheyWereGiven) {
  // The document is made absolute, but it is the argument as given that names "java".
  FakeWorld world;
  world.arguments = {L"dervo", L"java"};
  AddClasspathFile(world, "dervoeditorclasspath");
  world.candidates[".\\java.exe"] = FakeCandidate{.startResult = 0x71};
  world.candidates[".\\javaw.exe"] = FakeCandidate{};
  EXPECT_EQ(RunLauncher(world.platform(), Packaged(world)), 0x71);
  EXPECT_EQ(world.written.at("dervo.out"), "113\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"C:\\docs\\java\"\r\njava\r\n");
}

TEST(PackagedRun, NarrowsArgumentsInTheCodePageAndStartsNothingItCannotHold) {
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    bool doubleByte;
    int32_t status;
    std::string report;
  } cases[] = {
      {"the code page's own letters",
       {L"dervo", L"D:\\caf\u00E9"},
       false,
       0x72,
       "114\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\caf\xE9\"\r\njavaw\r\n"},
      {"a character the code page cannot hold",
       {L"dervo", L"D:\\\u0141\u00F3d\u017A.txt"},
       false,
       kNoProcess,
       "-1\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\?\xF3"
       "d?.txt\"\r\njavaw\r\n"},
      // 0x95 0x5C is one character in code page 932: its second byte is no backslash to double.
      {"a double-byte character ending in 0x5C",
       {L"dervo", L"D:\\\u8868"},
       true,
       0x72,
       "114\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\\x95\x5C\"\r\njavaw\r\n"},
      {"a classpath file it cannot name",
       {L"dervo", L"-cp", L"\u0416.cp"},
       false,
       kNoProcess,
       "Error opening =?.cp\r\n"},
      {"-cp is compared in the code page",
       {L"dervo", L"-cp", L"caf\u00E9.cp"},
       false,
       0x72,
       "114\r\ncaf\xE9.cp\r\nx1\r\nx2\r\n\r\njavaw\r\n"},
      {"java is compared in the code page",
       {L"dervo", L"d", L"x", L"java"},
       false,
       0x73,
       "115\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\d\"\r\njava\r\n"},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = test.arguments;
    world.startDirectory = L"D:";
    world.doubleByteCodePage = test.doubleByte;
    world.codePageCharacters = {{L'\u00E9', "\xE9"}, {L'\u00F3', "\xF3"}, {L'\u8868', "\x95\x5C"}};
    AddClasspathFile(world, "dervoeditorclasspath");
    AddClasspathFile(world, "caf\xE9.cp", "cp x1 x2");
    world.candidates[".\\javaw.exe"] = FakeCandidate{.startResult = 0x72};
    world.candidates[".\\java.exe"] = FakeCandidate{.startResult = 0x73};
    EXPECT_EQ(RunLauncher(world.platform(), Packaged(world)), test.status) << test.name;
    EXPECT_EQ(world.written.at("dervo.out"), test.report) << test.name;
  }
}

TEST(PackagedRun, SaysWhyNothingStartedAfterTheReport) {
  const std::string tooLong(kTokenCapacity, 't');
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    std::string classpathFile;  // in the install folder, holding "cp o1 o2" unless empty
    std::string tokens;
    const char* runtimeDirectory;
    bool vmPresent;
    bool startFails;
    std::string message;
  } cases[] = {
      {"no classpath file",
       {L"dervo"},
       "",
       "",
       "runtime\\bin",
       true,
       false,
       "The editor cannot start: its classpath file (dervoeditorclasspath or classpath) is missing in the folder "
       "\"C:\\Program Files\\Dervo\".\n\nReinstall the editor, or put the file back."},
      {"a named classpath file",
       {L"dervo", L"-cp", L"my.cp"},
       "",
       "",
       "runtime\\bin",
       true,
       false,
       "The editor cannot start: its classpath file \"my.cp\" cannot be opened in the folder \"C:\\Program "
       "Files\\Dervo\".\n\nGive the name of a file that exists."},
      {"an empty classpath file name",
       {L"dervo", L"-cp"},
       "",
       "",
       "runtime\\bin",
       true,
       false,
       "The editor cannot start: the command line names a classpath file with an empty name.\n\nName the file "
       "after -cp, or leave it out."},
      {"a classpath file name too long",
       {L"dervo", L"-cp", std::wstring(kClasspathFileCapacity, L'f')},
       "",
       "",
       "runtime\\bin",
       true,
       false,
       "The editor cannot start: the classpath file name given on the command line is longer than 999 bytes.\n\n"
       "Give the classpath file a shorter name or path."},
      {"a token too long",
       {L"dervo"},
       "dervoeditorclasspath",
       "cp " + tooLong,
       "runtime\\bin",
       true,
       false,
       "The editor cannot start: the first VM option in the classpath file \"dervoeditorclasspath\" is longer than "
       "8191 bytes.\n\nShorten it in that file."},
      // Its 1998 characters can be made absolute, but not quoted within the 1999 bytes of the field.
      {"a document too long",
       {L"dervo", L"C:\\" + std::wstring(kDocumentArgCapacity - 5, L'd')},
       "dervoeditorclasspath",
       "",
       "runtime\\bin",
       true,
       false,
       "The editor cannot start: the document's name is too long: at most 1999 bytes reach the editor, quotes "
       "included.\n\nMove the document to a folder with a shorter path, or shorten its name."},
      {"a character the code page cannot hold",
       {L"dervo", L"C:\\\u041E.txt"},
       "dervoeditorclasspath",
       "",
       "runtime\\bin",
       true,
       false,
       "The editor cannot start: the document's name holds the character U+041E, which this computer's code page "
       "(1252) cannot hold.\n\nRename the document or its folder without that character, or set Windows to a code "
       "page that holds it."},
      {"no runtime",
       {L"dervo"},
       "dervoeditorclasspath",
       "",
       "runtime\\bin",
       false,
       false,
       "The editor cannot start: its Java runtime is missing: there is no javaw.exe (nor javaw.com) in the folder "
       "\"runtime\\bin\" of \"C:\\Program Files\\Dervo\".\n\nReinstall the editor."},
      {"no Java on PATH",
       {L"dervo", L"d", L"x", L"java"},
       "dervoeditorclasspath",
       "",
       "",
       false,
       false,
       "The editor cannot start: no Java was found: there is no java.exe (nor .com, .bat or .cmd) in the folder "
       "\"C:\\Program Files\\Dervo\" or along PATH.\n\nInstall Java, or add its folder to PATH."},
      {"a VM launcher that does not start",
       {L"dervo"},
       "dervoeditorclasspath",
       "",
       "runtime\\bin",
       true,
       true,
       "The editor cannot start: \"runtime\\bin\\javaw.exe\" was found in the folder \"C:\\Program Files\\Dervo\" but "
       "could not be started (error 193): The file is no program.\n\nReinstall the editor's Java runtime."},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = test.arguments;
    world.path = "C:\\jdk";
    if (!test.classpathFile.empty())
      AddClasspathFile(world, test.classpathFile, test.tokens.empty() ? "cp o1 o2" : test.tokens);
    const std::string vm = std::string(test.runtimeDirectory[0] != '\0' ? "runtime\\bin\\" : ".\\") + "javaw.exe";
    if (test.vmPresent)
      world.candidates[vm] = FakeCandidate{.starts = test.startFails ? Outcome::kFailed : Outcome::kSucceeded};
    EXPECT_EQ(RunLauncher(world.platform(), Packaged(world, test.runtimeDirectory)), kNoProcess) << test.name;
    ASSERT_EQ(world.messages.size(), 1u) << test.name;
    EXPECT_EQ(world.messages[0].title, "Dervo") << test.name;
    EXPECT_EQ(world.messages[0].text, test.message) << test.name;
    // The report is whole before the message is shown, and nothing is left open while it is.
    const auto shown = std::find(world.calls.begin(), world.calls.end(), "show");
    EXPECT_NE(std::find(world.calls.begin(), shown, "close dervo.out"), shown) << test.name;
    EXPECT_EQ(world.openFiles, 0) << test.name;
  }
}

TEST(PackagedRun, SaysWhyWhenItsOwnFolderFails) {
  const struct {
    const char* name;
    bool enterable;
    std::wstring startDirectory;
    std::wstring document;
    std::string message;
  } cases[] = {
      {"folder cannot be entered", false, L"C:\\docs", L"doc.txt",
       "The editor cannot start: the launcher cannot work in its install folder.\n\nReinstall the editor."},
      {"document cannot be made absolute", true, L"C:\\" + std::wstring(kDocumentArgCapacity, L'x'), L"doc.txt",
       "The editor cannot start: the document \"doc.txt\" cannot be made into a full path: its name is not valid, "
       "or the path is longer than 1999 characters.\n\nOpen the document from a folder with a shorter path."},
      // A long name is shown by its start, up to a separator: a box is as wide as its longest line.
      {"a long document is shown by its start", true, L"C:\\" + std::wstring(kDocumentArgCapacity, L'x'),
       L"folder\\" + std::wstring(150, L'n') + L"\\doc.txt",
       "The editor cannot start: the document \"folder\\...\" cannot be made into a full path: its name is not "
       "valid, or the path is longer than 1999 characters.\n\nOpen the document from a folder with a shorter path."},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = {L"dervo", test.document};
    world.executableDirectoryEnterable = test.enterable;
    world.startDirectory = test.startDirectory;
    EXPECT_EQ(RunLauncher(world.platform(), Packaged(world)), kNoProcess) << test.name;
    ASSERT_EQ(world.messages.size(), 1u) << test.name;
    EXPECT_EQ(world.messages[0].text, test.message) << test.name;
    // The message may quote an argument: the vector is released only after it.
    EXPECT_EQ(world.calls.back(), "release") << test.name;
  }
}

TEST(PackagedRun, AStartedVmAndTheExactBuildShowNothing) {
  for (const bool packaged : {true, false}) {
    FakeWorld world;
    AddClasspathFile(world, "dervoeditorclasspath");
    world.candidates[".\\javaw.exe"] = FakeCandidate{};
    EXPECT_EQ(RunLauncher(world.platform(), packaged ? Packaged(world) : kExact), 0x1234);
    EXPECT_TRUE(world.messages.empty()) << packaged;

    FakeWorld failing;
    EXPECT_EQ(RunLauncher(failing.platform(), packaged ? Packaged(failing) : kExact), kNoProcess);
    EXPECT_EQ(failing.messages.size(), packaged ? 1u : 0u) << packaged;
  }
}

}  // namespace
