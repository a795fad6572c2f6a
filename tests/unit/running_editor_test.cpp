// The running editor: the request's form, and the packaged build's decision over the scripted platform
// (no editor, one that takes the document, one that does not, a take-back that loses the race, a burst's
// "starting" marker, one left behind, a folder that is not the user's alone).
#include "launcher/running_editor/running_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/options_files/options_files.h"
#include "launcher/running_editor/request.h"
#include "tests/unit/fake_platform.h"
#include "tests/unit/run_options.h"

namespace {

using Names = std::vector<std::string>;

// Checks the request functions directly on buffers, then runs the whole launcher with the running
// editor's stage on. In those runs the launcher opens the editor folder and tests its lock. If an
// editor holds it, a request is left there, and taken back if it is not claimed in time; if not, a
// marker named starting decides whether this run starts the VM or waits for another's. The outcome
// shows in the exit status (0 when the document was handed over), the folder option on the command
// line, the entries left and the report's last line. Time is the fake world's clock.
std::string Text(const char* bytes, size_t count) { return std::string(bytes, count); }

TEST(RunningEditorRequest, IsWrittenInTheProtocolsOneForm) {
  char buffer[256];
  size_t length = WriteRequest("C:\\Users\\ana\\A\xC3\xB1o\\\xE7\xB7\xA8.dvt", buffer, sizeof buffer);
  EXPECT_EQ(Text(buffer, length), "dervo-request 1\nopen\nC:\\Users\\ana\\A\xC3\xB1o\\\xE7\xB7\xA8.dvt\n");
  // A null document means that there is none and asks for the front action. An empty path is a
  // different thing and is refused below.
  length = WriteRequest(nullptr, buffer, sizeof buffer);
  EXPECT_EQ(Text(buffer, length), "dervo-request 1\nfront\n");
}

// The path is a line of its own, so a line feed in it would break the form. The overlong bytes C0
// AF would decode to a slash, and ED A0 80 to the surrogate U+D800; neither is valid UTF-8. A
// refusal is a length of 0.
TEST(RunningEditorRequest, RefusesWhatNoRequestCanHold) {
  char buffer[64];
  const struct {
    const char* name;
    const char* document;
    size_t capacity;
  } cases[] = {
      {"empty path", "", sizeof buffer},
      {"line feed in the path", "a\nb", sizeof buffer},
      {"not UTF-8", "a\xFF", sizeof buffer},
      {"an overlong form", "\xC0\xAF", sizeof buffer},
      {"a surrogate in UTF-8", "\xED\xA0\x80", sizeof buffer},
      {"does not fit", "C:\\a-long-enough-name-to-need-more-than-the-room-there-is.dvt", 40},
      {"one byte short", "ab", sizeof kRequestHeader - 1 + 5 + 2},
  };
  for (const auto& test : cases) EXPECT_EQ(WriteRequest(test.document, buffer, test.capacity), 0u) << test.name;
  // The exact fit: the header, five bytes for open and its line feed, two for the path and one for
  // the last line feed. With a header of 16 bytes that is 24. No terminating zero is counted.
  EXPECT_NE(WriteRequest("ab", buffer, sizeof kRequestHeader - 1 + 5 + 3), 0u);
}

TEST(RunningEditorRequest, ReadsExactlyTheFormItWrites) {
  const struct {
    // A std::string, because one case holds a zero byte inside the path: 16 + 5 + 5 makes the 26
    // bytes given as its length.
    std::string bytes;
    bool valid;
    RequestAction action;
    std::string path;
  } cases[] = {
      {"dervo-request 1\nopen\n/home/ana/x y.dvt\n", true, RequestAction::kOpen, "/home/ana/x y.dvt"},
      {"dervo-request 1\nfront\n", true, RequestAction::kFront, ""},
      {"dervo-request 1\nopen\n\xE7\xB7\xA8\n", true, RequestAction::kOpen, "\xE7\xB7\xA8"},
      {"", false, {}, ""},
      {"dervo-request 1\n", false, {}, ""},
      {"dervo-request 2\nopen\n/x\n", false, {}, ""},
      {"dervo-request 1\nclose\n/x\n", false, {}, ""},
      {"dervo-request 1\nopen\n/x", false, {}, ""},
      {"dervo-request 1\nopen\n\n", false, {}, ""},
      {"dervo-request 1\nopen\n/x\n/y\n", false, {}, ""},
      {"dervo-request 1\nopen\n/x\n\n", false, {}, ""},
      {"dervo-request 1\nfront\n/x\n", false, {}, ""},
      {"dervo-request 1\r\nopen\r\n/x\r\n", false, {}, ""},
      {std::string("dervo-request 1\nopen\n/a\0b\n", 26), false, {}, ""},
      {"dervo-request 1\nopen\n/\xC3\n", false, {}, ""},
      {"dervo-request 1\nopen\n/\xF4\x90\x80\x80\n", false, {}, ""},
      {"dervo-request 1\nopen\n" + std::string(kLargestRequest, 'a') + "\n", false, {}, ""},
  };
  for (const auto& test : cases) {
    // Starts with a null path, which is also what a front request is expected to show, as the
    // empty string.
    Request request = {RequestAction::kFront, nullptr, 0};
    // Stops at a mismatch, since the fields read below have a meaning only after a successful
    // read.
    ASSERT_EQ(ReadRequest(test.bytes.data(), test.bytes.size(), &request), test.valid) << test.bytes;
    if (!test.valid) continue;
    EXPECT_EQ(request.action, test.action) << test.bytes;
    EXPECT_EQ(request.path == nullptr ? "" : Text(request.path, request.pathLength), test.path) << test.bytes;
  }
  // Every request cut short is no request.
  const std::string whole = "dervo-request 1\nopen\n/x.dvt\n";
  Request request = {};
  // Even the text that lacks only its last line feed is refused. That line feed shows that the
  // path is complete, so a half-written request cannot be taken for a shorter path.
  for (size_t length = 0; length < whole.size(); ++length)
    EXPECT_FALSE(ReadRequest(whole.data(), length, &request)) << length;
}

TEST(RunningEditorRequest, NamesARequestByTheLaunchersProcess) {
  // Digits, a hyphen, then digits or lower-case letters, and the suffix right at the end.
  for (const char* name : {"12-3.request", "4242-00af9.request", "1-z.request"})
    EXPECT_TRUE(IsRequestName(name)) << name;
  // Both parts must be present, the first takes no letters and the second no capitals. Anything
  // after the suffix also makes it a different name.
  for (const char* name : {"", "12-3.request.back", "12-3.requesT", "-3.request", "12-.request", "12-3", "a-3.request",
                           "12-3.request ", "12-A.request", "12_3.request"})
    EXPECT_FALSE(IsRequestName(name)) << name;
}

TEST(RunningEditorRequest, NamesTheFolderByTheInstallFoldersHash) {
  // FNV-1a 64-bit, the published test values.
  EXPECT_EQ(InstallHash(""), 0xcbf29ce484222325u);
  EXPECT_EQ(InstallHash("a"), 0xaf63dc4c8601ec8cu);
  EXPECT_EQ(InstallHash("foobar"), 0x85944171f73967e8u);
  char name[kEditorNameCapacity];
  // The number is written as sixteen lower-case hex digits with its leading zeros, so the name has
  // the same length for any hash: 7 + 16 = 23 characters.
  WriteEditorName(0x0123456789abcdefu, name);
  EXPECT_STREQ(name, "editor-0123456789abcdef");
  WriteEditorName(0, name);
  EXPECT_STREQ(name, "editor-0000000000000000");
}

// The packaged build with the running editor over world, a classpath file and a VM that starts.
class HandOver : public ::testing::Test {
 protected:
  // The normal case that the tests then change: a readable classpath file, a VM that returns 0x60
  // (96 in the report) and a document whose name has characters outside ASCII. No editor holds the
  // lock yet.
  HandOver() {
    world.entries["dervoeditorclasspath"] = FakeEntry{FakeEntry::kFile, "cp o1 o2", {}};
    world.candidates[".\\javaw.exe"] = FakeCandidate{.startResult = 0x60};
    world.arguments = {L"dervo", L"C:\\docs\\A\u00f1o\\\u7de8.dvt"};
    // The VM gets the document by its short name; the running editor gets its own name, whole.
    world.shortNames[L"C:\\docs\\A\u00f1o\\\u7de8.dvt"] = L"C:\\docs\\AO~1\\E~1.DVT";
  }

