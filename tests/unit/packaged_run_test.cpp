// The packaged build's run: its own folder, the bundled runtime, narrowing in the code page, short names,
// its report in the user's folder and the message that says why nothing was started.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"
#include "launcher/launcher.h"
#include "launcher/options_files/options_files.h"
#include "tests/unit/fake_platform.h"
#include "tests/unit/run_options.h"

namespace {

using Calls = std::vector<std::string>;

void AddClasspathFile(FakeWorld& world, const std::string& name, const std::string& content = "cp o1 o2") {
  world.entries[name] = FakeEntry{FakeEntry::kFile, content, {}};
}

// The paragraph every message that follows a report ends with.
std::string ReportParagraph(const FakeWorld& world) {
  return "\n\nThe launch report is in \"" + world.ReportPath() + "\".";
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
    // The report goes into the user's folder for the product, never into the install folder.
    EXPECT_EQ(world.written.at(world.ReportPath()), "96\r\nclasspath\r\no1\r\no2\r\n" + test.line5 + "\r\njavaw\r\n")
        << test.name;
    EXPECT_EQ(world.written.count("dervo.out"), 0u) << test.name;
    EXPECT_EQ(world.written.count(world.ReportTemporaryPath()), 0u) << test.name;
    // The document is resolved first, then the folder entered, before anything else is looked at.
    Calls expectedStart = {"obtain"};
    expectedStart.insert(expectedStart.end(), test.resolved.begin(), test.resolved.end());
    expectedStart.insert(expectedStart.end(), {"enter executable directory", "exists dervoeditorclasspath"});
    EXPECT_EQ(Calls(world.calls.begin(), world.calls.begin() + static_cast<ptrdiff_t>(expectedStart.size())),
              expectedStart)
        << test.name;
    EXPECT_EQ(world.liveVectors, 0) << test.name;
    EXPECT_EQ(world.openFiles, 0) << test.name;
  }
}

TEST(PackagedRun, WritesItsReportWholeOrNotAtAll) {
  // The report is written into a file of its own and put in place in one step once it is whole; one that
  // could not be written whole leaves the last report as it was.
  const std::string old = "1\r\nold\r\nsix\r\nline\r\nreport\r\njavaw\r\n";
  const struct {
    const char* name;
    std::optional<size_t> failWriteAfter;
    std::string report;  // in place afterwards
    Calls calls;         // of the report
    bool failCreate;
    bool failPublish;
  } cases[] = {
      {"whole",
       {},
       "-1\r\nclasspath\r\no1\r\no2\r\n\r\njavaw\r\n",
       {"create report Dervo", "publish report"},
       false,
       false},
      {"cannot be created", {}, old, {"create report Dervo"}, true, false},
      {"a write fails", 10, old, {"create report Dervo", "discard report"}, false, false},
      {"cannot be put in place", {}, old, {"create report Dervo", "discard report"}, false, true},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    AddClasspathFile(world, "classpath");
    world.written[world.ReportPath()] = old;
    world.failReportCreate = test.failCreate;
    world.failWriteAfter = test.failWriteAfter;
    world.failReportPublish = test.failPublish;
    EXPECT_EQ(RunLauncher(world.platform(), Packaged(world)), kNoProcess) << test.name;
    EXPECT_EQ(world.written.at(world.ReportPath()), test.report) << test.name;
    EXPECT_EQ(world.written.count(world.ReportTemporaryPath()), 0u) << test.name;
    Calls reportCalls;
    for (const std::string& call : world.calls) {
      if (call.find(" report") != std::string::npos) reportCalls.push_back(call);
    }
    EXPECT_EQ(reportCalls, test.calls) << test.name;
    // The message says where the report is only when there is a new one.
    ASSERT_EQ(world.messages.size(), 1u) << test.name;
    const bool mentionsReport = world.messages[0].text.find("The launch report is in") != std::string::npos;
    EXPECT_EQ(mentionsReport, test.calls.back() == "publish report") << test.name;
    EXPECT_EQ(world.openFiles, 0) << test.name;
  }
}

