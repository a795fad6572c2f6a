// The process entry of the Windows launcher: a GUI-subsystem program, so starting it opens no console.
// It stands above everything else: it makes the Windows platform and hands it to the run sequence with
// the run options of the executable being built. The build compiles this file once for each executable,
// and DERVO_PACKAGED_BUILD says which: 0 for the exact build, 1 for the packaged build.
#include <windows.h>

#include "launcher/entry/packaged_build.h"
#include "launcher/launcher.h"
#include "platform/windows/windows_platform.h"

// None of the four start-up values steers the launcher: it reads its own command line and shows nothing
// unless the packaged build has to say why it started nothing. The runtime hands the return value to
// ExitProcess unchanged.
int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previousInstance*/, LPSTR /*commandTail*/, int /*showState*/) {
  // Static rather than on the stack: some 230 KiB of buffers, zero until a run uses them.
  static WindowsPlatformState state;
  const Platform platform = WindowsPlatform(state);
  static constexpr PackagedPlatform kPackaged = PackagedTableOfThisBuild(PackagedWindowsPlatform(state));
  return RunThisBuild<kPackaged>(platform);
}
