// The process entry of the Windows launcher: a GUI-subsystem program, so starting it opens no console.
#include <windows.h>

#include "launcher/launcher.h"

// None of the four start-up values steers the launcher: it reads its own command line and shows nothing.
// The runtime hands the return value to ExitProcess unchanged.
int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previousInstance*/, LPSTR /*commandTail*/, int /*showState*/) {
  return RunLauncher(SystemPlatform());
}