TEST(PackagedRun, NamesItsReportWholeHoweverLongItsPath) {
  // Names in a message are shown by their first folders when long; the report's path never is, or the
  // user could not find it (a redirected profile on a share can be long).
  FakeWorld world;
  world.userFolder = "\\\\server\\profiles\\" + std::string(150, 'u') + "\\AppData\\Local";
  EXPECT_EQ(RunLauncher(world.platform(), Packaged(world)), kNoProcess);
  ASSERT_EQ(world.messages.size(), 1u);
  const std::string& text = world.messages[0].text;
  EXPECT_EQ(text.substr(text.size() - ReportParagraph(world).size()), ReportParagraph(world));
}

TEST(PackagedRun, StartsAndWritesNothingWhenItsOwnFolderCannotBeEntered) {
  const struct {
    const char* name;
    bool enterable;
    std::wstring document;
    std::wstring startDirectory;
  } cases[] = {
      {"folder cannot be entered", false, L"doc.txt", L"C:\\docs"},
      {"document too long made absolute", true, L"doc.txt", L"C:\\" + std::wstring(kDocumentArgCapacity, L'x')},
      {"document with a name no file has", true, L"a|b.txt", L"C:\\docs"},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = {L"dervo", test.document};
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
    const int32_t status = RunLauncher(world.platform(), Packaged(world, {.runtimeDirectory = "runtime\\bin"}));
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
  EXPECT_EQ(world.written.at(world.ReportPath()),
            "113\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"C:\\docs\\java\"\r\njava\r\n");
}

TEST(PackagedRun, NarrowsArgumentsInTheCodePageOrHandsOverTheirShortNames) {
  // 1994 ASCII characters after D:\ and one of two bytes: narrowed they fit the working copy, but with the
  // opening quote the last character reaches past the field.
  const std::wstring cutInACharacter = L"D:\\" + std::wstring(1994, L'a') + L"\u8868";
  // The same, with a character of three bytes (U+4E00 in code page 65001): the working copy ends before it,
  // and with both quotes the 1997 bytes it holds would fit the field, as if the document were whole.
  const std::wstring cutBeforeACharacter = L"D:\\" + std::wstring(1994, L'a') + L"\u4E00";
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    bool doubleByte;
    int32_t status;
    std::string report;
    std::vector<std::wstring> shortNamesAsked;
  } cases[] = {
      {"the code page's own letters",
       {L"dervo", L"D:\\caf\u00E9"},
       false,
       0x72,
       "114\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\caf\xE9\"\r\njavaw\r\n",
       {}},
      {"a character the code page cannot hold, and no short name",
       {L"dervo", L"D:\\\u0141\u00F3d\u017A.txt"},
       false,
       kNoProcess,
       "-1\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\?\xF3"
       "d?.txt\"\r\njavaw\r\n",
       {L"D:\\\u0141\u00F3d\u017A.txt"}},
      {"a short name the code page holds",
       {L"dervo", L"D:\\\u0414\u043E\u043A\\\u041E\u0442\u0447\u0451\u0442.txt"},
       false,
       0x72,
       "114\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\____~KK3\\____~OLP.TXT\"\r\njavaw\r\n",
       {L"D:\\\u0414\u043E\u043A\\\u041E\u0442\u0447\u0451\u0442.txt"}},
      {"a short name the code page cannot hold either",
       {L"dervo", L"D:\\\u0416\u0416\u0416.txt"},
       false,
       kNoProcess,
       "-1\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\???.txt\"\r\njavaw\r\n",
       {L"D:\\\u0416\u0416\u0416.txt"}},
      // 0x95 0x5C is one character in code page 932: its second byte is no backslash to double.
      {"a double-byte character ending in 0x5C",
       {L"dervo", L"D:\\\u8868"},
       true,
       0x72,
       "114\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\\x95\x5C\"\r\njavaw\r\n",
       {}},
      // The field ends before the character, not within it.
      {"a document cut within a double-byte character",
       {L"dervo", cutInACharacter},
       true,
       kNoProcess,
       "-1\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\" + std::string(1994, 'a') + "\r\njavaw\r\n",
       {}},
      {"a document cut before a character of three bytes",
       {L"dervo", cutBeforeACharacter},
       false,
       kNoProcess,
       "-1\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\" + std::string(1994, 'a') + "\r\njavaw\r\n",
       {}},
      // Its short name, in code page 65001, fills the working copy up to a character of three bytes: cut,
      // though with both quotes the bytes it holds would fit the field.
      {"a short name cut before a character of three bytes",
       {L"dervo", L"D:\\\u0416.txt"},
       false,
       kNoProcess,
       "-1\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\" + std::string(1994, 'a') + "\r\njavaw\r\n",
       {L"D:\\\u0416.txt"}},
      {"a classpath file it cannot name",
       {L"dervo", L"-cp", L"\u0416.cp"},
       false,
       kNoProcess,
       "Error opening =?.cp\r\n",
       {L"\u0416.cp"}},
      {"a classpath file by its short name",
       {L"dervo", L"-cp", L"\u041A\u043E\u043D\u0444\u0438\u0433.cp"},
       false,
       0x72,
       "114\r\nKONFIG~1.CP\r\nk1\r\nk2\r\n\r\njavaw\r\n",
       {L"\u041A\u043E\u043D\u0444\u0438\u0433.cp"}},
      {"-cp is compared in the code page",
       {L"dervo", L"-cp", L"caf\u00E9.cp"},
       false,
       0x72,
       "114\r\ncaf\xE9.cp\r\nx1\r\nx2\r\n\r\njavaw\r\n",
       {}},
      {"java is compared in the code page",
       {L"dervo", L"d", L"x", L"java"},
       false,
       0x73,
       "115\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"D:\\d\"\r\njava\r\n",
       {}},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = test.arguments;
    world.startDirectory = L"D:";
    world.doubleByteCodePage = test.doubleByte;
    world.codePageCharacters = {
        {L'\u00E9', "\xE9"}, {L'\u00F3', "\xF3"}, {L'\u8868', "\x95\x5C"}, {L'\u4E00', "\xE4\xB8\x80"}};
    world.shortNames = {{L"D:\\\u0414\u043E\u043A\\\u041E\u0442\u0447\u0451\u0442.txt", L"D:\\____~KK3\\____~OLP.TXT"},
                        {L"D:\\\u0416\u0416\u0416.txt", L"D:\\\u0416\u0416\u0416.txt"},
                        {L"\u041A\u043E\u043D\u0444\u0438\u0433.cp", L"KONFIG~1.CP"},
                        {L"D:\\\u0416.txt", cutBeforeACharacter}};
    AddClasspathFile(world, "dervoeditorclasspath");
    AddClasspathFile(world, "caf\xE9.cp", "cp x1 x2");
    AddClasspathFile(world, "KONFIG~1.CP", "cp k1 k2");
    // What a name the code page cannot hold narrows to: never opened in its place.
    AddClasspathFile(world, "?.cp", "cp q1 q2");
    world.candidates[".\\javaw.exe"] = FakeCandidate{.startResult = 0x72};
    world.candidates[".\\java.exe"] = FakeCandidate{.startResult = 0x73};
    EXPECT_EQ(RunLauncher(world.platform(), Packaged(world)), test.status) << test.name;
    EXPECT_EQ(world.written.at(world.ReportPath()), test.report) << test.name;
    Calls asked;
    for (const std::wstring& name : test.shortNamesAsked) asked.push_back("short " + Utf8(name));
    EXPECT_EQ(world.CallsStartingWith("short "), asked) << test.name;
  }
}

