// load_library: loads the DLL its command line names, if any, and exits. It imports what the packaged
// launcher imports (KERNEL32, and msvcrt.dll for the static runtime's start-up) and no more, and it is
// a GUI-subsystem program like the launcher, so that Wine's log of the DLLs it loads with and without a
// DLL shows what that DLL brings into a process: tests/e2e/test_loaded_dlls.py.
#include <windows.h>

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previousInstance*/, LPSTR commandTail, int /*showState*/) {
  if (commandTail[0] == '\0') return 0;
  return LoadLibraryA(commandTail) != nullptr ? 0 : 1;
}
