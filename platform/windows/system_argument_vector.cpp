// The exact build's table: its argument vector is the system's own splitting of its command line,
// CommandLineToArgvW, by which the exact build's behaviour is defined. It comes from SHELL32, which the
// exact build alone imports.
#include <windows.h>

#include <shellapi.h>

#include "platform/windows/windows_operations.h"

namespace {

struct SystemArgumentVectorOperations : WindowsOperations {
  static bool ObtainArgumentVector(ArgumentVector* vector) {
    int count = 0;
    wchar_t** elements = CommandLineToArgvW(GetCommandLineW(), &count);
    if (elements == nullptr) return false;
    vector->count = count;
    vector->elements = elements;
    return true;
  }

  static void ReleaseArgumentVector(ArgumentVector* vector) {
    LocalFree(vector->elements);
    vector->elements = nullptr;
    vector->count = 0;
  }
};

}  // namespace

Platform WindowsPlatform(WindowsPlatformState& state) { return TableOf<SystemArgumentVectorOperations>(state); }
