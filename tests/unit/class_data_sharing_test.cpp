// The packaged build's class-data sharing over the scripted platform: the runtime's version, the choice of
// options by version and by the archive's state, the archive's key, and its place in the run.
#include "launcher/class_data_sharing/class_data_sharing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/bounded_text.h"
#include "launcher/command_line/command_line.h"
#include "launcher/failure/failure_message.h"
#include "launcher/launch_values.h"
#include "launcher/launcher.h"
#include "launcher/options_files/options_files.h"
#include "tests/unit/fake_platform.h"
#include "tests/unit/run_options.h"
#include "tests/unit/set_field.h"

namespace {

const std::string kFolder = "C:\\Users\\u\\AppData\\Local\\Dervo";
const std::string kRelease = "runtime\\release";
const std::string kBaseArchive = "runtime\\bin\\server\\classes.jsa";
// A whole archive: the magic, then the rest of it.
const std::string kWholeArchive = std::string("\xa8\xab\x0b\xf0", 4) + std::string(60, 'a');

std::string ReleaseOf(const std::string& version) { return "IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"" + version + "\"\n"; }

// A bundled runtime of the given version, with its base archive unless told otherwise, and the editor's jar.
void AddRuntime(FakeWorld& world, const std::string& version, bool baseArchive = true) {
  world.entries[kRelease] = FakeEntry{FakeEntry::kFile, ReleaseOf(version), {}};
  if (baseArchive) world.entries[kBaseArchive] = FakeEntry{FakeEntry::kFile, "base", {}};
  world.entries["runtime\\lib\\modules"] = FakeEntry{FakeEntry::kFile, "modules", {}};
  world.entries["runtime\\bin\\server\\jvm.dll"] = FakeEntry{FakeEntry::kFile, "vm", {}};
  world.entries["editor.jar"] = FakeEntry{FakeEntry::kFile, "classes", {}};
}

struct Choice {
  std::vector<std::string> options;
  std::string report;
};

Choice Choose(FakeWorld& world, const char* classPath = "editor.jar", std::vector<const char*> options = {"-Xmx1g"},
              std::vector<const char*> files = {}) {
  const SharingInputs inputs = {"runtime\\bin", "Dervo",
                                classPath,      "1.0.0.0",
                                options.data(), static_cast<int>(options.size()),
                                files.data(),   static_cast<int>(files.size())};
  static SharingChoice choice;
  ChooseClassDataSharing(world.platform(), world.packaged(), inputs, choice);
  Choice result;
  for (int index = 0; index < choice.count; ++index) result.options.emplace_back(choice.options[index]);
  result.report = choice.report;
  // Whatever the state, never both a training and an archive to use, and never a sharing that stops the VM.
  const std::string joined = result.report;
  EXPECT_FALSE(joined.find("ArchiveClassesAtExit") != std::string::npos &&
               joined.find("SharedArchiveFile") != std::string::npos)
      << joined;
  EXPECT_EQ(joined.find("Xshare"), std::string::npos) << joined;
  EXPECT_EQ(world.openFiles, 0);
  return result;
}

// The one archive, its record and the training files in the user's folder.
std::string ArchivePath(const FakeWorld& world) {
  for (const auto& [path, entry] : world.entries) {
    if (path.rfind(kFolder + "\\dervo-", 0) == 0 && path.size() > 4 && path.compare(path.size() - 4, 4, ".jsa") == 0)
      return path;
  }
  return "";
}

std::vector<std::string> TrainingFiles(const FakeWorld& world) {
  std::vector<std::string> found;
  for (const auto& [path, bytes] : world.written) {
    if (path.find(".training") != std::string::npos) found.push_back(path);
  }
  for (const auto& [path, entry] : world.entries) {
    if (path.find(".training") != std::string::npos) found.push_back(path);
  }
  return found;
}

// The VM of a training start writes its archive at its exit.
void FinishTraining(FakeWorld& world, const std::string& content = kWholeArchive) {
  const std::vector<std::string> training = TrainingFiles(world);
  ASSERT_EQ(training.size(), 1u);
  world.written.erase(training[0]);
  world.entries[training[0]] = FakeEntry{FakeEntry::kFile, content, {}, 7};
}

// The name the first start gives its own archive, and the archive's name.
std::string TrainingOption(const FakeWorld& world) { return "-XX:ArchiveClassesAtExit=" + TrainingFiles(world).at(0); }

TEST(JavaFeatureVersion, ReadsTheReleaseFilesJavaVersion) {
  const struct {
    std::string release;
    int version;
  } cases[] = {
      {"JAVA_VERSION=\"17.0.15\"\n", 17},
      {"IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"21\"\nMODULES=\"java.base\"\n", 21},
      {"JAVA_VERSION=\"1.8.0_392\"\n", 8},
      {"JAVA_VERSION=13.0.2", 13},
      {"JAVA_VERSION_DATE=\"2025-04-15\"\n", 0},
      {"MY_JAVA_VERSION=\"17\"\n", 0},
      {"JAVA_VERSION=\"\"\n", 0},
      {"", 0},
  };
  for (const auto& test : cases)
    EXPECT_EQ(JavaFeatureVersion(test.release.data(), test.release.size()), test.version) << test.release;
}

TEST(ClassDataSharing, ChoosesByVersionAndBaseArchive) {
  const struct {
    std::string version;
    bool baseArchive;
    const char* first;   // the start of the first option; null: none
    const char* second;  // the second option; null: none
    const char* why;     // in the report
  } cases[] = {
      {"11.0.2", true, nullptr, nullptr, "before 13"},
      {"1.8.0_392", true, nullptr, nullptr, "before 13"},
      {"13.0.1", true, "-XX:ArchiveClassesAtExit=", nullptr, "no archive yet"},
      {"17.0.15", true, "-XX:ArchiveClassesAtExit=", nullptr, "no archive yet"},
      {"18", true, "-XX:ArchiveClassesAtExit=", nullptr, "no archive yet"},
      {"19", true, "-XX:SharedArchiveFile=", "-XX:+AutoCreateSharedArchive", "makes and renews"},
      {"21.0.5", true, "-XX:SharedArchiveFile=", "-XX:+AutoCreateSharedArchive", "makes and renews"},
      // Training without a base archive stops the VM; JDK 19 and later need it as well.
      {"17.0.15", false, nullptr, nullptr, "no base archive: runtime\\bin\\server\\classes.jsa"},
      {"21", false, nullptr, nullptr, "no base archive"},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    AddRuntime(world, test.version, test.baseArchive);
    const Choice choice = Choose(world);
    const size_t count = (test.first != nullptr ? 1 : 0) + (test.second != nullptr ? 1 : 0);
    ASSERT_EQ(choice.options.size(), count) << test.version << ": " << choice.report;
    if (test.first != nullptr) {
      EXPECT_EQ(choice.options[0].rfind(test.first + kFolder + "\\dervo-", 0), 0u);
    }
    if (test.second != nullptr) {
      EXPECT_EQ(choice.options[1], test.second);
    }
    EXPECT_NE(choice.report.find(test.why), std::string::npos) << choice.report;
    if (count == 0) {
      EXPECT_EQ(choice.report.rfind("none (", 0), 0u) << choice.report;
    }
  }
}

TEST(ClassDataSharing, NoReleaseFileOrNoUserFolderGivesNothing) {
  FakeWorld noRelease;
  AddRuntime(noRelease, "17");
  noRelease.entries.erase(kRelease);
  // No runtime that a JDK made: nothing to manage, and the report says nothing of it.
  const Choice none = Choose(noRelease);
  EXPECT_TRUE(none.options.empty());
  EXPECT_EQ(none.report, "");

  FakeWorld noFolder;
  AddRuntime(noFolder, "17");
  noFolder.archiveFolderAvailable = false;
  const Choice choice = Choose(noFolder);
  EXPECT_TRUE(choice.options.empty());
  EXPECT_NE(choice.report.find("no user folder"), std::string::npos);
}

TEST(ClassDataSharing, TrainsThenPutsTheArchiveInPlaceThenUsesIt) {
  FakeWorld world;
  AddRuntime(world, "17.0.15");
  const Choice first = Choose(world);
  ASSERT_EQ(first.options.size(), 1u);
  // This start's own name, made empty: the folder can be written.
  EXPECT_EQ(first.options[0], TrainingOption(world));
  EXPECT_NE(first.options[0].find(".4242.training"), std::string::npos);
  FinishTraining(world);

  world.processId = 5000;
  const Choice second = Choose(world);
  const std::string archive = ArchivePath(world);
  ASSERT_FALSE(archive.empty());
  EXPECT_EQ(second.options, std::vector<std::string>{"-XX:SharedArchiveFile=" + archive});
  EXPECT_EQ(second.report, "-XX:SharedArchiveFile=" + archive + " (whole, and as it was put in place)");
  EXPECT_TRUE(TrainingFiles(world).empty());
  // The record holds the key and the archive's size and time as it was put in place.
  const std::string record = world.entries.at(archive + ".record").content;
  EXPECT_EQ(record.substr(16), " 64 7\n");
  EXPECT_EQ(Choose(world).options, second.options);
}

TEST(ClassDataSharing, AnArchiveNotAsPutInPlaceIsRemovedAndTheStartTrains) {
  const struct {
    const char* name;
    void (*change)(FakeEntry& archive);
  } cases[] = {
      {"cut", [](FakeEntry& archive) { archive.content.resize(30); }},
      {"empty", [](FakeEntry& archive) { archive.content.clear(); }},
      {"rewritten", [](FakeEntry& archive) { archive.time = 99; }},
      // Another runtime's archive of the same size copied over it: its time tells.
      {"another's",
       [](FakeEntry& archive) {
         archive = FakeEntry{FakeEntry::kFile, kWholeArchive, {}, 8};
       }},
      // As recorded, but its header is gone: the VM would drop the base archive too.
      {"headerless", [](FakeEntry& archive) { archive.content.replace(0, 4, std::string(4, '\0')); }},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    AddRuntime(world, "17");
    static_cast<void>(Choose(world));
    FinishTraining(world);
    static_cast<void>(Choose(world));
    const std::string archive = ArchivePath(world);
    test.change(world.entries.at(archive));
    const Choice choice = Choose(world);
    EXPECT_EQ(world.entries.count(archive), 0u) << test.name;
    ASSERT_EQ(choice.options.size(), 1u) << test.name;
    EXPECT_EQ(choice.options[0], TrainingOption(world)) << test.name;
    EXPECT_NE(choice.report.find("not as it was put in place"), std::string::npos) << test.name;
  }
}

TEST(ClassDataSharing, AnUnfinishedTrainingIsRemovedAndNeverPutInPlace) {
  for (const std::string& content : {std::string(), std::string(64, '\0'), std::string("\xa8\xab\x0b", 3)}) {
    FakeWorld world;
    AddRuntime(world, "17");
    static_cast<void>(Choose(world));
    FinishTraining(world, content);
    const std::string left = TrainingFiles(world).at(0);
    world.processId = 5000;
    const Choice choice = Choose(world);
    EXPECT_TRUE(ArchivePath(world).empty());
    EXPECT_EQ(world.entries.count(left), 0u);
    ASSERT_EQ(choice.options.size(), 1u);
    EXPECT_NE(choice.options[0].find(".5000.training"), std::string::npos);
  }
}

TEST(ClassDataSharing, AFolderThatCannotBeWrittenGivesNothing) {
  for (const char* version : {"17", "21"}) {
    FakeWorld world;
    AddRuntime(world, version);
    world.failCreate = true;
    const Choice choice = Choose(world);
    EXPECT_TRUE(choice.options.empty()) << version;
    EXPECT_EQ(choice.report, "none (the folder cannot be written: " + kFolder + ")") << version;
  }
}

TEST(ClassDataSharing, AnArchiveThatCannotBePutInPlaceWaitsForALaterStart) {
  FakeWorld world;
  AddRuntime(world, "17");
  static_cast<void>(Choose(world));
  FinishTraining(world);
  world.failReplace = true;
  world.processId = 5000;
  const Choice waiting = Choose(world);
  // The finished one stays for a later start, and no second one is trained meanwhile.
  EXPECT_EQ(TrainingFiles(world).size(), 1u);
  EXPECT_TRUE(waiting.options.empty());
  EXPECT_EQ(waiting.report, "none (an archive that an earlier start made waits to be put in place)");
  world.failReplace = false;
  const Choice placed = Choose(world);
  ASSERT_EQ(placed.options.size(), 1u);
  EXPECT_EQ(placed.options[0].rfind("-XX:SharedArchiveFile=", 0), 0u);
}

TEST(ClassDataSharing, AnArchiveNotAsRecordedThatCannotBeRemovedIsNeitherUsedNorTrainedBeside) {
  FakeWorld world;
  AddRuntime(world, "17");
  static_cast<void>(Choose(world));
  FinishTraining(world);
  static_cast<void>(Choose(world));
  const std::string archive = ArchivePath(world);
  world.entries.at("editor.jar").time = 5;
  world.failRemove = true;
  const Choice choice = Choose(world);
  EXPECT_TRUE(choice.options.empty());
  EXPECT_EQ(choice.report,
            "none (the archive is not as it was put in place and cannot be removed yet: " + archive + ")");
  EXPECT_TRUE(TrainingFiles(world).empty());
}

// The key: with an install identity, the identity and the runtime; without, the class path's sizes and
// times too.
TEST(ClassDataSharing, TheArchiveIsRenewedWhenTheClassesOrTheRuntimeMayHaveChanged) {
  const struct {
    const char* name;
    void (*change)(FakeWorld& world);
    bool identity;
    bool renewed;
  } cases[] = {
      {"nothing changed", [](FakeWorld&) {}, false, false},
      {"jar's time", [](FakeWorld& world) { world.entries.at("editor.jar").time = 5; }, false, true},
      {"jar's size", [](FakeWorld& world) { world.entries.at("editor.jar").content += "x"; }, false, true},
      {"module image", [](FakeWorld& world) { world.entries.at("runtime\\lib\\modules").time = 5; }, false, true},
      {"VM library", [](FakeWorld& world) { world.entries.at("runtime\\bin\\server\\jvm.dll").time = 5; }, false, true},
      // A reproducible installer gives every file one time: the identity tells a new jar of the same size.
      {"same jar's size and time, new identity",
       [](FakeWorld& world) { world.entries.at("dervo.identity").content = "other"; }, true, true},
      {"identity kept, jar touched", [](FakeWorld& world) { world.entries.at("editor.jar").time = 5; }, true, false},
      {"identity kept, module image changed",
       [](FakeWorld& world) { world.entries.at("runtime\\lib\\modules").content += "x"; }, true, true},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    AddRuntime(world, "17");
    if (test.identity) world.entries["dervo.identity"] = FakeEntry{FakeEntry::kFile, "digest", {}};
    static_cast<void>(Choose(world));
    FinishTraining(world);
    static_cast<void>(Choose(world));
    test.change(world);
    const Choice choice = Choose(world);
    ASSERT_EQ(choice.options.size(), 1u) << test.name;
    EXPECT_EQ(choice.options[0].find("-XX:ArchiveClassesAtExit="), test.renewed ? 0u : std::string::npos) << test.name;
  }
}

TEST(ClassDataSharing, EachInstallAndRuntimeHasAnArchiveOfItsOwn) {
  FakeWorld one;
  AddRuntime(one, "17.0.15");
  FakeWorld otherFolder;
  AddRuntime(otherFolder, "17.0.15");
  otherFolder.currentDirectory = L"D:\\Dervo";
  FakeWorld otherRuntime;
  AddRuntime(otherRuntime, "17.0.16");
  const std::string name = Choose(one).options.at(0);
  EXPECT_NE(Choose(otherFolder).options.at(0), name);
  EXPECT_NE(Choose(otherRuntime).options.at(0), name);
}

TEST(ClassDataSharing, AClassPathWithAFolderGivesNothing) {
  FakeWorld world;
  AddRuntime(world, "17");
  world.entries["classes"] = FakeEntry{FakeEntry::kDirectory, "", {}};
  EXPECT_EQ(Choose(world, "editor.jar;classes").report,
            "none (the class path holds a folder, whose classes the VM does not archive)");
  EXPECT_EQ(Choose(world, "editor.jar;lib.jar").options.size(), 1u);
}

// JDK 17 refuses to start when it trains an archive under -Xshare:off: options that choose the sharing
// themselves, on the command line or in an options file, get none from the launcher.
TEST(ClassDataSharing, OptionsThatChooseTheSharingThemselvesGetNone) {
  const struct {
    std::vector<const char*> options;
    std::string file;  // an options file's text; empty: none
    bool none;
  } cases[] = {
      {{"-Xmx1g", "-Xshare:off"}, "", true},          {{"-Xshare:auto"}, "", true},
      {{"-XX:SharedArchiveFile=mine.jsa"}, "", true}, {{"-XX:ArchiveClassesAtExit=mine.jsa"}, "", true},
      {{"-Xmx1g"}, "-Xmx2g\n-Xshare:off\n", true},    {{"-Xmx1g"}, "# -XX:+AutoCreateSharedArchive\n", true},
      {{"-Xmx1g"}, "-Xmx2g -Dshare=off\n", false},    {{"-Xshare"}, "", false},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    AddRuntime(world, "17");
    std::vector<const char*> files;
    if (!test.file.empty()) {
      world.entries["dervo.jvmargs"] = FakeEntry{FakeEntry::kFile, test.file, {}};
      files.push_back("dervo.jvmargs");
    }
    const Choice choice = Choose(world, "editor.jar", test.options, files);
    EXPECT_EQ(choice.options.empty(), test.none) << test.file << choice.report;
    if (test.none) {
      EXPECT_EQ(choice.report, "none (the VM options choose the class-data sharing themselves)");
    }
  }
}

TEST(ClassDataSharing, SelfRenewingVersionsLoseAnArchiveThatIsNotThisInstalls) {
  FakeWorld world;
  AddRuntime(world, "21");
  const Choice first = Choose(world);
  ASSERT_EQ(first.options.size(), 2u);
  const std::string archive = first.options[0].substr(sizeof "-XX:SharedArchiveFile=" - 1);
  // The VM writes it at its exit; the next start passes it as it is.
  world.entries[archive] = FakeEntry{FakeEntry::kFile, kWholeArchive, {}, 3};
  EXPECT_EQ(Choose(world).options, first.options);
  EXPECT_EQ(world.entries.count(archive), 1u);
  // A wrong magic the VM would keep, with no sharing at all: removed first.
  world.entries[archive].content[0] = 'x';
  EXPECT_EQ(Choose(world).options, first.options);
  EXPECT_EQ(world.entries.count(archive), 0u);
  // Made for other classes: removed, since the VM would fail to map it at every start and keep it.
  world.entries[archive] = FakeEntry{FakeEntry::kFile, kWholeArchive, {}, 3};
  world.entries.at("editor.jar").time = 9;
  EXPECT_EQ(Choose(world).options, first.options);
  EXPECT_EQ(world.entries.count(archive), 0u);
  // One that cannot be removed (a running editor maps it) is not passed.
  world.entries[archive] = FakeEntry{FakeEntry::kFile, kWholeArchive, {}, 3};
  world.entries.at("editor.jar").time = 10;
  world.failRemove = true;
  const Choice kept = Choose(world);
  EXPECT_TRUE(kept.options.empty());
  EXPECT_NE(kept.report.find("cannot be removed"), std::string::npos);
}

// The options files as the run hands them over, visible to their check and to the choice alike.
const std::string kPackagerFile = "C:\\Program Files\\Dervo\\dervo.jvmargs";
const std::string kUserFile = "C:\\Users\\u\\AppData\\Local\\Dervo\\dervo.jvmargs";

void AddOptionsFile(FakeWorld& world, const std::string& path, const std::string& content) {
  const FakeEntry file = {FakeEntry::kFile, content, {}};
  world.entries[path] = file;
  world.filesByPath[std::wstring(path.begin(), path.end())] = file;
}

// The packaged build with a bundled runtime, with or without the sharing stage.
RunOptions Sharing(const FakeWorld& world, bool managed) {
  return Packaged(world,
                  {.runtimeDirectory = "runtime\\bin", .sharesClassData = managed, .launcherVersion = "1.0.0.0"});
}

// In the run: after the classpath file's options and the options files, before the main class, and a
// line of the report after the options files' lines.
TEST(ClassDataSharing, TheRunPassesTheOptionsBeforeTheMainClassAndReportsThem) {
  const std::string start = "javaw -cp editor.jar -Djava.library.path=.\\lib\\Win32 -Xmx1g -Dx=y ";
  const std::string sixLines = "96\r\ndervoeditorclasspath\r\n-Xmx1g\r\n-Dx=y\r\n\r\njavaw\r\n";
  const std::string packagerArgument = "\"@" + kPackagerFile + "\" ";
  const std::string packagerLine = "options-file: " + kPackagerFile + "\r\n";
  const struct {
    std::string packagerFile;  // its text; empty: none
    std::string userFile;
    bool managed;
    bool sharing;  // whether the VM gets the sharing options
  } cases[] = {
      {"", "", true, true},
      {"", "", false, false},
      {"-Xmx2g\n", "", true, true},
      {"-Xmx2g\n", "", false, false},
      // The user's own -Xshare:off turns the launcher's options off: JDK 17 would not start otherwise.
      {"-Xmx2g\n", "-Xshare:off\n", true, false},
      {"", "-XX:SharedArchiveFile=mine.jsa\n", true, false},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    AddRuntime(world, "21");
    world.entries["dervoeditorclasspath"] = FakeEntry{FakeEntry::kFile, "editor.jar -Xmx1g -Dx=y", {}};
    world.candidates["runtime\\bin\\javaw.exe"] = FakeCandidate{.startResult = 0x60};
    std::string files;
    std::string fileLines;
    if (!test.packagerFile.empty()) {
      AddOptionsFile(world, kPackagerFile, test.packagerFile);
      files += packagerArgument;
      fileLines += packagerLine;
    }
    if (!test.userFile.empty()) {
      AddOptionsFile(world, kUserFile, test.userFile);
      files += "\"@" + kUserFile + "\" ";
      fileLines += "options-file: " + kUserFile + "\r\n";
    }
    EXPECT_EQ(RunLauncher(world.platform(), Sharing(world, test.managed)), 0x60);
    ASSERT_EQ(world.commandLines.size(), 1u);
    const std::string& line = world.commandLines[0];
    const std::string report = world.written.at(world.ReportPath());
    SCOPED_TRACE(line);
    std::string expectedLine = start + files;
    std::string expectedReport = sixLines + fileLines;
    if (!test.sharing) {
      expectedLine += "com.morvel.editor.Editor ";
      if (test.managed)
        expectedReport += "class-data-archive: none (the VM options choose the class-data sharing themselves)\r\n";
      EXPECT_EQ(line, expectedLine);
      EXPECT_EQ(report, expectedReport);
      continue;
    }
    const size_t name = line.find("-XX:SharedArchiveFile=");
    ASSERT_NE(name, std::string::npos);
    const std::string passed = line.substr(name, line.find(' ', name) - name);
    const std::string options = passed + " -XX:+AutoCreateSharedArchive";
    expectedLine += options;
    expectedLine += " com.morvel.editor.Editor ";
    expectedReport += "class-data-archive: ";
    expectedReport += options;
    expectedReport += " (the VM makes and renews it)\r\n";
    EXPECT_EQ(line, expectedLine);
    EXPECT_EQ(report, expectedReport);
  }
}

// A run that starts no VM reports no options it did not pass; one that stops before the start chooses none.
TEST(ClassDataSharing, ARunThatStartsNoVmReportsNoSharing) {
  FakeWorld world;
  AddRuntime(world, "21");
  world.entries["dervoeditorclasspath"] = FakeEntry{FakeEntry::kFile, "editor.jar -Xmx1g -Dx=y", {}};
  EXPECT_EQ(RunLauncher(world.platform(), Sharing(world, true)), kNoProcess);
  EXPECT_EQ(world.written.at(world.ReportPath()), "-1\r\ndervoeditorclasspath\r\n-Xmx1g\r\n-Dx=y\r\n\r\njavaw\r\n");

  FakeWorld stopped;
  AddRuntime(stopped, "21");
  stopped.entries["dervoeditorclasspath"] = FakeEntry{FakeEntry::kFile, "editor.jar -Xmx1g -Dx=y", {}};
  stopped.candidates["runtime\\bin\\javaw.exe"] = FakeCandidate{.startResult = 0x60};
  AddOptionsFile(stopped, kUserFile, "\xef\xbb\xbf-Xmx2g\n");  // a byte-order mark starts nothing
  EXPECT_EQ(RunLauncher(stopped.platform(), Sharing(stopped, true)), kNoProcess);
  EXPECT_TRUE(stopped.commandLines.empty());
  EXPECT_EQ(ArchivePath(stopped), "");
  for (const std::string& call : stopped.calls) EXPECT_EQ(call.rfind("stamp ", 0), std::string::npos) << call;
}

// The stage reads each options file by the path the VM reads from its argument, the quoting undone.
TEST(ShareClassData, ReadsTheOptionsFilesByThePathsTheVmReads) {
  const char* const paths[] = {"C:\\Users\\u\\dervo.jvmargs", "/home/a\"b\\c/dervo.jvmargs",
                               "C:\\a b\\\\dervo.jvmargs"};
  for (const char* path : paths) {
    for (const bool off : {true, false}) {
      FakeWorld world;
      AddRuntime(world, "21");
      world.entries[path] = FakeEntry{FakeEntry::kFile, off ? "-Xshare:off\n" : "-Xmx2g\n", {}};
      LaunchSettings settings = {};
      SetField(settings.classPath, "editor.jar");
      char argument[kOptionsFileArgumentCapacity];
      TextWriter writer = StartText(argument, sizeof argument);
      QuoteDocument((std::string("@") + path).c_str(), false, writer, nullptr);
      ASSERT_FALSE(EndText(writer));
      SetField(settings.userOptionsFile, argument);
      ShareClassData(world.platform(), world.packaged(), {"runtime\\bin", "Dervo", "1.0.0.0"}, settings);
      EXPECT_EQ(EmptyAddedVmOptions(settings), off ? 3 : 1) << argument;
      EXPECT_EQ(std::string(settings.classDataArchive.text).rfind(off ? "none (" : "-XX:SharedArchiveFile=", 0), 0u)
          << argument << " " << settings.classDataArchive.text;
    }
  }
}

// Options that work only together go in together or not at all, and every added option keeps its place.
TEST(ShareClassData, PutsTheOptionsInTheFreeAddedOptionsAllOrNone) {
  for (const int taken : {0, 1, 2}) {
    FakeWorld world;
    AddRuntime(world, "21");
    LaunchSettings settings = {};
    SetField(settings.classPath, "editor.jar");
    for (int option = 0; option < taken; ++option) ASSERT_TRUE(AddVmOption(settings, "-Dtaken=1"));
    ShareClassData(world.platform(), world.packaged(), {"runtime\\bin", "Dervo", "1.0.0.0"}, settings);
    const std::string added[] = {settings.addedVmOption1.text, settings.addedVmOption2.text,
                                 settings.addedVmOption3.text};
    for (int option = 0; option < taken; ++option) EXPECT_EQ(added[option], "-Dtaken=1");
    if (taken == 2) {
      EXPECT_EQ(added[2], "");
      EXPECT_STREQ(settings.classDataArchive.text, "none (no room for the options among the VM's)");
      continue;
    }
    EXPECT_EQ(added[taken].rfind("-XX:SharedArchiveFile=" + kFolder + "\\dervo-", 0), 0u) << added[taken];
    EXPECT_EQ(added[taken + 1], "-XX:+AutoCreateSharedArchive");
    EXPECT_EQ(std::string(settings.classDataArchive.text),
              added[taken] + " " + added[taken + 1] + " (the VM makes and renews it)");
  }
}

}  // namespace
