// The run as a whole: the order of its stages, its exit status and what reaches the report.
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

TEST(RunLauncher, StartsTheVmAndReportsWhatItDid) {
  FakeWorld world;
  world.arguments = {L"dervo", L"C:\\docs\\a b.txt"};
  AddClasspathFile(world, "dervoeditorclasspath");
  world.candidates[".\\javaw.exe"] = FakeCandidate{.startResult = 0x5C};
  EXPECT_EQ(RunLauncher(world.platform(), kExact), 0x5C);
  EXPECT_EQ(world.written.at("dervo.out"),
            "92\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"C:\\docs\\a b.txt\"\r\njavaw\r\n");
  ASSERT_EQ(world.commandLines.size(), 1u);
  EXPECT_EQ(world.commandLines[0],
            "javaw -cp cp -Djava.library.path=.\\lib\\Win32 o1 o2 com.morvel.editor.Editor \"C:\\docs\\a b.txt\"");
  // The classpath file is closed before the start, the report created after it, the vector released
  // before the start, and nothing is left open.
  EXPECT_EQ(world.calls.front(), "obtain");
  EXPECT_EQ(world.calls[1], "exists dervoeditorclasspath");
  const Calls order = {"open dervoeditorclasspath", "close dervoeditorclasspath", "release",
                       "start .\\javaw.exe",        "create dervo.out",           "close dervo.out"};
  Calls seen;
  for (const std::string& call : world.calls) {
    if (std::find(order.begin(), order.end(), call) != order.end()) seen.push_back(call);
  }
  EXPECT_EQ(seen, order);
  EXPECT_EQ(world.openFiles, 0);
  EXPECT_EQ(world.liveVectors, 0);
}

TEST(RunLauncher, WritesTheOpenErrorReportAndStartsNothingWhenTheFileCannotBeOpened) {
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    bool preferredIsDirectory;
    const char* report;
  } cases[] = {
      {"neither default present", {L"dervo"}, false, "Error opening =classpath\r\n"},
      {"directory named dervoeditorclasspath", {L"dervo", L"d"}, true, "Error opening =dervoeditorclasspath\r\n"},
      {"named file missing", {L"dervo", L"-cp", L"none.txt"}, false, "Error opening =none.txt\r\n"},
      {"-cp without a name", {L"dervo", L"-cp"}, false, "Error opening =\r\n"},
      {"empty third argument", {L"java", L"d", L"x", L""}, false, "Error opening =\r\n"},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.arguments = test.arguments;
    if (test.preferredIsDirectory) {
      world.entries["dervoeditorclasspath"] = FakeEntry{FakeEntry::kDirectory, "", {}};
      AddClasspathFile(world, "classpath");
    }
    world.candidates[".\\javaw.exe"] = FakeCandidate{};
    world.candidates[".\\java.exe"] = FakeCandidate{};
    world.written["dervo.out"] = "1\r\nold\r\nsix\r\nline\r\nreport\r\njavaw\r\n";
    EXPECT_EQ(RunLauncher(world.platform(), kExact), kNoProcess) << test.name;
    EXPECT_EQ(world.written.at("dervo.out"), test.report) << test.name;
    EXPECT_TRUE(world.CallsStartingWith("test ").empty()) << test.name;
    EXPECT_EQ(world.liveVectors, 0) << test.name;
    EXPECT_EQ(world.openFiles, 0) << test.name;
  }
}

TEST(RunLauncher, NamedFileWinsButTheDefaultIsStillLookedUp) {
  FakeWorld world;
  world.arguments = {L"dervo", L"-cp", L"my.cp"};
  AddClasspathFile(world, "dervoeditorclasspath", "wrong wrong wrong");
  AddClasspathFile(world, "my.cp", "right o1 o2");
  EXPECT_EQ(RunLauncher(world.platform(), kExact), kNoProcess);
  EXPECT_EQ(world.CallsStartingWith("exists "), Calls{"exists dervoeditorclasspath"});
  EXPECT_EQ(world.CallsStartingWith("open "), Calls{"open my.cp"});
  EXPECT_EQ(world.written.at("dervo.out"), "-1\r\nmy.cp\r\no1\r\no2\r\n\r\njavaw\r\n");
}

TEST(RunLauncher, RunsWithoutAnArgumentVector) {
  FakeWorld world;
  world.argumentsAvailable = false;
  world.arguments = {L"java", L"d"};
  AddClasspathFile(world, "classpath");
  world.candidates[".\\javaw.com"] = FakeCandidate{.startResult = 8};
  EXPECT_EQ(RunLauncher(world.platform(), kExact), 8);
  EXPECT_EQ(world.written.at("dervo.out"), "8\r\nclasspath\r\no1\r\no2\r\n\r\njavaw\r\n");
  EXPECT_TRUE(world.CallsStartingWith("release").empty());
}

