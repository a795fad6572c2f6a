// The program the Windows platform tests start to see the packaged build's argument vector of a real
// process. It writes into its current directory the elements that the packaged build's table gives
// ("own_elements") and those that CommandLineToArgvW gives for the same command line
// ("system_elements"), in UTF-16, each followed by a NUL.
//
// With DERVO_CLEAR_COMMAND_LINE set, it first empties its own command line where the system keeps it:
// Windows starts a program with an empty command line when its parent asks for one, but Wine's
// CreateProcess puts the program's name in its place.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "platform/windows/windows_platform.h"

namespace {

void Record(const wchar_t* name, int count, wchar_t** elements) {
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  for (int index = 0; index < count; ++index) {
    DWORD written = 0;
    WriteFile(file, elements[index], static_cast<DWORD>((wcslen(elements[index]) + 1) * sizeof(wchar_t)), &written,
              nullptr);
  }
  CloseHandle(file);
}

}  // namespace

int main() {
  if (GetEnvironmentVariableW(L"DERVO_CLEAR_COMMAND_LINE", nullptr, 0) > 0) GetCommandLineW()[0] = L'\0';

  static WindowsPlatformState state;
  const Platform platform = WindowsPlatform(state);
  ArgumentVector own = {0, nullptr};
  if (platform.obtainArgumentVector(platform.context, &own)) {
    Record(L"own_elements", own.count, own.elements);
    platform.releaseArgumentVector(platform.context, &own);
  }

  int count = 0;
  wchar_t** system = CommandLineToArgvW(GetCommandLineW(), &count);
  if (system != nullptr) {
    Record(L"system_elements", count, system);
    LocalFree(system);
  }
  return 0;
}
