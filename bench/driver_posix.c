/* Times the launcher against the floor natively: whole runs, paired and interleaved.
 *
 * Usage: driver_posix WORK_DIR PAIRS WARMUP LAUNCHER FLOOR > runs.tsv
 *        driver_posix --memory WORK_DIR PROGRAM
 *
 * Each pair runs both programs once, in the folder WORK_DIR, with the document as their one argument;
 * which one goes first alternates from pair to pair, so that a drift of the machine's speed falls on
 * both alike. A run is timed from just before posix_spawn to the return of wait4, on CLOCK_MONOTONIC;
 * wait4 also gives the run's own CPU time (user + system). The stand-in VM that the program started is
 * orphaned when the program exits; the driver is its subreaper and reaps it after the clock has
 * stopped, so that the next run never overlaps it. One line per pair: pair, which ran first, then the
 * wall-clock nanoseconds and the CPU microseconds of the launcher and of the floor.
 *
 * --memory runs PROGRAM once under ptrace, stops it as it exits and prints its memory from
 * /proc/PID/status at that moment: RssAnon (anonymous memory resident at exit), VmHWM (peak resident
 * set) and VmData, in KiB. */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "scenario.h"

extern char** environ;

struct run {
  long long wall_ns;
  long long cpu_us;
};

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int run_once(const char* program, struct run* result) {
  char* arguments[] = {(char*)program, (char*)BENCH_DOCUMENT, NULL};
  struct rusage usage;
  int status = 0;
  pid_t pid = -1;
  const long long start = now_ns();
  if (posix_spawn(&pid, program, NULL, NULL, arguments, environ) != 0) return -1;
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  result->wall_ns = now_ns() - start;
  result->cpu_us = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
                   usage.ru_stime.tv_usec;
  /* Outside the clock: the orphaned stand-in VM, reparented to this subreaper. */
  while (waitpid(-1, NULL, 0) > 0) {
  }
  return 0;
}

static int print_memory(const char* program) {
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execl(program, program, BENCH_DOCUMENT, (char*)NULL);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return 1; /* stopped at exec */
  ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)(long)PTRACE_O_TRACEEXIT);
  ptrace(PTRACE_CONT, pid, NULL, NULL);
  while (waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) return 1;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) break;
    /* Any other stop: a signal to pass on. */
    ptrace(PTRACE_CONT, pid, NULL, (void*)(long)(WIFSTOPPED(status) ? WSTOPSIG(status) : 0));
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* file = fopen(path, "r");
  char line[256];
  while (file != NULL && fgets(line, sizeof line, file) != NULL) {
    if (strncmp(line, "RssAnon:", 8) == 0 || strncmp(line, "VmHWM:", 6) == 0 || strncmp(line, "VmData:", 7) == 0) {
      fputs(line, stdout);
    }
  }
  if (file != NULL) fclose(file);
  ptrace(PTRACE_CONT, pid, NULL, NULL);
  waitpid(pid, &status, 0);
  while (waitpid(-1, NULL, 0) > 0) {
  }
  return 0;
}

int main(int argc, char** argv) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    perror("prctl");
    return 1;
  }
  if (argc == 4 && strcmp(argv[1], "--memory") == 0) {
    if (chdir(argv[2]) != 0) return 1;
    return print_memory(argv[3]);
  }
  if (argc != 6) {
    fputs("usage: driver_posix WORK_DIR PAIRS WARMUP LAUNCHER FLOOR\n       driver_posix --memory WORK_DIR PROGRAM\n",
          stderr);
    return 2;
  }
  if (chdir(argv[1]) != 0) {
    perror(argv[1]);
    return 1;
  }
  const int pairs = atoi(argv[2]);
  const int warmup = atoi(argv[3]);
  const char* programs[2] = {argv[4], argv[5]};
  for (int pair = -warmup; pair < pairs; ++pair) {
    struct run runs[2];
    const int first = (pair + warmup) % 2; /* 0: the launcher first */
    for (int k = 0; k < 2; ++k) {
      const int which = (first + k) % 2;
      if (run_once(programs[which], &runs[which]) != 0) {
        fprintf(stderr, "driver_posix: cannot run %s: %s\n", programs[which], strerror(errno));
        return 1;
      }
    }
    if (pair >= 0) {
      printf("%d\t%s\t%lld\t%lld\t%lld\t%lld\n", pair, first == 0 ? "launcher" : "floor", runs[0].wall_ns,
             runs[1].wall_ns, runs[0].cpu_us, runs[1].cpu_us);
    }
  }
  return 0;
}
