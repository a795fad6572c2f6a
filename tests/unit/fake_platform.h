// A scripted platform for unit tests: an in-memory current directory, scripted program candidates and
// environment, and a log of the calls the launcher made. Each world is a platform of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Whether byte begins a double-byte character in code page 932 (Shift JIS), the double-byte code page the
// tests stand in.
inline bool IsCodePage932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The UTF-8 form of a text of code points (UTF-16 units on Windows); a surrogate shows as U+FFFD.
std::string Utf8(const std::wstring& text);

struct FakeEntry {
  enum Kind { kFile, kDirectory } kind = kFile;  // a directory stands for any entry the system will not open
  std::string content;                           // bytes of a file
  std::optional<size_t> readErrorAt;             // a read that reaches this offset fails
  int64_t time = 1;                              // its last-write time, as fileStamp gives it
};

// How a path behaves when the launcher tests it and starts it.
struct FakeCandidate {
  Outcome exists = Outcome::kSucceeded;  // what candidateExists says
  Outcome starts = Outcome::kSucceeded;  // what createChildProcess says
  int32_t startResult = 0x1234;          // the value of a start that succeeds
};

class FakeWorld {
 public:
  FakeWorld();
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  // The tables that act on this world.
  const Platform& platform() const { return platform_; }
  const PackagedPlatform& packaged() const { return packaged_; }

  // Command line: element 0 first. No vector at all when argumentsAvailable is false.
  std::vector<std::wstring> arguments = {L"dervo"};
  bool argumentsAvailable = true;

  std::map<std::string, FakeEntry> entries;    // the current directory
  std::map<std::string, std::string> written;  // files created for writing, with their bytes
  bool failCreate = false;                     // createForWriting fails
  std::optional<size_t> failWriteAfter;        // writeBytes fails once this many bytes were written
  std::optional<size_t> failWrite;             // the writeBytes call of this number (0: the first) fails and
                                               // takes nothing; the calls after it are taken again
  size_t writeCalls = 0;                       // writeBytes calls, failed ones included

  std::map<std::string, FakeCandidate> candidates;  // any other path does not exist (kNotFound)
  std::optional<std::string> path;                  // value of PATH; absent when empty optional
  bool pathUnavailable = false;                     // environmentValue cannot hold the value
  bool doubleByteCodePage = false;                  // lead bytes of code page 932
  // The key under which a path's candidate is found; none: the path itself. Lets several spellings of
  // one file (.\x, C:\case\x, \\?\C:\case\x) stand for one candidate, as on a real file system.
  std::function<std::string(const std::string&)> resolve;
  // The Windows calls' own rules for names, as measured under Wine 8, applied before any candidate is
  // looked at: a test of a name longer than 260 characters fails as not found (ERROR_FILENAME_EXCED_RANGE),
  // and a start of one of 260 or more (ERROR_FILE_NOT_FOUND); a share (\\server\share) cannot be reached
  // (ERROR_BAD_DEV_TYPE) and a name with a character that no file name holds (<>|*?") is invalid
  // (ERROR_INVALID_NAME): both fail otherwise. \\?\ and //?/ before a path name a local file. Off: every
  // name is looked up as it stands, as on POSIX.
  bool windowsNameRules = false;

  // The packaged build's own folder: the folder the launcher was started in, which relative documents
  // are resolved against (a name with a character that no file name holds, <>|"*?, cannot be), and
  // whether the executable's folder can be entered.
  std::wstring startDirectory = L"C:\\docs";
  bool executableDirectoryEnterable = true;
  // Short names: the short form of each path that has one. Any other has none.
  std::map<std::wstring, std::wstring> shortNames;
  // The packaged build's narrowing: the code page's number and its characters beyond ASCII, each with its
  // bytes; any other character it cannot hold, and narrowing writes '?' in its place.
  unsigned codePage = 1252;
  std::map<wchar_t, std::string> codePageCharacters;
  // What the packaged build asks of the system for its message, and the messages it showed. A %1 in the
  // start failure's text stands for the program's name, as in the system's own texts.
  std::optional<std::wstring> currentDirectory = std::wstring(L"C:\\Program Files\\Dervo");
  std::string startFailureText = "The file is no program.";
  uint32_t startFailureNumber = 193;
  // The packaged build's report: the user's folder that holds the product's folder, and faults.
  std::string userFolder = "C:\\Users\\u\\AppData\\Local";
  bool failReportCreate = false;   // createReport fails
  bool failReportPublish = false;  // publishReport cannot put the report in place
  // The packaged build's options files: the folder that holds the user's product folders (none: the
  // user's configuration folder cannot be had), and files looked at by their whole path. A directory
  // stands for anything that is no regular file; a read error at 0 for a file that cannot be opened.
  std::optional<std::wstring> configFolder = std::wstring(L"C:\\Users\\u\\AppData\\Local");
  std::map<std::wstring, FakeEntry> filesByPath;
  struct Message {
    std::string title;
    std::string text;
  };
  std::vector<Message> messages;
  // Class-data sharing: whether the user's folder can be had, whether files can be put in place, and the
  // process id that names a start's own files. Files that createForWriting made count as entries of their
  // folder, and moveIntoPlace makes them entries.
  bool archiveFolderAvailable = true;
  bool failReplace = false;
  bool failRemove = false;
  uint32_t processId = 4242;

