// The launcher's operations on Windows.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "platform/windows_rules/command_line_splitting.h"

// The longest value an environment variable can have is 32767 UTF-16 units; in a double-byte code page
// each may take two bytes.
inline constexpr size_t kEnvironmentValueCapacity = 2 * 32767 + 1;
// The longest path Windows knows, in UTF-16 units with the NUL.
inline constexpr size_t kLongestPathCapacity = 32768;
// CreateProcessA takes at most 32767 characters of command line, NUL included.
inline constexpr size_t kCommandLineCopyCapacity = 32768;
// An argument is part of a command line of at most 32767 units, and a path has at most as many; narrowed
// or made into display text, each unit takes at most three bytes (UTF-8), and the NUL one more.
inline constexpr size_t kConversionCapacity = 3 * 32767 + 1;
// The message that says why nothing was started, widened for the message box: its UTF-8 bytes are as
// many units at most.
inline constexpr size_t kMessageTextCapacity = 8192;
inline constexpr size_t kMessageTitleCapacity = 1024;
// A name the program search formed, widened: it has fewer than 270 characters.
inline constexpr size_t kCandidateNameUnits = 300;
// The product's name, widened; the configuration allows at most 100 characters.
inline constexpr size_t kProductNameUnits = 256;
// The running editor's folder and a name in it: the launcher hands over no longer folder than a document.
inline constexpr size_t kEditorPathCapacity = 2048 + 64;

// What the Windows operations keep during a run. Owned by the entry function.
struct WindowsPlatformState {
  char environmentValue[kEnvironmentValueCapacity];  // the value environmentValue hands out
  char commandLineCopy[kCommandLineCopyCapacity];    // the writable line CreateProcessA is given
  unsigned long lastStartError;                      // why the last CreateProcessA failed
  // The packaged build's operations alone use these.
  wchar_t executablePath[kLongestPathCapacity];       // the launcher's own file, then its folder
  wchar_t finalPath[kLongestPathCapacity];            // that file with every link followed
  char conversion[kConversionCapacity];               // a text in the code page or as display text, whole,
                                                      // before what fits is taken from it
  wchar_t widened[kLongestPathCapacity];              // a single-byte text widened to be shown
  wchar_t reportPath[kLongestPathCapacity];           // the report in the user's folder for the product
  wchar_t reportTemporaryPath[kLongestPathCapacity];  // this run's report until it is put in place
  bool reportPublished;                               // this run's report is in place
  wchar_t messageText[kMessageTextCapacity];          // the failure message, widened
  wchar_t messageTitle[kMessageTitleCapacity];        // its title, widened
  // The packaged build's argument vector, which it splits itself; last, so that the exact build, which
  // never touches them, keeps every other field where it was.
  wchar_t argumentText[kSplitTextCapacity];          // the elements' texts, one after another
  wchar_t* argumentElements[kSplitElementCapacity];  // pointers to them, and a closing null
  // The running editor's folder, and up to two names in it joined to it (a rename's two).
  wchar_t editorFolder[kEditorPathCapacity];
  wchar_t editorEntryPaths[2][kEditorPathCapacity];
};

// The table of the Windows operations, acting on state, which must outlive every use of the table. Each
// executable has its own: the file the build picks for it defines this (see windows_operations.h).
[[nodiscard]] Platform WindowsPlatform(WindowsPlatformState& state);

