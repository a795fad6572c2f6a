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
  char childArgumentText[kChildArgumentTextCapacity];       // the VM's arguments, NUL-terminated
  char* childArguments[kChildArgumentCapacity + 1];         // the VM's argv, null-terminated
  int lastStartError;                                       // why the last posix_spawn failed
  char executablePath[PATH_MAX];                            // the packaged build's: its own file, then its folder
};

// The table of the POSIX operations for a process started with argc and argv. state must outlive every
// use of the table.
[[nodiscard]] Platform PosixPlatform(PosixPlatformState& state, int argc, char** argv);

// The packaged build's operations on POSIX systems, acting on the same state.
[[nodiscard]] PackagedPlatform PackagedPosixPlatform(PosixPlatformState& state);

// Follows the links that path (capacity bytes with the NUL) names, one after another, in place, to the
// file at their end; a relative target is read from the folder of its link. Folders on the way are left
// as they are: a link to a folder leads to the same entries. False when a link cannot be read or leads
// nowhere, when the chain is longer than the system follows, or when a path does not fit; path is then
// unspecified.
[[nodiscard]] bool FollowLinksToFile(char* path, size_t capacity);