  // The running editor's folder, its files in written as "editor/" and their names ("editor/inbox/1-2.request").
  // A sleep moves the clock on and lets the scripted editor act: a new editor takes its lock (and removes
  // "starting") once the clock reaches newEditorLocksAt; an editor that holds the lock and claims takes each
  // request that has waited claimDelay, reads it into editorReceived and removes it.
  EditorFolder editorFolder = EditorFolder::kReady;
  std::wstring editorFolderParent = L"C:\\Users\\u\\AppData\\Local";
  std::string editorName;                     // the name the launcher gave its folder
  std::optional<uint32_t> editorLock;         // the process id of the editor that holds the lock; none: none
  bool editorLockUnreadable = false;          // testEditorLock fails
  bool editorClaims = true;                   // the editor that holds the lock claims requests
  uint32_t claimDelay = 5;                    // how long a request waits before the editor claims it
  bool editorWinsTakeBack = false;            // the editor claims a request just as the launcher takes it back
  std::optional<uint32_t> newEditorLocksAt;   // the clock at which a new editor takes its lock
  std::optional<uint32_t> startingRemovedAt;  // the clock at which "starting" goes with no editor
  // A new editor that takes its lock (with newEditorProcessId) between two of the launcher's tests of it:
  // the tests from this one on (0: the first) find it.
  std::optional<size_t> newEditorLocksAtTest;
  size_t lockTests = 0;
  uint32_t newEditorProcessId = 4242;
  std::map<std::string, uint32_t> editorWrittenAt;  // each editor entry's time of writing on the clock
  std::vector<std::string> editorReceived;          // the requests the editor claimed, as it read them
  uint32_t clock = 100000;                          // monotonicMilliseconds; the same clock dates entries
  std::vector<uint32_t> allowedToFront;             // allowToFront's process ids

  // The editor's entries by name, without "editor/".
  std::vector<std::string> EditorEntries() const;

  std::vector<std::string> calls;         // "exists NAME", "open NAME", "close NAME", "create NAME",
                                          // "test P", "start P", "obtain", "release", "env NAME",
                                          // "absolute P", "enter executable directory", "short P",
                                          // "create report PRODUCT", "publish report", "discard report",
                                          // "show", "look P" (readFileStart), "stamp P",
                                          // "replace A B", "remove P", "find FOLDER PREFIX"
  std::vector<std::string> commandLines;  // the command line of each start
  size_t bytesRequested = 0;              // capacities asked of readBytes, added up
  int openFiles = 0;                      // files open now
  int liveVectors = 0;                    // vectors obtained and not released

  // Only the calls that begin with prefix, e.g. "test " for every candidate tested.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

  // Where the packaged build's report of product lies once it is in place, and where it is written first.
  std::string ReportPath(const std::string& product = "Dervo") const;
  std::string ReportTemporaryPath(const std::string& product = "Dervo") const;

  // State behind the table, for the operations only.
  struct OpenFile {
    std::string name;
    size_t position = 0;
  };
  std::map<FileHandle, OpenFile> openHandles;
  FileHandle nextHandle = 100;
  std::optional<std::string> publishedReport;  // the path publishReport put in place
  std::vector<wchar_t*> elementPointers;

 private:
  Platform platform_;
  PackagedPlatform packaged_;
};
