// The VM command line and the search for the VM launcher, over a scripted platform. The cases of the
// search that real systems run too are rows of tests/search/program_search_cases.h.
#include "launcher/vm_start/vm_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/bounded_text.h"
#include "launcher/vm_start/program_search.h"
#include "tests/search/program_search_cases.h"
#include "tests/search/program_search_check.h"
#include "tests/unit/fake_platform.h"
#include "tests/unit/set_field.h"

namespace {

using Calls = std::vector<std::string>;

LaunchSettings Settings(const char* launcher, const char* document) {
  LaunchSettings settings = {};
  SetField(settings.vmLauncher, launcher);
  SetField(settings.classPath, "lib\\a.jar;lib\\b.jar");
  SetField(settings.vmOption1, "-Xms64m");
  SetField(settings.vmOption2, "-Xmx512m");
  SetField(settings.documentArg, document);
  return settings;
}

std::string Join(const LaunchSettings& settings) {
  const VmArguments vm = BuildVmArguments(settings);
  static char line[kCommandLineCapacity];
  EXPECT_TRUE(JoinCommandLine(vm.arguments, vm.count, line, sizeof line));
  return line;
}

TEST(JoinCommandLine, JoinsTheVmArgumentsWithSingleSpaces) {
  EXPECT_EQ(Join(Settings("javaw", "\"C:\\docs\\a b.txt\"")),
            "javaw -cp lib\\a.jar;lib\\b.jar -Djava.library.path=.\\lib\\Win32 -Xms64m -Xmx512m "
            "com.morvel.editor.Editor \"C:\\docs\\a b.txt\"");
  // An empty document leaves the space before it; empty options leave their spaces too.
  LaunchSettings empty = Settings("java", "");
  SetField(empty.vmOption1, "");
  EXPECT_EQ(Join(empty),
            "java -cp lib\\a.jar;lib\\b.jar -Djava.library.path=.\\lib\\Win32  -Xmx512m com.morvel.editor.Editor ");
}

TEST(BuildVmArguments, HandsOverTheExactBuildsEightArgumentsWhenThePackagedOnesAreEmpty) {
  const LaunchSettings settings = Settings("javaw", "");
  const VmArguments vm = BuildVmArguments(settings);
  EXPECT_EQ(vm.count, kVmArgumentCount);
  EXPECT_STREQ(vm.program, "javaw");
  EXPECT_STREQ(vm.arguments[kVmArgumentCount - 1], "");
}

// The options files after the classpath file's options, so that theirs win; the added options after
// them and before the main class, after which the VM takes no option.
TEST(BuildVmArguments, PutsThePackagedBuildsArgumentsAfterTheOptionsAndBeforeTheMainClass) {
  LaunchSettings settings = Settings("javaw", "\"a.txt\"");
  SetField(settings.packagerOptionsFile, "@C:\\ed\\dervo.jvmargs");
  SetField(settings.userOptionsFile, "@C:\\u\\dervo.jvmargs");
  ASSERT_TRUE(AddVmOption(settings, "-XX:SharedArchiveFile=a.jsa"));
  ASSERT_TRUE(AddVmOption(settings, "-Dx=1"));
  ASSERT_TRUE(AddVmOption(settings, "-Dy=2"));
  EXPECT_FALSE(AddVmOption(settings, "-Dz=3")) << "three added options at most";
  EXPECT_EQ(Join(settings),
            "javaw -cp lib\\a.jar;lib\\b.jar -Djava.library.path=.\\lib\\Win32 -Xms64m -Xmx512m "
            "@C:\\ed\\dervo.jvmargs @C:\\u\\dervo.jvmargs -XX:SharedArchiveFile=a.jsa -Dx=1 -Dy=2 "
            "com.morvel.editor.Editor \"a.txt\"");
  // Only the user's file, and one added option: nothing empty is handed over in their place.
  LaunchSettings some = Settings("javaw", "");
  SetField(some.userOptionsFile, "@u.jvmargs");
  ASSERT_TRUE(AddVmOption(some, "-Dx=1"));
  EXPECT_EQ(Join(some),
            "javaw -cp lib\\a.jar;lib\\b.jar -Djava.library.path=.\\lib\\Win32 -Xms64m -Xmx512m @u.jvmargs -Dx=1 "
            "com.morvel.editor.Editor ");
}

TEST(AddVmOption, LeavesOutAnOptionThatDoesNotFitAndKeepsTheSlotForTheNext) {
  LaunchSettings settings = Settings("javaw", "");
  EXPECT_FALSE(AddVmOption(settings, std::string(kAddedVmOptionCapacity, 'x').c_str()));
  EXPECT_STREQ(settings.addedVmOption1.text, "");
  EXPECT_FALSE(settings.addedVmOption1.cut) << "an option left out stops no start";
  EXPECT_TRUE(AddVmOption(settings, std::string(kAddedVmOptionCapacity - 1, 'y').c_str()));
  EXPECT_EQ(BuildVmArguments(settings).count, kVmArgumentCount + 1);
}

// A stage whose options work only together asks first how many are still free.
TEST(EmptyAddedVmOptions, CountsTheAddedOptionsThatAreStillEmpty) {
  LaunchSettings settings = Settings("javaw", "");
  EXPECT_EQ(EmptyAddedVmOptions(settings), 3);
  ASSERT_TRUE(AddVmOption(settings, "-Dx=1"));
  EXPECT_EQ(EmptyAddedVmOptions(settings), 2);
  EXPECT_FALSE(AddVmOption(settings, std::string(kAddedVmOptionCapacity, 'x').c_str()));
  EXPECT_EQ(EmptyAddedVmOptions(settings), 2) << "an option left out takes no place";
  ASSERT_TRUE(AddVmOption(settings, "-Dy=2"));
  ASSERT_TRUE(AddVmOption(settings, "-Dz=3"));
  EXPECT_EQ(EmptyAddedVmOptions(settings), 0);
}

TEST(JoinCommandLine, HoldsEveryFieldAtItsLongestAndRefusesWhatDoesNotFit) {
  LaunchSettings longest = {};
  const auto fill = [](auto& field, char letter) { SetField(field, std::string(sizeof field.text - 1, letter)); };
  fill(longest.vmLauncher, 'j');
  fill(longest.classPath, 'c');
  fill(longest.vmOption1, 'o');
  fill(longest.vmOption2, 'p');
  fill(longest.documentArg, 'd');
  fill(longest.packagerOptionsFile, 'f');
  fill(longest.userOptionsFile, 'u');
  fill(longest.addedVmOption1, '1');
  fill(longest.addedVmOption2, '2');
  fill(longest.addedVmOption3, '3');
  const VmArguments vm = BuildVmArguments(longest);
  ASSERT_EQ(vm.count, kMostVmArguments);
  std::vector<char> line(kCommandLineCapacity);
  ASSERT_TRUE(JoinCommandLine(vm.arguments, vm.count, line.data(), line.size()));
  EXPECT_EQ(std::string(line.data()).size(), kCommandLineCapacity - 1);
  EXPECT_FALSE(JoinCommandLine(vm.arguments, vm.count, line.data(), line.size() - 1));
  // Windows takes a command line of at most 32767 characters with its NUL.
  EXPECT_LE(kCommandLineCapacity, 32767U);
}

// Every directory NextPathEntry yields, until it says there are no more.
Calls SplitPath(const std::string& path) {
  Calls directories;
  const char* rest = path.c_str();
  char directory[kPathDirectoryMaxLength + 1];
  while (NextPathEntry(&rest, directory)) {
    directories.emplace_back(directory);
    if (directory[0] == '\0') break;
  }
  return directories;
}

TEST(NextPathEntry, SplitsPathIntoDirectories) {
  const std::string longest(kPathDirectoryMaxLength, 'x');
  const struct {
    std::string path;
    Calls directories;
  } cases[] = {
      {"C:\\a;D:\\b", {"C:\\a", "D:\\b"}},
      {";;C:\\a;;;D:\\b;;", {"C:\\a", "D:\\b"}},
      {"", {}},
      {";;;", {}},
      {"\"C:\\x;y\";D:\\b", {"C:\\x;y", "D:\\b"}},
      {"C:\\Pro\"gram Fi\"les;D", {"C:\\Program Files", "D"}},
      {"\"a\"b\"c\";d", {"abc", "d"}},
      {"\"C:\\open;D:\\b", {"C:\\open;D:\\b"}},
      {"\"\";D:\\b", {""}},
      {"\"\"\"\";D:\\b", {""}},
      {longest + ";b", {longest, "b"}},
      {"\"" + longest + "\";b", {longest, "b"}},
      {"a;" + longest + "x;b", {"a"}},
  };
  for (const auto& test : cases) EXPECT_EQ(SplitPath(test.path), test.directories) << test.path;
}

// Candidate paths the attempt tested, in order, with the fake's ".\" prefix and '\' separator.
Calls Tested(const FakeWorld& world) {
  Calls tested;
  for (const std::string& call : world.CallsStartingWith("test ")) tested.push_back(call.substr(5));
  return tested;
}

TEST(TryStartCandidate, TestsTheNamesACandidateStandsFor) {
  const struct {
    const char* candidate;
    bool doubleByte;
    Calls tested;
  } cases[] = {
      {"javaw", false, {".\\javaw.com", ".\\javaw.exe", ".\\javaw.bat", ".\\javaw.cmd"}},
      {"C:\\jdk\\bin\\javaw",
       false,
       {"C:\\jdk\\bin\\javaw.com", "C:\\jdk\\bin\\javaw.exe", "C:\\jdk\\bin\\javaw.bat", "C:\\jdk\\bin\\javaw.cmd"}},
      {"C:javaw", false, {"C:javaw.com", "C:javaw.exe", "C:javaw.bat", "C:javaw.cmd"}},
      {"bin\\javaw.exe", false, {"bin\\javaw.exe"}},
      {"C:java.x", false, {"C:java.x"}},
      {"java.x", false, {".\\java.x"}},
      {"C:\\my.dir\\javaw",
       false,
       {"C:\\my.dir\\javaw.com", "C:\\my.dir\\javaw.exe", "C:\\my.dir\\javaw.bat", "C:\\my.dir\\javaw.cmd"}},
      {"a/b\\c/javaw", false, {"a/b\\c/javaw.com", "a/b\\c/javaw.exe", "a/b\\c/javaw.bat", "a/b\\c/javaw.cmd"}},
      // 0x95 0x5C is one double-byte character: its second byte is no separator.
      {"\x95\x5Cjavaw",
       true,
       {".\\\x95\x5Cjavaw.com", ".\\\x95\x5Cjavaw.exe", ".\\\x95\x5Cjavaw.bat", ".\\\x95\x5Cjavaw.cmd"}},
      {"\x95\x5Cjavaw", false, {"\x95\\javaw.com", "\x95\\javaw.exe", "\x95\\javaw.bat", "\x95\\javaw.cmd"}},
      {"d.x\\\x95\x5Cjavaw",
       true,
       {"d.x\\\x95\x5Cjavaw.com", "d.x\\\x95\x5Cjavaw.exe", "d.x\\\x95\x5Cjavaw.bat", "d.x\\\x95\x5Cjavaw.cmd"}},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.doubleByteCodePage = test.doubleByte;
    int32_t result = 0;
    EXPECT_EQ(TryStartCandidate(world.platform(), test.candidate, "javaw", &result), Outcome::kNotFound)
        << test.candidate;
    EXPECT_EQ(Tested(world), test.tested) << test.candidate;
  }
}

TEST(TryStartCandidate, StartsTheFirstNameThatExistsAndNoOther) {
  FakeWorld world;
  world.candidates[".\\javaw.bat"] = FakeCandidate{};
  world.candidates[".\\javaw.cmd"] = FakeCandidate{};
  int32_t result = 0;
  EXPECT_EQ(TryStartCandidate(world.platform(), "javaw", "javaw x", &result), Outcome::kSucceeded);
  EXPECT_EQ(result, 0x1234);
  EXPECT_EQ(world.CallsStartingWith("start "), Calls{"start .\\javaw.bat"});

  // A start that fails does not make the next extension worth a try.
  FakeWorld failing;
  failing.candidates[".\\javaw.com"] = FakeCandidate{.starts = Outcome::kFailed};
  failing.candidates[".\\javaw.exe"] = FakeCandidate{};
  EXPECT_EQ(TryStartCandidate(failing.platform(), "javaw", "javaw x", &result), Outcome::kFailed);
  EXPECT_EQ(Tested(failing), Calls{".\\javaw.com"});
}

TEST(TryStartCandidate, FailsWithTheOutcomeOfTheLastTest) {
  FakeWorld world;
  world.candidates[".\\javaw.cmd"] = FakeCandidate{.exists = Outcome::kFailed};
  int32_t result = 0;
  EXPECT_EQ(TryStartCandidate(world.platform(), "javaw", "javaw x", &result), Outcome::kFailed);
}

// Runs the whole start with PATH and returns the start result.
int32_t Start(FakeWorld& world, const char* launcher = "javaw") {
  return StartJavaVm(world.platform(), Settings(launcher, "\"doc\""));
}

TEST(StartJavaVm, GivesTheSearchTheLineOfTheVmArgumentsWithTheBareNameFirst) {
  // The first word is always the bare name, wherever the program is found.
  for (const char* launcher : {"javaw", "java"}) {
    FakeWorld world;
    world.path = "C:\\jdk";
    world.candidates[std::string("C:\\jdk\\") + launcher + ".exe"] = FakeCandidate{};
    EXPECT_EQ(Start(world, launcher), 0x1234) << launcher;
    EXPECT_EQ(world.CallsStartingWith("start "), Calls{std::string("start C:\\jdk\\") + launcher + ".exe"});
    ASSERT_EQ(world.commandLines.size(), 1u);
    EXPECT_EQ(world.commandLines[0], Join(Settings(launcher, "\"doc\"")));
    EXPECT_EQ(world.commandLines[0].substr(0, strlen(launcher) + 1), std::string(launcher) + " ") << launcher;
  }
}

// The scripted column of the program search table: the case's folder is C:\case.
const Spelling kScripted{"C:\\case", '\\', ".\\", "\\\\?\\", "//?/"};

// The file a name stands for: its absolute path, '/' read as '\', without the \\?\ or //?/ that may name a
// local path.
std::string ScriptedFile(const std::string& name) {
  std::string path = name;
  for (const char* local : {"\\\\?\\", "//?/"}) {
    if (path.rfind(local, 0) == 0) path.erase(0, 4);
  }
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.rfind(".\\", 0) == 0) path.erase(0, 2);
  if (path.rfind(kScripted.root + "\\", 0) != 0) path = kScripted.root + "\\" + path;
  return path;
}

