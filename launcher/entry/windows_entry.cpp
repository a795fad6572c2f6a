// The process entry of the Windows launcher: a GUI-subsystem program, so starting it opens no console.
// It stands above everything else: it makes the Windows platform and hands it to the run sequence.
#include <windows.h>

#include "launcher/launcher.h"
#include "platform/windows/windows_platform.h"

namespace {

#ifndef DERVO_START_IN_OWN_DIRECTORY
#define DERVO_START_IN_OWN_DIRECTORY 0
#endif

// How this executable runs, chosen when it is built (CMake's DERVO_START_IN_OWN_DIRECTORY).
constexpr RunOptions kBuildRunOptions = {.startInOwnDirectory = DERVO_START_IN_OWN_DIRECTORY != 0};

}  // namespace

// None of the four start-up values steers the launcher: it reads its own command line and shows nothing.
// The runtime hands the return value to ExitProcess unchanged.
int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previousInstance*/, LPSTR /*commandTail*/, int /*showState*/) {
  // Static rather than on the stack: some 96 KiB of buffers, zero until a run uses them.
  static WindowsPlatformState state;
  return RunLauncher(WindowsPlatform(state), kBuildRunOptions);
}