TEST(PackagedRun, TheExactBuildNeverAsksForAShortName) {
  FakeWorld world;
  world.arguments = {L"dervo", L"D:\\\u041E.txt"};
  world.shortNames = {{L"D:\\\u041E.txt", L"D:\\__~1.TXT"}};
  AddClasspathFile(world, "classpath");
  world.candidates[".\\javaw.exe"] = FakeCandidate{};
  EXPECT_EQ(RunLauncher(world.platform(), kExact), 0x1234);
  EXPECT_TRUE(world.CallsStartingWith("short ").empty());
  // The exact narrowing: the first code unit above U+00FF ends the text, and the quote is left open.
  EXPECT_EQ(world.written.at("dervo.out"), "4660\r\nclasspath\r\no1\r\no2\r\n\"D:\\\r\njavaw\r\n");
}

TEST(PackagedRun, RefusesAClasspathFileSavedAsUtf16OrHoldingNul) {
  const struct {
    const char* name;
    std::string content;
    bool refused;
  } cases[] = {
      {"UTF-16 little-endian with its mark", std::string("\xFF\xFE", 2) + std::string("c\0p\0 \0o\0", 8), true},
      {"UTF-16 big-endian with its mark", std::string("\xFE\xFF", 2) + std::string("\0c\0p", 4), true},
      // Characters whose bytes are none of them 0x00: the mark alone tells.
      {"UTF-16 big-endian with its mark and no NUL byte", "\xFE\xFF\x4E\x01\x65\x87", true},
      {"UTF-16 little-endian with its mark and no NUL byte", "\xFF\xFE\x01\x4E\x87\x65", true},
      {"a mark alone", "\xFF\xFE", true},
      {"a NUL within the tokens", std::string("cp o\0x o2", 9), true},
      {"a NUL in the whitespace", std::string("cp \0 o1 o2", 10), true},
      // What is never read cannot matter.
      {"a NUL after the third token", std::string("cp o1 o2 \0", 10), false},
      {"UTF-8 letters", "c\xC3\xA9 o1 o2", false},
      {"ANSI letters", "c\xE9 o1 o2", false},
  };
  for (const auto& test : cases) {
    for (const bool packaged : {true, false}) {
      SCOPED_TRACE(std::string(test.name) + (packaged ? ", packaged build" : ", exact build"));
      FakeWorld world;
      AddClasspathFile(world, "dervoeditorclasspath", test.content);
      world.candidates[".\\javaw.exe"] = FakeCandidate{.startResult = 0x74};
      const int32_t status = RunLauncher(world.platform(), packaged ? Packaged(world) : kExact);
      // The exact build reads every file as it always did.
      const bool refused = packaged && test.refused;
      EXPECT_EQ(status, refused ? kNoProcess : 0x74);
      EXPECT_EQ(world.CallsStartingWith("start ").empty(), refused);
      if (refused) {
        ASSERT_EQ(world.messages.size(), 1u);
        EXPECT_EQ(world.messages[0].text,
                  "The editor cannot start: the classpath file \"dervoeditorclasspath\" in the folder \"C:\\Program "
                  "Files\\Dervo\" is saved as Unicode (UTF-16) or holds a NUL byte, and the editor reads only ANSI or "
                  "UTF-8 text.\n\nSave the file as ANSI or UTF-8 text. If it came with the editor, reinstall the "
                  "editor, or tell its supplier." +
                      ReportParagraph(world));
      }
    }
  }
}