FakeCandidate CandidateOf(EntryKind kind, int32_t startResult) {
  switch (kind) {
    case EntryKind::kProgram:
    case EntryKind::kScript:
      return FakeCandidate{.startResult = startResult};
    case EntryKind::kCorrupt:
    case EntryKind::kDirectory:
      return FakeCandidate{.starts = Outcome::kFailed};
    case EntryKind::kVanished:
      return FakeCandidate{.starts = Outcome::kNotFound};
    case EntryKind::kDenied:
      return FakeCandidate{.exists = Outcome::kFailed};
  }
  return FakeCandidate{};
}

TEST(StartProgramNoWait, ProgramSearchCasesOverTheScriptedPlatform) {
  for (const ProgramSearchCase& row : ProgramSearchCases()) {
    SCOPED_TRACE(row.name);
    FakeWorld world;
    // The scripted platform stands for Windows, except in the rows of POSIX names.
    world.windowsNameRules = row.systems != Systems::kPosix;
    world.resolve = ScriptedFile;
    if (row.path) world.path = Render(kScripted, row, *row.path);
    world.pathUnavailable = row.pathUnavailable;
    // Each entry that starts gives a result of its own, which tells which one ran.
    std::map<int32_t, std::string> entryOf;
    int32_t startResult = 0x1000;
    for (const SearchEntry& entry : row.entries) {
      world.candidates[EntryPath(kScripted, row, entry.path)] = CandidateOf(entry.kind, startResult);
      entryOf[startResult++] = entry.path;
    }
    const SearchRecord record = RecordSearch(world.platform(), row);
    ExpectSearch(row, kScripted, record);
    EXPECT_EQ(record.result == kNoProcess ? std::string() : entryOf[record.result], row.runs.value_or(""));
  }
}

