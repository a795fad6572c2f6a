/* Times two programs against each other on Windows (here: under Wine): whole runs, paired and
 * interleaved.
 *
 * Usage: driver WORK_DIR PAIRS WARMUP A B > runs.tsv
 *
 * The same protocol as driver_posix.c: each pair runs both programs once in WORK_DIR with the document
 * as their one argument, the first of the pair alternating. A run is timed with QueryPerformanceCounter
 * from just before CreateProcessW to the return of WaitForSingleObject on the process; GetProcessTimes
 * gives its CPU time (user + kernel). The driver puts itself into a job object, so every process that a
 * run starts belongs to the job too; after the clock has stopped it waits until the job holds only the
 * driver again, so the stand-in VM of one run never overlaps the next. A run that cannot be created
 * (Wine now and then fails with its internal error 1359), or whose program ends with -1 (it started
 * no VM), is tried again after a short pause, up to BENCH_TRIES times in all; then the driver gives up
 * with the reason (exit status 3). One line per pair: pair, which ran first (a or b), then the
 * wall-clock nanoseconds, the CPU microseconds (-1 where the system gives none) and the retries of A
 * and of B. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "scenario.h"

struct run {
  long long wall_ns;
  long long cpu_us;
  int retries;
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

/* One timed run; 0 when it started the VM, else -1 with the reason in why. */
static int run_once(const wchar_t* program, const wchar_t* directory, struct run* result, char* why, size_t why_size) {
  wchar_t commandLine[1200];
  if (swprintf(commandLine, sizeof commandLine / sizeof commandLine[0], L"\"%ls\" %ls", program, L"" BENCH_DOCUMENT) <
      0) {
    snprintf(why, why_size, "its command line is too long");
    return -1;
  }
  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(program, commandLine, NULL, NULL, FALSE, 0, NULL, directory, &startup, &process)) {
    snprintf(why, why_size, "CreateProcessW error %lu", GetLastError());
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&end);
  result->wall_ns = (long long)((double)(end.QuadPart - start.QuadPart) * 1e9 / (double)frequency.QuadPart);
  result->cpu_us = cpu_us(process.hProcess);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  wait_for_children();
  /* -1: the program started nothing, and the run timed something else than a start. */
  if (code == 0xFFFFFFFFu) {
    snprintf(why, why_size, "it started no VM (exit code -1)");
    return -1;
  }
  return 0;
}

/* A run, tried again while it fails; 0 when one attempt started the VM. */
static int run_until_started(const wchar_t* program, const wchar_t* directory, int pair, struct run* result) {
  char why[128] = "";
  for (result->retries = 0; result->retries < BENCH_TRIES; ++result->retries) {
    if (result->retries > 0) Sleep(20 * (DWORD)result->retries);
    if (run_once(program, directory, result, why, sizeof why) == 0) return 0;
    fprintf(stderr, "driver: run of %ls at pair %d failed: %s\n", program, pair, why);
  }
  fprintf(stderr, "driver: giving up: %ls failed %d times in a row at pair %d (last: %s)\n", program, BENCH_TRIES, pair,
          why);
  return -1;
}

int main(void) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == NULL || count != 6) {
    fputs("usage: driver WORK_DIR PAIRS WARMUP A B\n", stderr);
    return 2;
  }
  QueryPerformanceFrequency(&frequency);
  job = CreateJobObjectW(NULL, NULL);
  if (job == NULL || !AssignProcessToJobObject(job, GetCurrentProcess())) {
    fprintf(stderr, "driver: no job object (%lu)\n", GetLastError());
    return 1;
  }
  const wchar_t* directory = argv[1];
  const int pairs = _wtoi(argv[2]);
  const int warmup = _wtoi(argv[3]);
  const wchar_t* programs[2] = {argv[4], argv[5]};
  for (int pair = -warmup; pair < pairs; ++pair) {
    struct run runs[2];
    const int first = (pair + warmup) % 2; /* 0: A first */
    for (int k = 0; k < 2; ++k) {
      const int which = (first + k) % 2;
      if (run_until_started(programs[which], directory, pair, &runs[which]) != 0) {
        fflush(stdout);
        return 3;
      }
    }
    if (pair >= 0) {
      printf("%d\t%s\t%lld\t%lld\t%lld\t%lld\t%d\t%d\n", pair, first == 0 ? "a" : "b", runs[0].wall_ns, runs[1].wall_ns,
             runs[0].cpu_us, runs[1].cpu_us, runs[0].retries, runs[1].retries);
    }
  }
  fflush(stdout);
  LocalFree(argv);
  return 0;
}