TEST(PackagedRun, SaysWhyNothingStartedAfterTheReport) {
  const std::string tooLong(kTokenCapacity, 't');
  enum Entry { kNone, kFile, kFolder };
  const struct {
    const char* name;
    const char* runtimeDirectory;
    std::vector<std::wstring> arguments;
    std::string classpathFile;  // in the install folder
    std::string tokens;
    std::string message;  // before the report's paragraph
    Entry entry;          // what the classpath file is
    bool vmPresent;
    bool startFails;
  } cases[] = {
      {"no classpath file",
       "runtime\\bin",
       {L"dervo"},
       "",
       "",
       "The editor cannot start: its classpath file (dervoeditorclasspath or classpath) is missing in the folder "
       "\"C:\\Program Files\\Dervo\".\n\nReinstall the editor.",
       kNone,
       true,
       false},
      // An entry of the preferred name exists, or it would not have been chosen: it cannot be read.
      {"the preferred classpath file cannot be read",
       "runtime\\bin",
       {L"dervo"},
       "dervoeditorclasspath",
       "",
       "The editor cannot start: its classpath file \"dervoeditorclasspath\" in the folder \"C:\\Program "
       "Files\\Dervo\" cannot be read.\n\nClose any program that uses this file, then start the editor again. If "
       "this happens again, reinstall the editor.",
       kFolder,
       true,
       false},
      {"the second default cannot be read",
       "runtime\\bin",
       {L"dervo"},
       "classpath",
       "",
       "The editor cannot start: its classpath file \"classpath\" in the folder \"C:\\Program Files\\Dervo\" cannot "
       "be read.\n\nClose any program that uses this file, then start the editor again. If this happens again, "
       "reinstall the editor.",
       kFolder,
       true,
       false},
      {"a named classpath file that does not exist",
       "runtime\\bin",
       {L"dervo", L"-cp", L"my.cp"},
       "",
       "",
       "The classpath file \"my.cp\" named on the command line does not exist in the folder \"C:\\Program "
       "Files\\Dervo\".\n\nName a classpath file that exists, or leave the name out.",
       kNone,
       true,
       false},
      {"a named classpath file that cannot be read",
       "runtime\\bin",
       {L"dervo", L"-cp", L"my.cp"},
       "my.cp",
       "",
       "The classpath file \"my.cp\" named on the command line cannot be read in the folder \"C:\\Program "
       "Files\\Dervo\".\n\nClose any program that uses this file, then try again, or name another file.",
       kFolder,
       true,
       false},
      {"an empty classpath file name",
       "runtime\\bin",
       {L"dervo", L"-cp"},
       "",
       "",
       "The command line names a classpath file with an empty name.\n\nName the file after -cp, or leave -cp out.",
       kNone,
       true,
       false},
      {"a classpath file name too long",
       "runtime\\bin",
       {L"dervo", L"-cp", std::wstring(kClasspathFileCapacity, L'f')},
       "",
       "",
       "The classpath file name given on the command line is longer than 999 bytes.\n\nGive the classpath file a "
       "shorter name or path.",
       kNone,
       true,
       false},
      {"a token too long",
       "runtime\\bin",
       {L"dervo"},
       "dervoeditorclasspath",
       "cp " + tooLong,
       "The editor cannot start: its classpath file \"dervoeditorclasspath\" holds a value that is too long.\n\n"
       "Reinstall the editor, or tell its supplier.\n\nFor its supplier: the first VM option in "
       "\"dervoeditorclasspath\" is longer than 8191 bytes.",
       kFile,
       true,
       false},
      // Its 1998 characters can be made absolute, but not quoted within the 1999 bytes of the field.
      {"a document too long",
       "runtime\\bin",
       {L"dervo", L"C:\\docs\\" + std::wstring(kDocumentArgCapacity - 10, L'd')},
       "dervoeditorclasspath",
       "",
       "The document \"C:\\docs\\...\" cannot be opened: its path is longer than 1997 characters.\n\nMove the "
       "document to a folder with a shorter path, or give it a shorter name.",
       kFile,
       true,
       false},
      {"a character the code page cannot hold",
       "runtime\\bin",
       {L"dervo", L"C:\\\u041E.txt"},
       "dervoeditorclasspath",
       "",
       "The name of the document, \"C:\\\u041E.txt\", holds the character \u041E (U+041E), which this computer's "
       "code page (1252) cannot hold, and the file has no short name that the code page can hold.\n\nRename the "
       "file or its folder without that character, then try again.",
       kFile,
       true,
       false},
      // A lone surrogate is no character of its own: shown as U+FFFD, named by its code unit.
      {"a lone surrogate the code page cannot hold",
       "runtime\\bin",
       {L"dervo", std::wstring(L"C:\\") + static_cast<wchar_t>(0xD800) + L".txt"},
       "dervoeditorclasspath",
       "",
       "The name of the document, \"C:\\\uFFFD.txt\", holds the character \uFFFD (U+D800), which this computer's "
       "code page (1252) cannot hold, and the file has no short name that the code page can hold.\n\nRename the "
       "file or its folder without that character, then try again.",
       kFile,
       true,
       false},
      {"no runtime",
       "runtime\\bin",
       {L"dervo"},
       "dervoeditorclasspath",
       "",
       "The editor cannot start: its Java runtime is missing.\n\nReinstall the editor, or tell its supplier.\n\nFor "
       "its supplier: there is no javaw.exe (nor javaw.com) in the folder \"runtime\\bin\" of \"C:\\Program "
       "Files\\Dervo\".",
       kFile,
       false,
       false},
      {"no Java on PATH",
       "",
       {L"dervo", L"d", L"x", L"java"},
       "dervoeditorclasspath",
       "",
       "The editor cannot start: no Java was found. There is no java.exe (nor .com, .bat or .cmd) in the folder "
       "\"C:\\Program Files\\Dervo\" or along PATH.\n\nInstall Java, or add its folder to PATH.",
       kFile,
       false,
       false},
      // The system's text names the program where it has a place for a name.
      {"a VM launcher that does not start",
       "runtime\\bin",
       {L"dervo"},
       "dervoeditorclasspath",
       "",
       "The editor cannot start: Java was found as \"runtime\\bin\\javaw.exe\", but it could not be started.\n\n"
       "Reinstall the editor, or tell its supplier.\n\nFor its supplier: error 193: runtime\\bin\\javaw.exe is not a "
       "valid application.",
       kFile,
       true,
       true},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = test.arguments;
    world.path = "C:\\jdk";
    world.startFailureText = "%1 is not a valid application.";
    if (test.entry == kFile)
      AddClasspathFile(world, test.classpathFile, test.tokens.empty() ? "cp o1 o2" : test.tokens);
    if (test.entry == kFolder) world.entries[test.classpathFile] = FakeEntry{FakeEntry::kDirectory, "", {}};
    const std::string vm = std::string(test.runtimeDirectory[0] != '\0' ? "runtime\\bin\\" : ".\\") + "javaw.exe";
    if (test.vmPresent)
      world.candidates[vm] = FakeCandidate{.starts = test.startFails ? Outcome::kFailed : Outcome::kSucceeded};
    EXPECT_EQ(RunLauncher(world.platform(), Packaged(world, {.runtimeDirectory = test.runtimeDirectory})), kNoProcess)
        << test.name;
    ASSERT_EQ(world.messages.size(), 1u) << test.name;
    EXPECT_EQ(world.messages[0].title, "Dervo") << test.name;
    EXPECT_EQ(world.messages[0].text, test.message + ReportParagraph(world)) << test.name;
    // The report is in place before the message is shown, and nothing is left open while it is.
    const auto shown = std::find(world.calls.begin(), world.calls.end(), "show");
    EXPECT_NE(std::find(world.calls.begin(), shown, "publish report"), shown) << test.name;
    EXPECT_EQ(world.openFiles, 0) << test.name;
  }
}

