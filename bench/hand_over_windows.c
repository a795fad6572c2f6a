/* Times the hand-over of documents to a running editor on Windows (here: under Wine), beside the start
 * of a new editor.
 *
 * Usage: hand_over LAUNCHER INSTALL_DIR DOCUMENT_DIR RUNS [USERS_DIR] > runs.tsv
 *
 * Each run starts LAUNCHER (the packaged build with the hand-over) with the document
 * DOCUMENT_DIR\doc-<n>.txt and its install folder as current folder, timed with QueryPerformanceCounter
 * from just before CreateProcessW: to the return of WaitForSingleObject on the launcher, and to the
 * moment the stand-in editor's record in INSTALL_DIR (stand-in-record.*.txt, their sizes added up) has
 * grown, the document's arrival. A start that fails (Wine now and then fails with its internal error
 * 1359) is tried again, twice. One line per run: the microseconds to the launcher's end and to the
 * arrival.
 *
 * The runs' user folder (LOCALAPPDATA): with USERS_DIR one of its own for each run, USERS_DIR\<n>, so
 * that each finds no editor and starts a new one; otherwise HAND_OVER_LOCALAPPDATA when given (Wine sets
 * LOCALAPPDATA itself for a program started from a Unix shell).
 * HAND_OVER_END_ONLY: nothing is waited for after the launcher's end (its VM records nothing), and each
 * run first waits 20 ms for the last one's VM to end.
 * HAND_OVER_REMOVE: a file removed before each run (the "starting" marker, which an editor removes). */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static LARGE_INTEGER frequency;

static long long now_us(void) {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return (long long)(count.QuadPart * 1000000 / frequency.QuadPart);
}

/* The bytes of every record in the install folder. */
static long long record_bytes(const wchar_t* install) {
  wchar_t pattern[MAX_PATH + 32];
  swprintf(pattern, MAX_PATH + 32, L"%ls\\stand-in-record.*.txt", install);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  long long total = 0;
  do {
    total += ((long long)found.nFileSizeHigh << 32) | found.nFileSizeLow;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return total;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 5 && argc != 6) {
    fputs("usage: hand_over LAUNCHER INSTALL_DIR DOCUMENT_DIR RUNS [USERS_DIR]\n", stderr);
    return 2;
  }
  QueryPerformanceFrequency(&frequency);
  const wchar_t* launcher = argv[1];
  const wchar_t* install = argv[2];
  const int runs = _wtoi(argv[4]);
  const int end_only = GetEnvironmentVariableW(L"HAND_OVER_END_ONLY", NULL, 0) != 0;
  wchar_t local[MAX_PATH];
  const DWORD local_length = GetEnvironmentVariableW(L"HAND_OVER_LOCALAPPDATA", local, MAX_PATH);
  if (local_length > 0 && local_length < MAX_PATH) SetEnvironmentVariableW(L"LOCALAPPDATA", local);
  wchar_t remove[MAX_PATH];
  if (GetEnvironmentVariableW(L"HAND_OVER_REMOVE", remove, MAX_PATH) >= MAX_PATH) remove[0] = 0;
  for (int run = 0; run < runs; ++run) {
    if (argc == 6) {
      wchar_t users[MAX_PATH + 32];
      swprintf(users, MAX_PATH + 32, L"%ls\\%d", argv[5], run);
      CreateDirectoryW(users, NULL);
      SetEnvironmentVariableW(L"LOCALAPPDATA", users);
    }
    wchar_t line[3 * MAX_PATH];
    swprintf(line, 3 * MAX_PATH, L"\"%ls\" \"%ls\\doc-%d.txt\"", launcher, argv[3], run);
    /* The last run's VM is done before the clock starts: it would compete with this run. */
    if (end_only) Sleep(20);
    if (remove[0] != 0) DeleteFileW(remove);
    const long long before = record_bytes(install);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    long long start = now_us();
    int tries = 0;
    while (!CreateProcessW(launcher, line, NULL, NULL, FALSE, 0, NULL, install, &startup, &process)) {
      if (++tries == 3) {
        fprintf(stderr, "hand_over: CreateProcessW failed (%lu)\n", GetLastError());
        return 1;
      }
      Sleep(50);
      start = now_us();
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const long long ended = now_us();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    while (!end_only && record_bytes(install) == before) {
      if (now_us() - start > 20000000) {
        fputs("hand_over: no document arrived within 20 s\n", stderr);
        return 1;
      }
      Sleep(0);
    }
    printf("%lld\t%lld\n", ended - start, now_us() - start);
    fflush(stdout);
  }
  return 0;
}