  // Notes the clock before the run, so Waited() covers the latest run only. The world is kept
  // between runs: a test that runs twice finds the command lines and received requests of both.
  int32_t Run() {
    const RunOptions options = Packaged(world, {.handsOverToRunningEditor = true});
    started = world.clock;
    return RunLauncher(world.platform(), options);
  }

  std::string Report() const { return world.written.at(world.ReportPath()); }
  // The report's lines after the sixth.
  std::string ReportTail() const {
    // Steps past six line ends and returns what follows. This relies on the six fixed lines being
    // there and on no value among them containing a line end of its own.
    const std::string report = Report();
    size_t at = 0;
    for (int line = 0; line < 6; ++line) at = report.find("\r\n", at) + 2;
    return report.substr(at);
  }
  // The option expected with the fixture's default folder parent. The folder's name comes from the
  // hash of the install folder, and the value is quoted.
  std::string FolderOption() const {
    char name[kEditorNameCapacity];
    WriteEditorName(InstallHash("C:\\Program Files\\Dervo"), name);
    return std::string("-Ddervo.instance.folder=\"C:\\Users\\u\\AppData\\Local\\Dervo\\") + name + "-1\"";
  }
  uint32_t Waited() const { return world.clock - started; }

  // The document's whole name in UTF-8: C3 B1 is U+00F1 and E7 B7 A8 is U+7DE8. The short name
  // must not appear in a request.
  static constexpr char kRequest[] = "dervo-request 1\nopen\nC:\\docs\\A\xC3\xB1o\\\xE7\xB7\xA8.dvt\n";
  FakeWorld world;
  uint32_t started = 0;
};

TEST_F(HandOver, WithNoEditorStartsTheVmThatBecomesIt) {
  EXPECT_EQ(Run(), 0x60);
  ASSERT_EQ(world.commandLines.size(), 1u);
  // The folder option after the classpath file's options, before the main class.
  EXPECT_EQ(world.commandLines[0], "javaw -cp cp -Djava.library.path=.\\lib\\Win32 o1 o2 " + FolderOption() +
                                       " com.morvel.editor.Editor \"C:\\docs\\AO~1\\E~1.DVT\"");
  // The marker stays after a successful start. It is the new editor that removes it, once it holds
  // the lock.
  EXPECT_EQ(world.EditorEntries(), Names{"starting"});
  EXPECT_EQ(ReportTail(), "running-editor: starting a new editor\r\n");
  EXPECT_TRUE(Report().rfind("96\r\n", 0) == 0);
  EXPECT_EQ(Waited(), 0u);
}

// Exit status 0 and no VM. The report begins with running: and the editor's process in place of a
// start result, and its document line still has the short name although the request carried the
// whole one.
TEST_F(HandOver, GivesTheDocumentToTheEditorThatRuns) {
  world.editorLock = 777;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(world.commandLines.empty());
  EXPECT_EQ(world.editorReceived, Names{kRequest});
  EXPECT_TRUE(world.EditorEntries().empty());
  // Only the process that holds the lock is allowed to come to the front.
  EXPECT_EQ(world.allowedToFront, std::vector<uint32_t>{777});
  EXPECT_EQ(Report(),
            "running:777\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"C:\\docs\\AO~1\\E~1.DVT\"\r\njavaw\r\n"
            "running-editor: taken by 777\r\n");
  EXPECT_LT(Waited(), 100u);
}

TEST_F(HandOver, WithoutADocumentOnlyBringsTheEditorToTheFront) {
  world.editorLock = 777;
  world.arguments = {L"dervo"};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(world.editorReceived, Names{"dervo-request 1\nfront\n"});
}

// The document must not be lost when the editor hangs: after the claim's wait the request is
// withdrawn and this run starts its own VM, still with the folder option. No marker is made, as an
// editor already holds the lock.
TEST_F(HandOver, TakesTheRequestBackFromAnEditorThatDoesNotClaimIt) {
  world.editorLock = 777;
  world.editorClaims = false;
  EXPECT_EQ(Run(), 0x60);
  ASSERT_EQ(world.commandLines.size(), 1u);
  EXPECT_NE(world.commandLines[0].find(FolderOption()), std::string::npos);
  EXPECT_TRUE(world.editorReceived.empty());
  // No request is left behind, in the inbox or the outbox.
  EXPECT_TRUE(world.EditorEntries().empty());
  EXPECT_EQ(ReportTail(), "running-editor: not taken from 777\r\n");
  EXPECT_GE(Waited(), kClaimWaitMilliseconds);
  // The 50 milliseconds leave room for the steps in which the launcher looks again.
  EXPECT_LT(Waited(), kClaimWaitMilliseconds + 50);
}

// The editor claims the request just as the launcher gives up. The failed take-back proves that
// the document has been taken, so starting a VM as well would open it twice.
TEST_F(HandOver, ATakeBackThatLosesTheRaceLeavesTheDocumentWithTheEditor) {
  world.editorLock = 777;
  world.editorClaims = false;
  world.editorWinsTakeBack = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(world.commandLines.empty());
  EXPECT_EQ(world.editorReceived, Names{kRequest});
  EXPECT_TRUE(world.EditorEntries().empty());
  EXPECT_TRUE(Report().rfind("running:777\r\n", 0) == 0);
}

TEST_F(HandOver, WaitsForTheNewEditorThatAnotherLauncherStarts) {
  world.written["editor/starting"] = "";
  // Recent enough to be believed, so this run waits for the other launcher's editor and does not
  // start a second one.
  world.editorWrittenAt["starting"] = world.clock - 100;
  // The lock appears after 300 milliseconds and the request is claimed soon after, so the whole
  // wait stays below 400.
  world.newEditorLocksAt = world.clock + 300;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(world.commandLines.empty());
  EXPECT_EQ(world.editorReceived, Names{kRequest});
  EXPECT_TRUE(Report().rfind("running:4242\r\n", 0) == 0);
  EXPECT_LT(Waited(), 400u);
}

// The lock never appears. After one full wait the run starts its own VM, and a marker is still in
// place for the editor it may become.
TEST_F(HandOver, ANewEditorThatNeverComesCostsTheBoundedWaitOnce) {
  world.written["editor/starting"] = "";
  world.editorWrittenAt["starting"] = world.clock;
  EXPECT_EQ(Run(), 0x60);
  EXPECT_EQ(world.commandLines.size(), 1u);
  EXPECT_EQ(world.EditorEntries(), Names{"starting"});
  EXPECT_EQ(ReportTail(), "running-editor: no editor started\r\n");
  EXPECT_GE(Waited(), kNewEditorWaitMilliseconds);
  EXPECT_LT(Waited(), kNewEditorWaitMilliseconds + 50);
}

// The two waits add up: the claim's wait begins when the lock appears, here after 1000
// milliseconds, and is not shortened by the time already spent.
TEST_F(HandOver, ANewEditorThatLocksButNeverClaimsCostsTheClaimsWaitAfterIt) {
  world.written["editor/starting"] = "";
  world.editorWrittenAt["starting"] = world.clock;
  world.newEditorLocksAt = world.clock + 1000;
  world.editorClaims = false;
  EXPECT_EQ(Run(), 0x60);
  EXPECT_EQ(ReportTail(), "running-editor: not taken from 4242\r\n");
  EXPECT_TRUE(world.EditorEntries().empty());
  EXPECT_GE(Waited(), 1000 + kClaimWaitMilliseconds);
  EXPECT_LT(Waited(), 1000 + kClaimWaitMilliseconds + 50);
}

TEST_F(HandOver, StartsItsOwnVmAtOnceWhenTheStarterGaveUp) {
  // The launcher that made the marker removes it when its VM did not start, and no editor ever locks.
  world.written["editor/starting"] = "";
  world.editorWrittenAt["starting"] = world.clock;
  // The marker's removal ends the wait early. It is noticed within the next 20 milliseconds, far
  // below the full wait for a new editor.
  world.startingRemovedAt = world.clock + 20;
  EXPECT_EQ(Run(), 0x60);
  EXPECT_EQ(ReportTail(), "running-editor: no editor started\r\n");
  EXPECT_TRUE(world.EditorEntries().empty());
  EXPECT_GE(Waited(), 20u);
  EXPECT_LT(Waited(), 40u);
}

TEST_F(HandOver, ReplacesAMarkerLeftBehind) {
  // Older than the bound: left by a launcher or an editor that died. This run starts the editor at once.
  world.written["editor/starting"] = "";
  // Exactly as old as the bound, which already counts as left behind.
  world.editorWrittenAt["starting"] = world.clock - kStaleStartingMilliseconds;
  EXPECT_EQ(Run(), 0x60);
  EXPECT_EQ(ReportTail(), "running-editor: starting a new editor\r\n");
  EXPECT_EQ(world.EditorEntries(), Names{"starting"});
  // The marker was made anew and not just left in place: its time is now this run's, so other
  // launchers will wait for this editor.
  EXPECT_EQ(world.editorWrittenAt.at("starting"), world.clock);
  EXPECT_EQ(Waited(), 0u);
}

TEST_F(HandOver, AnEditorThatLockedJustBeforeItsMarkerWasMadeGetsTheDocument) {
  // The editor took its lock and removed the last "starting" between this run's first test of the lock
  // and its own marker: the second test finds it, and the marker goes again.
  world.newEditorLocksAtTest = 1;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(world.commandLines.empty());
  EXPECT_EQ(world.editorReceived, Names{kRequest});
  EXPECT_TRUE(world.EditorEntries().empty());
  EXPECT_TRUE(Report().rfind("running:4242\r\n", 0) == 0);
}

// A marker left here would make the next launchers wait for an editor that is not coming. It is
// removed once.
TEST_F(HandOver, RemovesItsMarkerWhenItsVmDidNotStart) {
  world.candidates.clear();
  EXPECT_EQ(Run(), kNoProcess);
  EXPECT_TRUE(world.EditorEntries().empty());
  EXPECT_EQ(world.CallsStartingWith("remove entry starting"), Names{"remove entry starting"});
}

// An editor is set to hold the lock, to show that it is not even tested. The VM starts without the
// folder option and no marker is made, so nothing is read from or left in that folder.
TEST_F(HandOver, NeverUsesAFolderThatIsNotTheUsersAlone) {
  world.editorFolder = EditorFolder::kNotUsersAlone;
  world.editorLock = 777;
  EXPECT_EQ(Run(), 0x60);
  ASSERT_EQ(world.commandLines.size(), 1u);
  EXPECT_EQ(world.commandLines[0].find("-Ddervo.instance.folder"), std::string::npos);
  EXPECT_TRUE(world.EditorEntries().empty());
  EXPECT_TRUE(world.CallsStartingWith("test lock").empty());
  EXPECT_EQ(ReportTail(), "running-editor: folder not the user's alone\r\n");
}

TEST_F(HandOver, StartsAsBeforeWhenTheDocumentCannotBeWrittenWhole) {
  world.editorLock = 777;
  // A lone surrogate has no UTF-8 form, so no request can hold this path. The VM can still open
  // the document by its short name, so the run falls back to starting one.
  world.arguments = {L"dervo", L"C:\\docs\\\xD800.dvt"};
  world.shortNames[L"C:\\docs\\\xD800.dvt"] = L"C:\\docs\\X~1.DVT";
  EXPECT_EQ(Run(), 0x60);
  EXPECT_TRUE(world.editorReceived.empty());
  EXPECT_EQ(ReportTail(), "running-editor: document not handed over\r\n");
}

TEST_F(HandOver, AFolderTheCodePageCannotHoldGoesByItsShortName) {
  // This parent has a character that the code page lacks, and no short name is known for the
  // folder yet. The first run therefore goes without the option.
  world.editorFolderParent = L"C:\\Users\\\u7de8\\AppData\\Local";
  EXPECT_EQ(Run(), 0x60);
  EXPECT_EQ(world.commandLines[0].find("-Ddervo.instance.folder"), std::string::npos);
  EXPECT_EQ(ReportTail(), "running-editor: folder not held by the code page\r\n");
  EXPECT_TRUE(world.CallsStartingWith("test lock").empty());

  FakeWorld& again = world;
  again.calls.clear();
  char name[kEditorNameCapacity];
  WriteEditorName(InstallHash("C:\\Program Files\\Dervo"), name);
  // Only the 23 characters of the name are widened, without the terminating zero, and the folder's
  // suffix is added. The short name is found only if this matches the folder's path exactly.
  const std::wstring longName = L"C:\\Users\\\u7de8\\AppData\\Local\\Dervo\\" +
                                std::wstring(name, name + sizeof "editor-0123456789abcdef" - 1) + L"-1";
  again.shortNames[longName] = L"C:\\Users\\E~1\\AppData\\Local\\Dervo\\SHORT~1";
  EXPECT_EQ(Run(), 0x60);
  EXPECT_NE(
      world.commandLines.back().find(" -Ddervo.instance.folder=\"C:\\Users\\E~1\\AppData\\Local\\Dervo\\SHORT~1\" "),
      std::string::npos);
}

TEST_F(HandOver, AFolderTooLongForTheVmsAddedOptionIsNeverUsed) {
  // The folder's option, quotes and all, one byte more than an added option holds.
  const size_t parent =
      kAddedVmOptionCapacity - FolderOption().size() + std::string("C:\\Users\\u\\AppData\\Local").size();
  // The default option has 82 bytes, 24 of them the parent, so 58 surround it. A parent of
  // capacity - 58 makes the option as long as the capacity, leaving no room for the terminating
  // zero. The three characters of the drive are part of that length.
  world.editorFolderParent = L"C:\\" + std::wstring(parent - 3, L'x');
  world.editorLock = 777;
  EXPECT_EQ(Run(), 0x60);
  EXPECT_EQ(world.commandLines[0].find("-Ddervo.instance.folder"), std::string::npos);
  EXPECT_EQ(ReportTail(), "running-editor: folder too long\r\n");
  EXPECT_TRUE(world.CallsStartingWith("test lock").empty());
  EXPECT_TRUE(world.editorReceived.empty());

  // One byte shorter, it fits, and the running editor takes the document.
  world.editorFolderParent.pop_back();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(world.editorReceived.size(), 1u);
}

// An unknown lock state is not taken for a free one: no marker is made and no request is left, but
// the user still gets a VM.
TEST_F(HandOver, AnUnreadableLockStartsTheVmAsBefore) {
  world.editorLockUnreadable = true;
  EXPECT_EQ(Run(), 0x60);
  EXPECT_TRUE(world.EditorEntries().empty());
  EXPECT_EQ(ReportTail(), "running-editor: lock not readable\r\n");
}

TEST_F(HandOver, IsNeverTriedWithoutTheStage) {
  world.editorLock = 777;
  const RunOptions options = Packaged(world);
  EXPECT_EQ(RunLauncher(world.platform(), options), 0x60);
  EXPECT_TRUE(world.CallsStartingWith("open editor folder").empty());
  EXPECT_EQ(world.commandLines[0].find("-Ddervo.instance.folder"), std::string::npos);
  // Without the stage the report ends after the six fixed lines, even though an editor holds the
  // lock.
  EXPECT_EQ(Report(), "96\r\ndervoeditorclasspath\r\no1\r\no2\r\n\"C:\\docs\\AO~1\\E~1.DVT\"\r\njavaw\r\n");
}

TEST_F(HandOver, IsNotTriedWhenSomethingStandsAgainstTheStart) {
  world.editorLock = 777;
  // Without a classpath file the start is already ruled out, and that is settled before the editor
  // folder is opened. The document is then not handed over, even to an editor that is running.
  world.entries.clear();
  EXPECT_EQ(Run(), kNoProcess);
  EXPECT_TRUE(world.CallsStartingWith("open editor folder").empty());
  EXPECT_TRUE(world.editorReceived.empty());
}

}  // namespace
