// The packaged build's table: it splits its command line itself, with the same result as
// CommandLineToArgvW (command_line_splitting.h), into buffers of its state. CommandLineToArgvW is
// SHELL32's, and loading SHELL32 loads USER32, GDI32 and a dozen more DLLs with it, which took a third of
// every start under Wine and some of it on Windows, for a launcher that shows no window when it
// succeeds. The packaged build imports KERNEL32 and what the C runtime's start-up needs, and no more.
#include <windows.h>

#include "platform/windows/windows_operations.h"
#include "platform/windows_rules/command_line_splitting.h"

namespace {

struct OwnArgumentVectorOperations : WindowsOperations {
  static bool ObtainArgumentVector(WindowsPlatformState& state, ArgumentVector* vector) {
    int count = SplitCommandLine(GetCommandLineW(), state.argumentText, kSplitTextCapacity, state.argumentElements,
                                 kSplitElementCapacity);
    if (count < 0) return false;
    if (count == 0) {
      // An empty command line, which a program may be given by CreateProcess: CommandLineToArgvW gives
      // the path of the process's own file as the one element then.
      const DWORD length = GetModuleFileNameW(nullptr, state.argumentText, kSplitTextCapacity);
      if (length == 0 || length >= kSplitTextCapacity) return false;
      state.argumentElements[0] = state.argumentText;
      state.argumentElements[1] = nullptr;
      count = 1;
    }
    vector->count = count;
    vector->elements = state.argumentElements;
    return true;
  }

  // The vector lies in the state, which outlives the run: there is nothing to give back.
  static void ReleaseArgumentVector(ArgumentVector* vector) {
    vector->elements = nullptr;
    vector->count = 0;
  }
};

}  // namespace

Platform WindowsPlatform(WindowsPlatformState& state) { return TableOf<OwnArgumentVectorOperations>(state); }
