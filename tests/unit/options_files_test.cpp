// The packaged build's options files and the argument files its classpath file names, over whole runs
// on the scripted platform: what the VM's command line holds, what the report says, and what stops a
// start.
#include "launcher/options_files/options_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"
#include "launcher/launcher.h"
#include "tests/unit/fake_platform.h"
#include "tests/unit/run_options.h"

namespace {

// The path lies in the folder that FakeWorld gives as its default currentDirectory. It serves as a
// key of filesByPath, a map that matches whole paths character for character, so a changed folder
// name in the fake has to be followed here.
const std::wstring kPackagerFile = L"C:\\Program Files\\Dervo\\dervo.jvmargs";
// This is FakeWorld's default configFolder with \Dervo\dervo.jvmargs added. A test that sets
// another configFolder needs another key, as kForeignUserFile shows.
const std::wstring kUserFile = L"C:\\Users\\u\\AppData\\Local\\Dervo\\dervo.jvmargs";
// A user's folder whose name the code page (1252 in the fake) cannot hold.
const std::wstring kForeignFolder = L"C:\\Users\\\u03A9";
// Constants of one source file are initialized in the order they are written, so kForeignFolder
// has to stay above this line.
const std::wstring kForeignUserFile = kForeignFolder + L"\\Dervo\\dervo.jvmargs";

// Everything before the options files, and the main class after them, as the VM receives them.
const std::string kLineStart = "javaw -cp cp -Djava.library.path=.\\lib\\Win32 o1 o2 ";
const std::string kLineEnd = "com.morvel.editor.Editor ";
// The report of a packaged run with RunIn's defaults: the start's result 100, the classpath file's
// name, its options o1 and o2, an empty line and the program's name. It fits only runs with that
// result and those two options; lines about options files come after it.
const std::string kSixLines = "100\r\ndervoeditorclasspath\r\no1\r\no2\r\n\r\njavaw\r\n";

// The VM's command line with these arguments between the classpath file's options and the main class.
std::string LineWith(const std::string& arguments) {
  // Each argument brings its own trailing space, so an empty string gives exactly the line of a
  // start without options files.
  std::string line = kLineStart;
  line += arguments;
  line += kLineEnd;
  return line;
}

// The empty third member means that no read fails; a test that wants a read error builds its
// FakeEntry itself.
FakeEntry File(const std::string& content) { return FakeEntry{FakeEntry::kFile, content, {}}; }

// Inside this namespace the plain name Outcome means this struct and hides the Outcome that
// FakeCandidate uses for exists and starts.
struct Outcome {
  int32_t status;
  std::string commandLine;  // empty: nothing started
  std::string report;
  std::string message;  // empty: none shown
};

// Runs the launcher once on a world the test has already scripted, then gathers what the world
// recorded. It overwrites the classpath file's entry and the candidate .\javaw.exe, so a test
// cannot script these two beforehand; the classpath file's text goes in as an argument instead.
Outcome RunIn(FakeWorld& world, const RunOptions& options, const std::string& classpathFile = "cp o1 o2") {
  world.entries["dervoeditorclasspath"] = File(classpathFile);
  // The result 100 differs from FakeCandidate's default 0x1234, and comes back both as the run's
  // status and as the first line of the report.
  world.candidates[".\\javaw.exe"] = FakeCandidate{.startResult = 100};
  Outcome run = {RunLauncher(world.platform(), options), "", "", ""};
  if (!world.commandLines.empty()) run.commandLine = world.commandLines.back();
  // A packaged run's report is looked for at its final path, any other run's under dervo.out. If
  // there is none, the text stays empty, so a missing report and an empty one look alike to the
  // tests.
  const auto report = world.written.find(options.packaged != nullptr ? world.ReportPath() : "dervo.out");
  if (report != world.written.end()) run.report = report->second;
  if (!world.messages.empty()) run.message = world.messages.back().text;
  return run;
}

// Each row expects a start with status 100, so a file that is left out never stops the editor. The
// row with the NUL byte marks the edge of what is looked at: 512 spaces fill offsets 0 to 511, and
// the NUL at offset 512 is the first byte beyond.
TEST(OptionsFiles, HandsTheFilesThatAreThereToTheVmThePackagersFirst) {
  // The quotes enclose the @ as well as the path. They are expected around the user's path too,
  // though it holds no space.
  const std::string packagerArgument = "\"@C:\\Program Files\\Dervo\\dervo.jvmargs\" ";
  const std::string userArgument = "\"@C:\\Users\\u\\AppData\\Local\\Dervo\\dervo.jvmargs\" ";
  const std::string packagerLine = "options-file: C:\\Program Files\\Dervo\\dervo.jvmargs\r\n";
  const std::string userLine = "options-file: C:\\Users\\u\\AppData\\Local\\Dervo\\dervo.jvmargs\r\n";
  const struct {
    const char* name;
    std::map<std::wstring, FakeEntry> files;
    bool configFolder;
    std::string arguments;  // between the classpath file's options and the main class
    std::string reportLines;
  } cases[] = {
      {"none", {}, true, "", ""},
      {"the packager's", {{kPackagerFile, File("-Xmx1g")}}, true, packagerArgument, packagerLine},
      {"the user's", {{kUserFile, File("-Xmx2g")}}, true, userArgument, userLine},
      {"both, the user's last so that it wins",
       {{kPackagerFile, File("-Xmx1g")}, {kUserFile, File("-Xmx2g")}},
       true,
       packagerArgument + userArgument,
       packagerLine + userLine},
      {"an empty file is still a file", {{kUserFile, File("")}}, true, userArgument, userLine},
      {"no configuration folder: the packager's alone",
       {{kPackagerFile, File("-Xmx1g")}, {kUserFile, File("-Xmx2g")}},
       false,
       packagerArgument,
       packagerLine},
      // Only what the first bytes hold is looked at.
      {"a NUL byte after the first 512 bytes",
       {{kUserFile, File(std::string(512, ' ') + std::string(1, '\0'))}},
       true,
       userArgument,
       userLine},
      {"a folder of that name is left out",
       {{kUserFile, FakeEntry{FakeEntry::kDirectory, "", {}}}},
       true,
       "",
       "options-file-left-out: C:\\Users\\u\\AppData\\Local\\Dervo\\dervo.jvmargs\r\n"},
      {"a file that cannot be read is left out",
       {{kPackagerFile, FakeEntry{FakeEntry::kFile, "-Xmx1g", size_t{0}}}, {kUserFile, File("-Xmx2g")}},
       true,
       userArgument,
       // The files handed over first, in the order the VM reads them, then those left out.
       userLine + "options-file-left-out: C:\\Program Files\\Dervo\\dervo.jvmargs\r\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakeWorld world;
    world.filesByPath = test.files;
    // Without a configuration folder the user's file is still in filesByPath, so the row shows
    // that the launcher does not find it by any other way.
    if (!test.configFolder) world.configFolder.reset();
    const Outcome run = RunIn(world, Packaged(world));
    EXPECT_EQ(run.status, 100);
    EXPECT_EQ(run.commandLine, LineWith(test.arguments));
    EXPECT_EQ(run.report, kSixLines + test.reportLines);
    EXPECT_EQ(run.message, "");
    EXPECT_EQ(world.openFiles, 0);
  }
}

TEST(OptionsFiles, NarrowsAUsersFolderOutsideTheCodePageToItsShortNameOrLeavesTheFileOut) {
  {
    FakeWorld world;
    world.configFolder = kForeignFolder;
    world.filesByPath[kForeignUserFile] = File("-Xmx2g");
    // The short name is looked up for the whole path of the file, not for the folder alone, so the
    // key is the full long path. The command line and the report are both expected to carry the
    // short form.
    world.shortNames[kForeignUserFile] = L"C:\\Users\\8D2F~1\\Dervo\\DERVO~1.JVM";
    const Outcome run = RunIn(world, Packaged(world));
    EXPECT_EQ(run.commandLine, LineWith("\"@C:\\Users\\8D2F~1\\Dervo\\DERVO~1.JVM\" "));
    EXPECT_EQ(run.report, kSixLines + "options-file: C:\\Users\\8D2F~1\\Dervo\\DERVO~1.JVM\r\n");
  }
  {
    // No short name: the editor starts without the file, and the report says which it left out.
    FakeWorld world;
    world.configFolder = kForeignFolder;
    world.filesByPath[kForeignUserFile] = File("-Xmx2g");
    const Outcome run = RunIn(world, Packaged(world));
    EXPECT_EQ(run.status, 100);
    EXPECT_EQ(run.commandLine, LineWith(""));
    // The one character that code page 1252 cannot hold, U+03A9, appears as a single question
    // mark. Such a path names no real file, so it may stand in the report but not on the command
    // line.
    EXPECT_EQ(run.report, kSixLines + "options-file-left-out: C:\\Users\\?\\Dervo\\dervo.jvmargs\r\n");
  }
}

// "@", the path and two quotes must fit the VM's argument: 996 bytes of path do, 997 do not.
TEST(OptionsFiles, LeavesOutAFileWhoseArgumentWouldNotFit) {
  const std::wstring tail = L"\\Dervo\\dervo.jvmargs";
  // The two lengths lie on either side of the limit. With a capacity of 1000, a path of 996 bytes
  // makes an argument of 999 and fits; one of 997 makes 1000 and does not, so the argument has to
  // stay shorter than the capacity.
  for (const size_t length : {kOptionsFileArgumentCapacity - 4, kOptionsFileArgumentCapacity - 3}) {
    SCOPED_TRACE(length);
    FakeWorld world;
    // The drive and its backslash take 3 characters and the tail 20, so a length of 996 leaves 973
    // for the folder's name. All are ASCII, so that characters and narrowed bytes count the same.
    const std::wstring folder = L"C:\\" + std::wstring(length - 3 - tail.size(), L'f');
    world.configFolder = folder;
    const std::wstring path = folder + tail;
    // Checks the arithmetic above before the run, since a path one character off would test the
    // wrong side of the limit.
    ASSERT_EQ(path.size(), length);
    world.filesByPath[path] = File("-Xmx2g");
    const Outcome run = RunIn(world, Packaged(world));
    const std::string narrowed = Utf8(path);
    const bool fits = length == kOptionsFileArgumentCapacity - 4;
    std::string argument;
    if (fits) {
      argument = "\"@";
      argument += narrowed;
      argument += "\" ";
    }
    EXPECT_EQ(run.commandLine, LineWith(argument));
    std::string report = kSixLines;
    report += fits ? "options-file: " : "options-file-left-out: ";
    report += narrowed;
    report += "\r\n";
    EXPECT_EQ(run.report, report);
  }
}

// A file that is there but in the wrong encoding stops the start, unlike one that cannot be read,
// which is left out. The packager's file is sound in each row, yet it does not get the editor
// started on its own.
TEST(OptionsFiles, RefusesAFileWithAByteOrderMarkOrANulAndSaysHowToSaveIt) {
  // Contents with a NUL are built with an explicit length, because a std::string made from the
  // bare literal would end at the first NUL. The UTF-16 row without a mark is caught by its NUL
  // bytes alone, and the last row has its NUL at offset 7, well within the first 512 bytes.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"UTF-8 with its mark", "\xEF\xBB\xBF-Xmx2g"},
      {"UTF-16 little-endian", std::string("\xFF\xFE-\0X\0", 6)},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0-\0X", 6)},
      {"UTF-16 without a mark", std::string("-\0X\0m\0x\0", 8)},
      {"a NUL among the first bytes", std::string("-Xmx2g\n\0", 8)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakeWorld world;
    world.filesByPath[kPackagerFile] = File("-Xmx1g");
    world.filesByPath[kUserFile] = File(test.content);
    const Outcome run = RunIn(world, Packaged(world));
    EXPECT_EQ(run.status, kNoProcess);
    EXPECT_EQ(run.commandLine, "");
    EXPECT_EQ(run.message,
              "The editor cannot start: its options file \"C:\\Users\\u\\AppData\\Local\\Dervo\\dervo.jvmargs\" begins "
              "with a byte-order mark or holds a NUL byte, and Java reads an options file only as plain text without "
              "one.\n\nOpen the file in a text editor and save it as ANSI, or as UTF-8 without a byte-order mark (in "
              "Notepad: the encoding \"UTF-8\", not \"UTF-8 with BOM\" or \"UTF-16\"). Or rename the file, and the "
              "editor starts without it.\n\nThe launch report is in \"" +
                  world.ReportPath() + "\".");
  }
}

// The rule holds for each token that begins with a single @, the class path included. An @ alone
// is looked up under the empty name, which no entry has, and so counts as missing.
TEST(ArgumentFiles, AClasspathFileTokenNamingNoReadableFileStartsNothing) {
  const struct {
    const char* name;
    std::string classpathFile;
    std::map<std::string, FakeEntry> entries;
    bool starts;
    std::string shown;  // the file the message names
  } cases[] = {
      {"a missing file as an option", "cp @missing.args o2", {}, false, "missing.args"},
      {"a missing file as the class path", "@cp.args o1 o2", {}, false, "cp.args"},
      {"a folder", "cp o1 @folder", {{"folder", FakeEntry{FakeEntry::kDirectory, "", {}}}}, false, "folder"},
      {"an @ alone names the empty name", "cp @ o2", {}, false, ""},
      {"a file that is there", "cp @vm.args o2", {{"vm.args", File("-Xmx1g")}}, true, ""},
      {"@@ stands for a token that begins with @", "cp @@not-a-file o2", {}, true, ""},
      {"an @ inside a token names no file", "cp -Da=@b o2", {}, true, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakeWorld world;
    // These files go into the current directory by bare name, not into filesByPath, since a token
    // of the classpath file names them relative to that folder.
    for (const auto& [name, entry] : test.entries) world.entries[name] = entry;
    const Outcome run = RunIn(world, Packaged(world), test.classpathFile);
    EXPECT_EQ(run.status, test.starts ? 100 : kNoProcess);
    // For the rows that start, only the fact of a start is checked here, not how the tokens appear
    // on the command line.
    EXPECT_EQ(run.commandLine.empty(), !test.starts);
    if (!test.starts) {
      EXPECT_EQ(run.message,
                "The editor cannot start: its classpath file \"dervoeditorclasspath\" names the options file \"" +
                    test.shown +
                    "\", which is missing or cannot be read in the folder \"C:\\Program Files\\Dervo\".\n\nReinstall "
                    "the editor, or tell its supplier.\n\nThe launch report is in \"" +
                    world.ReportPath() + "\".");
    }
    // Checked for both kinds of row, so a refused start has to close what it opened just as a
    // successful one does.
    EXPECT_EQ(world.openFiles, 0);
  }
}

// The exact build keeps its behaviour: it looks at no options file and hands every token over as it is.
TEST(ArgumentFiles, TheExactBuildLooksAtNoneOfThem) {
  // Everything here would stop a packaged run: the user's file begins with a byte-order mark and
  // @missing names no entry. The exact build is expected to start all the same.
  FakeWorld world;
  world.filesByPath[kPackagerFile] = File("-Xmx1g");
  world.filesByPath[kUserFile] = File("\xEF\xBB\xBF-Xmx2g");
  const Outcome run = RunIn(world, kExact, "cp @missing o2");
  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.commandLine, "javaw -cp cp -Djava.library.path=.\\lib\\Win32 @missing o2 com.morvel.editor.Editor ");
  // The report ends after the program's name, with no line about options files. It is written out
  // because kSixLines has o1 where this run has @missing.
  EXPECT_EQ(run.report, "100\r\ndervoeditorclasspath\r\n@missing\r\no2\r\n\r\njavaw\r\n");
  // The world logs a "look" for each readFileStart, so an empty list shows that the files were not
  // even opened for a check, which the command line alone could not prove.
  EXPECT_EQ(world.CallsStartingWith("look ").size(), 0u);
}

}  // namespace