TEST(RunLauncher, EveryValueLongerThanItsFieldStartsNoVmInEitherBuild) {
  // One row for each launch value. A token that does not fit ends the reading: it keeps what fit, and the
  // fields after it stay empty. The report shows what fit; the packaged build says which value it was.
  const std::string longToken(kTokenCapacity, 't');
  const std::string fitOfLongToken(kTokenCapacity - 1, 't');
  // Made absolute it is itself, and it fits the working copy, but not its field once quoted.
  const std::wstring longDocument = L"C:\\" + std::wstring(kDocumentArgCapacity - 5, L'd');
  const std::string fitOfLongDocument = "\"C:\\" + std::string(kDocumentArgCapacity - 5, 'd');
  const std::string longFileName(kClasspathFileCapacity, 'f');
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    std::string content;
    std::string report;
    std::string said;  // a part of the packaged build's message
  } cases[] = {
      {"classpath file name",
       {L"dervo", L"-cp", std::wstring(longFileName.begin(), longFileName.end())},
       "cp o1 o2",
       "Error opening =" + longFileName.substr(1) + "\r\n",
       "The classpath file name given on the command line is longer than 999 bytes."},
      {"document",
       {L"dervo", longDocument},
       "cp o1 o2",
       "-1\r\nclasspath\r\no1\r\no2\r\n" + fitOfLongDocument + "\r\njavaw\r\n",
       "its path is longer than 1997 characters."},
      {"class path",
       {L"dervo"},
       longToken + " o1 o2",
       "-1\r\nclasspath\r\n\r\n\r\n\r\njavaw\r\n",
       "For its supplier: the class path in \"classpath\" is longer than 8191 bytes."},
      {"first VM option",
       {L"dervo"},
       "cp " + longToken + " o2",
       "-1\r\nclasspath\r\n" + fitOfLongToken + "\r\n\r\n\r\njavaw\r\n",
       "For its supplier: the first VM option in \"classpath\" is longer than 8191 bytes."},
      {"second VM option",
       {L"dervo"},
       "cp o1 " + longToken,
       "-1\r\nclasspath\r\no1\r\n" + fitOfLongToken + "\r\n\r\njavaw\r\n",
       "For its supplier: the second VM option in \"classpath\" is longer than 8191 bytes."},
  };
  for (const auto& test : cases) {
    for (const bool packaged : {false, true}) {
      SCOPED_TRACE(std::string(test.name) + (packaged ? ", packaged build" : ", exact build"));
      FakeWorld world;
      world.arguments = test.arguments;
      AddClasspathFile(world, "classpath", test.content);
      world.candidates[".\\javaw.exe"] = FakeCandidate{};
      const RunOptions options = {.packaged = packaged ? &world.packaged() : nullptr,
                                  .runtimeDirectory = nullptr,
                                  .productName = "Dervo",
                                  .writeFailureMessage = WriteFailureMessage,
                                  .checkArgumentFiles = packaged ? CheckArgumentFiles : nullptr,
                                  .shareClassData = nullptr,
                                  .launcherVersion = nullptr,
                                  .runningEditor = nullptr};
      // The cut file name is the one name that may exist: it is still not opened.
      AddClasspathFile(world, longFileName.substr(1));
      EXPECT_EQ(RunLauncher(world.platform(), options), kNoProcess);
      EXPECT_TRUE(world.CallsStartingWith("start ").empty());
      EXPECT_EQ(world.CallsStartingWith("open " + longFileName.substr(1)), Calls{});
      EXPECT_EQ(world.written.at(packaged ? world.ReportPath() : "dervo.out"), test.report);
      if (packaged) {
        ASSERT_EQ(world.messages.size(), 1u);
        EXPECT_NE(world.messages[0].text.find(test.said), std::string::npos) << world.messages[0].text;
      }
    }
  }
}

TEST(RunLauncher, TreatsACutClasspathFileNameAsUnopenable) {
  FakeWorld world;
  const std::string fits(kClasspathFileCapacity - 1, 'f');
  world.arguments = {L"dervo", L"-cp", std::wstring(kClasspathFileCapacity, L'f')};
  // A file with the cut name exists, but it is not the one that was asked for.
  AddClasspathFile(world, fits);
  EXPECT_EQ(RunLauncher(world.platform(), kExact), kNoProcess);
  EXPECT_EQ(world.written.at("dervo.out"), "Error opening =" + fits + "\r\n");
  EXPECT_TRUE(world.CallsStartingWith("open ").empty());
}

TEST(RunLauncher, ExitStatusIsTheStartResultEvenWithoutAReport) {
  FakeWorld world;
  world.failCreate = true;
  AddClasspathFile(world, "classpath");
  world.candidates[".\\javaw.exe"] = FakeCandidate{.startResult = 0x1F4};
  EXPECT_EQ(RunLauncher(world.platform(), kExact), 0x1F4);
  EXPECT_EQ(world.written.count("dervo.out"), 0u);
}

TEST(RunLauncher, TheExactBuildNeverLeavesTheCurrentDirectory) {
  FakeWorld world;
  world.arguments = {L"dervo", L"my doc.txt"};
  AddClasspathFile(world, "classpath");
  world.candidates[".\\javaw.exe"] = FakeCandidate{};
  EXPECT_EQ(RunLauncher(world.platform(), kExact), 0x1234);
  EXPECT_TRUE(world.CallsStartingWith("absolute ").empty());
  EXPECT_TRUE(world.CallsStartingWith("enter ").empty());
  EXPECT_EQ(world.written.at("dervo.out"), "4660\r\nclasspath\r\no1\r\no2\r\n\"my doc.txt\"\r\njavaw\r\n");
}

}  // namespace