// Not a row of the search table: a real column would need the whole process in code page 932, which the
// Windows end-to-end suite sets up for the launcher (test_double_byte_code_page).
TEST(StartProgramNoWait, StepsOverDoubleByteCharactersInPathDirectories) {
  // 0x95 0x5C ends the directory: in code page 932 it is one character, so a separator is still added.
  const struct {
    bool doubleByte;
    const char* started;
  } cases[] = {
      {true, "start C:\\\x95\x5C\\javaw.exe"},
      {false, "start C:\\\x95\x5Cjavaw.exe"},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.doubleByteCodePage = test.doubleByte;
    world.path = "C:\\\x95\x5C;";
    world.candidates["C:\\\x95\x5C\\javaw.exe"] = FakeCandidate{};
    world.candidates["C:\\\x95\x5Cjavaw.exe"] = FakeCandidate{};
    EXPECT_EQ(Start(world), 0x1234);
    EXPECT_EQ(world.CallsStartingWith("start "), Calls{test.started});
  }
}

TEST(StartProgramNoWait, RefusesEmptyNamesAndNeverSearchesPathForANameWithSlash) {
  FakeWorld world;
  world.path = "C:\\jdk";
  world.candidates["C:\\jdk\\bin/javaw.exe"] = FakeCandidate{};
  EXPECT_EQ(StartProgramNoWait(world.platform(), "bin/javaw", "bin/javaw x"), kNoProcess);
  EXPECT_EQ(world.CallsStartingWith("env ").size(), 0u);

  // An empty first word: the line begins with the space before the next argument.
  EXPECT_EQ(StartProgramNoWait(world.platform(), "javaw", " x"), kNoProcess);
  EXPECT_EQ(StartProgramNoWait(world.platform(), "javaw", ""), kNoProcess);
  EXPECT_EQ(StartProgramNoWait(world.platform(), "", "bin/javaw x"), kNoProcess);
  EXPECT_EQ(Tested(world).size(), 4u);
}

TEST(StartProgramNoWait, ReportsExhaustedMemoryForANameThatCannotBeFormed) {
  FakeWorld world;
  world.path = "C:\\jdk";
  const std::string huge(400, 'j');
  EXPECT_EQ(StartProgramNoWait(world.platform(), huge.c_str(), huge.c_str()), kNoProcess);
  EXPECT_TRUE(world.calls.empty());
}

}  // namespace