// The packaged build's operations on Windows, each named like the entry of the table it fills. Declared
// here, so that the packaged build's table is a constant of the entry, fixed when the launcher is linked.
struct PackagedWindowsOperations {
  static Resolved AbsolutePath(const wchar_t* path, wchar_t* absolute, size_t capacity);
  static bool EnterExecutableDirectory(WindowsPlatformState& state);
  static Narrowed NarrowArgument(WindowsPlatformState& state, const wchar_t* element, char* target, size_t capacity,
                                 uint32_t* character);
  static bool ShortPath(const wchar_t* path, wchar_t* shortPath, size_t capacity);
  static unsigned CodePage();
  static bool CurrentDirectory(wchar_t* directory, size_t capacity);
  static void DisplayArgument(WindowsPlatformState& state, const wchar_t* text, char* display, size_t capacity);
  static void DisplayNarrow(WindowsPlatformState& state, const char* text, char* display, size_t capacity);
  static uint32_t DescribeStartFailure(WindowsPlatformState& state, const char* program, char* text, size_t capacity);
  static bool CreateReport(WindowsPlatformState& state, const char* productName, FileHandle* file);
  static bool PublishReport(WindowsPlatformState& state, FileHandle file, bool complete);
  static bool ReportLocation(WindowsPlatformState& state, char* display, size_t capacity);
  static void ShowFailure(WindowsPlatformState& state, const char* title, const char* text);
  static bool UserConfigFolder(const char* productName, wchar_t* folder, size_t capacity);
  static FileStart ReadFileStart(const wchar_t* path, char* bytes, size_t capacity, size_t* count);
  static EditorFolder OpenEditorFolder(WindowsPlatformState& state, const char* productName, const char* editorName,
                                       wchar_t* folder, size_t capacity);
  static Outcome TestEditorLock(WindowsPlatformState& state, uint32_t* processId);
  static bool CreateEditorEntry(WindowsPlatformState& state, const char* name, FileHandle* file);
  static Outcome RenameEditorEntry(WindowsPlatformState& state, const char* from, const char* to);
  static bool RemoveEditorEntry(WindowsPlatformState& state, const char* name);
  static Outcome EditorEntryAge(WindowsPlatformState& state, const char* name, uint32_t* milliseconds);
  static uint32_t MonotonicMilliseconds();
  static void SleepMilliseconds(uint32_t milliseconds);
  static bool ExactText(const wchar_t* text, char* utf8, size_t capacity);
  static void AllowToFront(uint32_t processId);
  // Class-data sharing (class_data_sharing_operations.cpp).
  static bool ArchiveFolder(WindowsPlatformState& state, const char* productName, char* folder, size_t capacity);
  static bool FileStampOf(const char* path, FileStamp* stamp);
  static bool MoveIntoPlace(const char* from, const char* to);
  static bool RemoveFile(const char* path);
  static bool FindEntry(const char* folder, const char* prefix, const char* suffix, char* name, size_t capacity);
  static uint32_t ProcessId();
  static constexpr const char* kBaseArchiveName = "bin\\server\\classes.jsa";
  static constexpr const char* kVmLibraryName = "bin\\server\\jvm.dll";
  static constexpr char kClassPathSeparator = ';';
};

// How a text is converted into a code page: the flags of WideCharToMultiByte, and whether the code page
// can say that it put its default character in place of one it cannot hold (UTF-8 and GB 18030, which hold
// every character, refuse to be asked, and fail with WC_ERR_INVALID_CHARS on a lone surrogate instead).
struct CodePageConversion {
  unsigned long flags;           // never a best-fit look-alike
  bool asksForDefaultCharacter;  // pass the used-default flag to learn of a character it cannot hold
};
[[nodiscard]] CodePageConversion ConversionFor(unsigned codePage);

// The packaged build's narrowing (narrowArgument) in codePage rather than the process's own, with scratch
// (scratchCapacity bytes) for the whole converted text: so that the narrowing of any code page can be
// tested in one process.
Narrowed NarrowInCodePage(unsigned codePage, const wchar_t* element, char* target, size_t capacity, uint32_t* character,
                          char* scratch, size_t scratchCapacity);

// The packaged build's operations on Windows, acting on the same state.
[[nodiscard]] constexpr PackagedPlatform PackagedWindowsPlatform(WindowsPlatformState& state) {
  return PackagedTableOf<PackagedWindowsOperations>(state);
}
