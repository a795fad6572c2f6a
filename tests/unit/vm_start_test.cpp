// The VM command line and the search for the VM launcher, over a scripted platform.
#include "launcher/vm_start/vm_start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "launcher/bounded_text.h"
#include "launcher/vm_start/program_search.h"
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
  EXPECT_TRUE(JoinCommandLine(vm.arguments, kVmArgumentCount, line, sizeof line));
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

TEST(JoinCommandLine, HoldsEveryFieldAtItsLongestAndRefusesWhatDoesNotFit) {
  LaunchSettings longest = {};
  const auto fill = [](auto& field, char letter) { SetField(field, std::string(sizeof field.text - 1, letter)); };
  fill(longest.vmLauncher, 'j');
  fill(longest.classPath, 'c');
  fill(longest.vmOption1, 'o');
  fill(longest.vmOption2, 'p');
  fill(longest.documentArg, 'd');
  const VmArguments vm = BuildVmArguments(longest);
  std::vector<char> line(kCommandLineCapacity);
  ASSERT_TRUE(JoinCommandLine(vm.arguments, kVmArgumentCount, line.data(), line.size()));
  EXPECT_EQ(std::string(line.data()).size(), kCommandLineCapacity - 1);
  EXPECT_FALSE(JoinCommandLine(vm.arguments, kVmArgumentCount, line.data(), line.size() - 1));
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

TEST(StartProgramNoWait, SearchesTheCurrentDirectoryThenPathInOrder) {
  FakeWorld world;
  world.path = "C:\\jdk\\bin;D:\\jre\\";
  EXPECT_EQ(Start(world), kNoProcess);
  EXPECT_EQ(Tested(world),
            (Calls{".\\javaw.com", ".\\javaw.exe", ".\\javaw.bat", ".\\javaw.cmd", "C:\\jdk\\bin\\javaw.com",
                   "C:\\jdk\\bin\\javaw.exe", "C:\\jdk\\bin\\javaw.bat", "C:\\jdk\\bin\\javaw.cmd",
                   "D:\\jre\\javaw.com", "D:\\jre\\javaw.exe", "D:\\jre\\javaw.bat", "D:\\jre\\javaw.cmd"}));
}

TEST(StartProgramNoWait, PicksTheRightCandidate) {
  const struct {
    const char* name;
    const char* launcher;
    Calls present;
    const char* started;
  } cases[] = {
      {"current directory before PATH", "javaw", {".\\javaw.exe", "C:\\jdk\\javaw.com"}, ".\\javaw.exe"},
      {".cmd here before .exe on PATH", "javaw", {".\\javaw.cmd", "C:\\jdk\\javaw.exe"}, ".\\javaw.cmd"},
      {".com before .exe", "javaw", {"C:\\jdk\\javaw.exe", "C:\\jdk\\javaw.com"}, "C:\\jdk\\javaw.com"},
      {".exe before .bat", "javaw", {"C:\\jdk\\javaw.bat", "C:\\jdk\\javaw.exe"}, "C:\\jdk\\javaw.exe"},
      {".bat before .cmd", "javaw", {"C:\\jdk\\javaw.cmd", "C:\\jdk\\javaw.bat"}, "C:\\jdk\\javaw.bat"},
      {"first PATH directory wins", "javaw", {"D:\\jre\\javaw.com", "C:\\jdk\\javaw.cmd"}, "C:\\jdk\\javaw.cmd"},
      {"no extension is never started",
       "javaw",
       {".\\javaw", "C:\\jdk\\javaw", "D:\\jre\\javaw.exe"},
       "D:\\jre\\javaw.exe"},
      {"java names", "java", {".\\javaw.exe", "C:\\jdk\\java.exe"}, "C:\\jdk\\java.exe"},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.path = "C:\\jdk;D:\\jre";
    for (const std::string& path : test.present) world.candidates[path] = FakeCandidate{};
    EXPECT_EQ(Start(world, test.launcher), 0x1234) << test.name;
    EXPECT_EQ(world.CallsStartingWith("start "), Calls{std::string("start ") + test.started}) << test.name;
    // The first word is always the bare name, wherever the program was found.
    ASSERT_EQ(world.commandLines.size(), 1u);
    EXPECT_EQ(world.commandLines[0].substr(0, strlen(test.launcher) + 1), std::string(test.launcher) + " ")
        << test.name;
  }
}

TEST(StartProgramNoWait, EndsTheSearchOnErrorsOtherThanNotFound) {
  // The fields stand in the order a row reads best, not the one that packs tightest.
  const struct {  // NOLINT(clang-analyzer-optin.performance.Padding)
    const char* name;
    const char* path;
    std::vector<std::pair<std::string, FakeCandidate>> present;
    int32_t result;
    Calls started;
    bool pathRead;
  } cases[] = {
      {"corrupt program here: no PATH search",
       "C:\\jdk",
       {{".\\javaw.exe", FakeCandidate{.starts = Outcome::kFailed}}, {"C:\\jdk\\javaw.exe", FakeCandidate{}}},
       kNoProcess,
       {"start .\\javaw.exe"},
       false},
      {"directory named javaw.com here",
       "C:\\jdk",
       {{".\\javaw.com", FakeCandidate{.starts = Outcome::kFailed}}, {"C:\\jdk\\javaw.exe", FakeCandidate{}}},
       kNoProcess,
       {"start .\\javaw.com"},
       false},
      {"program here vanished: PATH searched",
       "C:\\jdk",
       {{".\\javaw.com", FakeCandidate{.starts = Outcome::kNotFound}}, {"C:\\jdk\\javaw.exe", FakeCandidate{}}},
       0x1234,
       {"start .\\javaw.com", "start C:\\jdk\\javaw.exe"},
       true},
      {"last test denied here: no PATH search",
       "C:\\jdk",
       {{".\\javaw.cmd", FakeCandidate{.exists = Outcome::kFailed}}, {"C:\\jdk\\javaw.exe", FakeCandidate{}}},
       kNoProcess,
       {},
       false},
      {"corrupt program on PATH ends the search",
       "C:\\a;C:\\b",
       {{"C:\\a\\javaw.exe", FakeCandidate{.starts = Outcome::kFailed}}, {"C:\\b\\javaw.exe", FakeCandidate{}}},
       kNoProcess,
       {"start C:\\a\\javaw.exe"},
       true},
      {"share path failure goes on",
       "\\\\srv\\jdk;C:\\b",
       {{"\\\\srv\\jdk\\javaw.exe", FakeCandidate{.starts = Outcome::kFailed}}, {"C:\\b\\javaw.exe", FakeCandidate{}}},
       0x1234,
       {"start \\\\srv\\jdk\\javaw.exe", "start C:\\b\\javaw.exe"},
       true},
      {"share path with slashes goes on",
       "//srv/jdk;C:\\b",
       {{"//srv/jdk\\javaw.exe", FakeCandidate{.starts = Outcome::kFailed}}, {"C:\\b\\javaw.exe", FakeCandidate{}}},
       0x1234,
       {"start //srv/jdk\\javaw.exe", "start C:\\b\\javaw.exe"},
       true},
      {"unreachable share test goes on",
       "\\\\srv\\jdk;C:\\b",
       {{"\\\\srv\\jdk\\javaw.cmd", FakeCandidate{.exists = Outcome::kFailed}}, {"C:\\b\\javaw.exe", FakeCandidate{}}},
       0x1234,
       {"start C:\\b\\javaw.exe"},
       true},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.path = test.path;
    for (const auto& [path, candidate] : test.present) world.candidates[path] = candidate;
    EXPECT_EQ(Start(world), test.result) << test.name;
    Calls started = world.CallsStartingWith("start ");
    EXPECT_EQ(started, test.started) << test.name;
    EXPECT_EQ(world.CallsStartingWith("env ").size(), test.pathRead ? 1u : 0u) << test.name;
  }
}

TEST(StartProgramNoWait, GivesUpWithoutAUsablePath) {
  const struct {
    const char* name;
    std::optional<std::string> path;
    bool unavailable;
  } cases[] = {
      {"absent", std::nullopt, false},
      {"empty", std::string(""), false},
      {"separators only", std::string(";;"), false},
      {"quotes alone first", std::string("\"\";C:\\jdk"), false},
      {"cannot be held", std::string("C:\\jdk"), true},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.path = test.path;
    world.pathUnavailable = test.unavailable;
    world.candidates["C:\\jdk\\javaw.exe"] = FakeCandidate{};
    EXPECT_EQ(Start(world), kNoProcess) << test.name;
    EXPECT_EQ(Tested(world).size(), 4u) << test.name;
  }
}

TEST(StartProgramNoWait, EndsTheSearchAtTooLongDirectories) {
  // Directory lengths, with and without their own separator, that still give a usable name, and the
  // first that does not: directory + separator + program name must stay below 260.
  const struct {
    const char* launcher;
    size_t length;
    bool endsWithSeparator;
    bool usable;
  } cases[] = {
      {"javaw", 254, true, true},   {"javaw", 255, true, false}, {"javaw", 253, false, true},
      {"javaw", 254, false, false}, {"java", 255, true, true},   {"java", 256, true, false},
      {"java", 254, false, true},   {"java", 255, false, false},
  };
  for (const auto& test : cases) {
    std::string directory = "C:" + std::string(test.length - 2 - (test.endsWithSeparator ? 1 : 0), 'd');
    if (test.endsWithSeparator) directory += '\\';
    ASSERT_EQ(directory.size(), test.length);
    const std::string candidate = directory + (test.endsWithSeparator ? "" : "\\") + test.launcher + ".exe";
    FakeWorld world;
    world.path = directory + ";E:\\jdk";
    world.candidates[candidate] = FakeCandidate{};
    world.candidates[std::string("E:\\jdk\\") + test.launcher + ".exe"] = FakeCandidate{};
    Start(world, test.launcher);
    const Calls started = world.CallsStartingWith("start ");
    ASSERT_EQ(started.size(), test.usable ? 1u : 0u) << test.launcher << " " << test.length;
    if (test.usable) {
      EXPECT_EQ(started[0], "start " + candidate);
    }
  }
  // A directory of 258 characters ends the search although a later one holds the program.
  FakeWorld world;
  world.path = std::string(258, 'd') + ";E:\\jdk";
  world.candidates["E:\\jdk\\javaw.exe"] = FakeCandidate{};
  EXPECT_EQ(Start(world), kNoProcess);
  EXPECT_EQ(Tested(world).size(), 4u);
}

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
