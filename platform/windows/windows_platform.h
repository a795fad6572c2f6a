// The launcher's operations on Windows.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "platform/windows/command_line_splitting.h"

// The longest value an environment variable can have is 32767 UTF-16 units; in a double-byte code page
// each may take two bytes.
inline constexpr size_t kEnvironmentValueCapacity = 2 * 32767 + 1;
// The longest path Windows knows, in UTF-16 units with the NUL.
inline constexpr size_t kLongestPathCapacity = 32768;
// CreateProcessA takes at most 32767 characters of command line, NUL included.
inline constexpr size_t kCommandLineCopyCapacity = 32768;
// An argument is part of a command line of at most 32767 units; narrowed, each unit takes at most three
// bytes (UTF-8), and the NUL one more.
inline constexpr size_t kNarrowedArgumentCapacity = 3 * 32767 + 1;
// The message that says why nothing was started, widened for the message box.
inline constexpr size_t kMessageTextCapacity = 4096;
inline constexpr size_t kMessageTitleCapacity = 1024;

// What the Windows operations keep during a run. Owned by the entry function.
struct WindowsPlatformState {
  char environmentValue[kEnvironmentValueCapacity];  // the value environmentValue hands out
  char commandLineCopy[kCommandLineCopyCapacity];    // the writable line CreateProcessA is given
  unsigned long lastStartError;                      // why the last CreateProcessA failed
  // The packaged build's operations alone use these.
  wchar_t executablePath[kLongestPathCapacity];      // the launcher's own file, then its folder
  wchar_t finalPath[kLongestPathCapacity];           // that file with every link followed
  char narrowedArgument[kNarrowedArgumentCapacity];  // an argument in the code page, before it is checked
  wchar_t messageText[kMessageTextCapacity];         // the failure message, widened
  wchar_t messageTitle[kMessageTitleCapacity];       // its title, widened
  // The packaged build's argument vector, which it splits itself; last, so that the exact build, which
  // never touches them, keeps every other field where it was.
  wchar_t argumentText[kSplitTextCapacity];          // the elements' texts, one after another
  wchar_t* argumentElements[kSplitElementCapacity];  // pointers to them, and a closing null
};

// The table of the Windows operations, acting on state, which must outlive every use of the table. Each
// executable has its own: the file the build picks for it defines this (see windows_operations.h).
[[nodiscard]] Platform WindowsPlatform(WindowsPlatformState& state);

// The packaged build's operations on Windows, each named like the entry of the table it fills. Declared
// here, so that the packaged build's table is a constant of the entry, fixed when the launcher is linked.
struct PackagedWindowsOperations {
  static bool AbsolutePath(const wchar_t* path, wchar_t* absolute, size_t capacity);
  static bool EnterExecutableDirectory(WindowsPlatformState& state);
  static Narrowed NarrowArgument(WindowsPlatformState& state, const wchar_t* element, char* target, size_t capacity,
                                 uint32_t* character);
  static unsigned CodePage();
  static bool CurrentDirectory(char* directory, size_t capacity);
  static uint32_t DescribeStartFailure(WindowsPlatformState& state, char* text, size_t capacity);
  static void ShowFailure(WindowsPlatformState& state, const char* title, const char* text);
};

// The packaged build's operations on Windows, acting on the same state.
[[nodiscard]] constexpr PackagedPlatform PackagedWindowsPlatform(WindowsPlatformState& state) {
  return PackagedTableOf<PackagedWindowsOperations>(state);
}
