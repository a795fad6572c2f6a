// hold_file NAME MILLISECONDS: holds NAME open for reading without sharing it with anyone, so other
// processes cannot open it, for the given time. Creates NAME.held once the file is held, for the test
// to wait on. Exit code 0, or 1 when NAME cannot be opened.
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  HANDLE held = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  const std::string marker = std::string(argv[1]) + ".held";
  HANDLE created =
      CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created != INVALID_HANDLE_VALUE) CloseHandle(created);
  Sleep(static_cast<DWORD>(strtoul(argv[2], nullptr, 10)));
  CloseHandle(held);
  return 0;
}