TEST(PackagedRun, StartsNoRuntimeFromAnInstallFolderTheCodePageCannotHold) {
  // The runtime finds its own files through its path in the code page: from such a folder it cannot
  // start, and a VM launcher from PATH would.
  const struct {
    const char* name;
    std::wstring folder;
    const char* runtimeDirectory;
    int32_t status;
    const char* shown;  // the folder in the message
  } cases[] = {
      {"a runtime in a folder the code page cannot hold", L"C:\\Program Files\\\u00C9dition \u03A9", "runtime\\bin",
       kNoProcess, "C:\\Program Files\\\u00C9dition \u03A9"},
      {"a runtime in a folder of the code page's letters", L"C:\\Program Files\\\u00C9dition", "runtime\\bin", 0x75,
       ""},
      {"Java from PATH in a folder the code page cannot hold", L"C:\\Program Files\\\u00C9dition \u03A9", "", 0x75, ""},
      // The folder is checked as far as 1023 units, the room it is read into; a longer one is not checked
      // at all, by rule (no runtime starts from a path that long, and its start says so), never refused
      // for being unknown.
      {"the longest folder that is checked", L"C:\\" + std::wstring(1019, L'x') + L"\u03A9", "runtime\\bin", kNoProcess,
       "C:\\..."},
      {"a folder longer than is checked", L"C:\\" + std::wstring(1020, L'x') + L"\u03A9", "runtime\\bin", 0x75, ""},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.currentDirectory = test.folder;
    world.codePageCharacters = {{L'\u00C9', "\xC9"}};
    AddClasspathFile(world, "dervoeditorclasspath");
    world.candidates["runtime\\bin\\javaw.exe"] = FakeCandidate{.startResult = 0x75};
    world.candidates[".\\javaw.exe"] = FakeCandidate{.startResult = 0x75};
    EXPECT_EQ(RunLauncher(world.platform(), Packaged(world, {.runtimeDirectory = test.runtimeDirectory})), test.status)
        << test.name;
    if (test.status != kNoProcess) {
      EXPECT_TRUE(world.messages.empty()) << test.name;
      continue;
    }
    EXPECT_TRUE(world.CallsStartingWith("start ").empty()) << test.name;
    EXPECT_EQ(world.written.at(world.ReportPath()), "-1\r\ndervoeditorclasspath\r\no1\r\no2\r\n\r\njavaw\r\n")
        << test.name;
    ASSERT_EQ(world.messages.size(), 1u) << test.name;
    // The folder as it is, never a look-alike: É and Ω themselves; a long one by its start.
    EXPECT_EQ(world.messages[0].text,
              "The editor cannot start from the folder \"" + std::string(test.shown) +
                  "\": its name holds the character \u03A9 (U+03A9), which this computer's code page (1252) cannot "
                  "hold, and the editor's Java "
                  "runtime cannot start from such a folder.\n\nInstall the editor in a folder whose name holds only "
                  "characters of that code page; plain ASCII letters and digits are safest." +
                  ReportParagraph(world))
        << test.name;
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
       "The editor cannot start: the launcher cannot work in the folder it is installed in.\n\nReinstall the "
       "editor."},
      {"a name that no file has", true, L"C:\\docs", L"a|b.txt",
       "The document \"a|b.txt\" cannot be opened: its name is not a valid file name.\n\nCheck the document's "
       "name, then open it again."},
      // The same text as for a document cut to its field: one limit, whichever step finds it.
      {"too long made absolute", true, L"C:\\" + std::wstring(kDocumentArgCapacity, L'x'), L"doc.txt",
       "The document \"doc.txt\" cannot be opened: its path is longer than 1997 characters.\n\nMove the document to "
       "a folder with a shorter path, or give it a shorter name."},
      // A long name is shown by its start, up to a separator: a box is as wide as its longest line.
      {"a long document is shown by its start", true, L"C:\\" + std::wstring(kDocumentArgCapacity, L'x'),
       L"folder\\" + std::wstring(150, L'n') + L"\\doc.txt",
       "The document \"folder\\...\" cannot be opened: its path is longer than 1997 characters.\n\nMove the document "
       "to a folder with a shorter path, or give it a shorter name."},
      // A forward slash separates folders on Windows too.
      {"a long document with forward slashes is shown by its start", true,
       L"C:\\" + std::wstring(kDocumentArgCapacity, L'x'), L"folder/" + std::wstring(150, L'n') + L"/doc.txt",
       "The document \"folder/...\" cannot be opened: its path is longer than 1997 characters.\n\nMove the document "
       "to a folder with a shorter path, or give it a shorter name."},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = {L"dervo", test.document};
    world.executableDirectoryEnterable = test.enterable;
    world.startDirectory = test.startDirectory;
    EXPECT_EQ(RunLauncher(world.platform(), Packaged(world)), kNoProcess) << test.name;
    ASSERT_EQ(world.messages.size(), 1u) << test.name;
    // No report was written, so the message names none.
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
