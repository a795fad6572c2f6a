// The launcher's operations on Windows.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// The longest value an environment variable can have is 32767 UTF-16 units; in a double-byte code page
// each may take two bytes.
inline constexpr size_t kEnvironmentValueCapacity = 2 * 32767 + 1;
// The longest path Windows knows, in UTF-16 units with the NUL.
inline constexpr size_t kLongestPathCapacity = 32768;
// CreateProcessA takes at most 32767 characters of command line, NUL included.
inline constexpr size_t kCommandLineCopyCapacity = 32768;

// What the Windows operations keep during a run. Owned by the entry function.
struct WindowsPlatformState {
  char environmentValue[kEnvironmentValueCapacity];  // the value environmentValue hands out
  char commandLineCopy[kCommandLineCopyCapacity];    // the writable line CreateProcessA is given
  wchar_t executablePath[kLongestPathCapacity];      // the launcher's own file, then its folder
};

// The table of the Windows operations, acting on state, which must outlive every use of the table.
Platform WindowsPlatform(WindowsPlatformState& state);
