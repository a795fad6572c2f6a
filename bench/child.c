/* The stand-in VM launcher of the benchmark: it exits at once, so that a timed run is the launcher's (or
 * the floor's) own work. When DERVO_BENCH_RECORD names a file, it first writes its command line there:
 * the benchmark's check that the launcher and the floor start it alike. */
#include "scenario.h"

#ifdef _WIN32
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show) {
  (void)instance, (void)previous, (void)tail, (void)show;
  char path[1024];
  const DWORD length = GetEnvironmentVariableA(BENCH_RECORD_VARIABLE, path, sizeof path);
  if (length > 0 && length < sizeof path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      const char* line = GetCommandLineA();
      DWORD written = 0;
      WriteFile(file, line, (DWORD)lstrlenA(line), &written, NULL);
      CloseHandle(file);
    }
  }
  return 0;
}
#else
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const char* path = getenv(BENCH_RECORD_VARIABLE);
  if (path != NULL) {
    FILE* file = fopen(path, "wb");
    if (file != NULL) {
      /* One argument per line. */
      for (int i = 0; i < argc; ++i) fprintf(file, "%s\n", argv[i]);
      fclose(file);
    }
  }
  return 0;
}
#endif
