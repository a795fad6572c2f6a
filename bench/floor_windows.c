/* The Windows floor: what the launcher has to do at the least. It starts the stand-in VM launcher with
 * the command line that the launcher would build, without waiting, writes the same six-line report and
 * returns the process handle value, as the launcher does. It reads no classpath file, searches nothing
 * and does not split its own command line (so it loads no SHELL32): those values are in scenario.h. */
#include <windows.h>

#include "floor_report.h"
#include "scenario.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show) {
  (void)instance, (void)previous, (void)tail, (void)show;
  char commandLine[] = BENCH_VM_COMMAND_LINE;
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  ZeroMemory(&process, sizeof process);
  startup.cb = sizeof startup;
  int result = -1;
  if (CreateProcessA(".\\" BENCH_CHILD, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    CloseHandle(process.hThread);
    result = (int)(INT_PTR)process.hProcess;
  }

  char report[REPORT_CAPACITY];
  const int length = format_report(report, result);
  HANDLE file = CreateFileA("dervo.out", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, report, (DWORD)length, &written, NULL);
    CloseHandle(file);
  }
  return result;
}
