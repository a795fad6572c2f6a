// The launcher's operations on POSIX systems.
#pragma once

#include <climits>
#include <cstddef>

#include "platform/platform.h"

// The launcher's own arguments are held to the bounds of a Windows command line: 32767 characters and
// the NUL, which hold at most 16384 arguments. A longer argument list gives no argument vector.
inline constexpr size_t kArgumentUnitCapacity = 32768;
inline constexpr size_t kArgumentElementCapacity = 16384;
// The VM's argv is the command line split again, with the same bounds.
inline constexpr size_t kChildArgumentTextCapacity = 32768;
inline constexpr size_t kChildArgumentCapacity = kArgumentElementCapacity + 1;

// What the POSIX operations keep during a run. Owned by the entry function.
struct PosixPlatformState {
  int argumentCount;                                        // the process's argc, from main
  char** arguments;                                         // the process's argv; outlives the run
  wchar_t argumentUnits[kArgumentUnitCapacity];             // each argument widened, NUL-terminated
  wchar_t* argumentElements[kArgumentElementCapacity + 1];  // the vector handed out, null-terminated
  // The packaged build needs its own path only while it enters its folder, before the VM's arguments are
  // made: the two share their memory, and so the first page of it, which a run then touches once.
  union {
    char executablePath[PATH_MAX];                       // the packaged build's: its own file, then its folder
    char childArgumentText[kChildArgumentTextCapacity];  // the VM's arguments, NUL-terminated
  };
  char* childArguments[kChildArgumentCapacity + 1];  // the VM's argv, null-terminated
  int lastStartError;                                // why the last posix_spawn failed
  // The packaged build's report, written after the VM's arguments were made.
  char reportPath[PATH_MAX];           // in the user's state folder for the product
  char reportTemporaryPath[PATH_MAX];  // this run's report until it is put in place
  bool reportPublished;                // this run's report is in place
  // The running editor's folder, and a name in it joined to it.
  char editorFolder[PATH_MAX];
  char editorEntryPath[PATH_MAX];
};

// The table of the POSIX operations for a process started with argc and argv. state must outlive every
// use of the table.
[[nodiscard]] Platform PosixPlatform(PosixPlatformState& state, int argc, char** argv);

// The packaged build's operations on POSIX systems, each named like the entry of the table it fills.
// Declared here, so that the packaged build's table is a constant of the entry, fixed when the launcher
// is linked.
struct PackagedPosixOperations {
  static Resolved AbsolutePath(const wchar_t* path, wchar_t* absolute, size_t capacity);
  static bool EnterExecutableDirectory(PosixPlatformState& state);
  static Narrowed NarrowArgument(const wchar_t* element, char* target, size_t capacity, uint32_t* character);
  static bool ShortPath(const wchar_t* path, wchar_t* shortPath, size_t capacity);
  static unsigned CodePage();
  static bool CurrentDirectory(wchar_t* directory, size_t capacity);
  static void DisplayArgument(const wchar_t* text, char* display, size_t capacity);
  static void DisplayNarrow(const char* text, char* display, size_t capacity);
  static uint32_t DescribeStartFailure(PosixPlatformState& state, const char* program, char* text, size_t capacity);
  static bool CreateReport(PosixPlatformState& state, const char* productName, FileHandle* file);
  static bool PublishReport(PosixPlatformState& state, FileHandle file, bool complete);
  static bool ReportLocation(PosixPlatformState& state, char* display, size_t capacity);
  static void ShowFailure(const char* title, const char* text);
  static bool UserConfigFolder(const char* productName, wchar_t* folder, size_t capacity);
  static FileStart ReadFileStart(const wchar_t* path, char* bytes, size_t capacity, size_t* count);
  static EditorFolder OpenEditorFolder(PosixPlatformState& state, const char* productName, const char* editorName,
                                       wchar_t* folder, size_t capacity);
  static Outcome TestEditorLock(PosixPlatformState& state, uint32_t* processId);
  static bool CreateEditorEntry(PosixPlatformState& state, const char* name, FileHandle* file);
  static Outcome RenameEditorEntry(PosixPlatformState& state, const char* from, const char* to);
  static bool RemoveEditorEntry(PosixPlatformState& state, const char* name);
  static Outcome EditorEntryAge(PosixPlatformState& state, const char* name, uint32_t* milliseconds);
  static uint32_t MonotonicMilliseconds();
  static void SleepMilliseconds(uint32_t milliseconds);
  static bool ExactText(const wchar_t* text, char* utf8, size_t capacity);
  static void AllowToFront(uint32_t processId);
  // Class-data sharing (class_data_sharing_operations.cpp).
  static bool ArchiveFolder(const char* productName, char* folder, size_t capacity);
  static bool FileStampOf(const char* path, FileStamp* stamp);
  static bool MoveIntoPlace(const char* from, const char* to);
  static bool RemoveFile(const char* path);
  static bool FindEntry(const char* folder, const char* prefix, const char* suffix, char* name, size_t capacity);
  static uint32_t ProcessId();
  static constexpr const char* kBaseArchiveName = "lib/server/classes.jsa";
  static constexpr const char* kVmLibraryName = "lib/server/libjvm.so";
  static constexpr char kClassPathSeparator = ':';
};

// The packaged build's operations on POSIX systems, acting on the same state.
[[nodiscard]] constexpr PackagedPlatform PackagedPosixPlatform(PosixPlatformState& state) {
  return PackagedTableOf<PackagedPosixOperations>(state);
}

// Follows the links that path (capacity bytes with the NUL) names, one after another, in place, to the
// file at their end; a relative target is read from the folder of its link. Folders on the way are left
// as they are: a link to a folder leads to the same entries. False when a link cannot be read or leads
// nowhere, when the chain is longer than the system follows, or when a path does not fit; path is then
// unspecified.
[[nodiscard]] bool FollowLinksToFile(char* path, size_t capacity);

// Makes every folder of path that is missing, as the user's alone (0700); false when the last is then no
// folder.
[[nodiscard]] bool MakeFolders(char* path);
