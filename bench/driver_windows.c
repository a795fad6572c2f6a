/* Times the launcher against the floor on Windows (here: under Wine): whole runs, paired and interleaved.
 *
 * Usage: driver_windows WORK_DIR PAIRS WARMUP LAUNCHER FLOOR > runs.tsv
 *
 * The same protocol as driver_posix: each pair runs both programs once in WORK_DIR with the document as
 * their one argument, the first of the pair alternating. A run is timed with QueryPerformanceCounter
 * from just before CreateProcessW to the return of WaitForSingleObject on the process; GetProcessTimes
 * gives its CPU time (user + kernel). The driver puts itself into a job object, so every process that a
 * run starts belongs to the job too; after the clock has stopped it waits until the job holds only the
 * driver again, so the stand-in VM of one run never overlaps the next. One line per pair: pair, which
 * ran first, then the wall-clock nanoseconds and the CPU microseconds of the launcher and of the floor
 * (-1 where the system gives no CPU time). */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "scenario.h"

struct run {
  long long wall_ns;
  long long cpu_us;
};

static LARGE_INTEGER frequency;
static HANDLE job;

static long long process_cpu_us(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
  ULARGE_INTEGER k, u;
  k.LowPart = kernel.dwLowDateTime, k.HighPart = kernel.dwHighDateTime;
  u.LowPart = user.dwLowDateTime, u.HighPart = user.dwHighDateTime;
  return (long long)((k.QuadPart + u.QuadPart) / 10);
}

/* Wine 8 answers GetProcessTimes for another process with the caller's own times; such a figure is no
 * measurement of the run, so it is given as -1. */
static long long cpu_us(HANDLE process) {
  const long long theirs = process_cpu_us(process);
  return theirs == process_cpu_us(GetCurrentProcess()) ? -1 : theirs;
}

/* Waits until the driver is the job's only process: the stand-in VM has ended. */
static void wait_for_children(void) {
  for (int i = 0; i < 10000; ++i) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, NULL)) return;
    if (info.ActiveProcesses <= 1) return;
    Sleep(0);
  }
}

static int run_once(const wchar_t* program, const wchar_t* directory, struct run* result) {
  wchar_t commandLine[1200];
  if (swprintf(commandLine, sizeof commandLine / sizeof commandLine[0], L"\"%ls\" %ls", program, L"" BENCH_DOCUMENT) <
      0) {
    return -1;
  }
  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(program, commandLine, NULL, NULL, FALSE, 0, NULL, directory, &startup, &process)) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&end);
  result->wall_ns = (long long)((double)(end.QuadPart - start.QuadPart) * 1e9 / (double)frequency.QuadPart);
  result->cpu_us = cpu_us(process.hProcess);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  wait_for_children();
  /* -1: the program started nothing, and the run timed something else. */
  return code == 0xFFFFFFFFu ? -1 : 0;
}

int main(void) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == NULL || count != 6) {
    fputs("usage: driver_windows WORK_DIR PAIRS WARMUP LAUNCHER FLOOR\n", stderr);
    return 2;
  }
  QueryPerformanceFrequency(&frequency);
  job = CreateJobObjectW(NULL, NULL);
  if (job == NULL || !AssignProcessToJobObject(job, GetCurrentProcess())) {
    fprintf(stderr, "driver_windows: no job object (%lu)\n", GetLastError());
    return 1;
  }
  const wchar_t* directory = argv[1];
  const int pairs = _wtoi(argv[2]);
  const int warmup = _wtoi(argv[3]);
  const wchar_t* programs[2] = {argv[4], argv[5]};
  for (int pair = -warmup; pair < pairs; ++pair) {
    struct run runs[2];
    const int first = (pair + warmup) % 2; /* 0: the launcher first */
    for (int k = 0; k < 2; ++k) {
      const int which = (first + k) % 2;
      if (run_once(programs[which], directory, &runs[which]) != 0) {
        fprintf(stderr, "driver_windows: run of %ls failed (%lu)\n", programs[which], GetLastError());
        return 1;
      }
    }
    if (pair >= 0) {
      printf("%d\t%s\t%lld\t%lld\t%lld\t%lld\n", pair, first == 0 ? "launcher" : "floor", runs[0].wall_ns,
             runs[1].wall_ns, runs[0].cpu_us, runs[1].cpu_us);
    }
  }
  fflush(stdout);
  LocalFree(argv);
  return 0;
}
