/* Times two programs against each other natively: whole runs, paired and interleaved.
 *
 * Usage: driver WORK_DIR PAIRS WARMUP A B > runs.tsv
 *        driver --memory WORK_DIR PROGRAM
 *
 * Each pair runs both programs once, in the folder WORK_DIR, with the document as their one argument;
 * which one goes first alternates from pair to pair, so that a drift of the machine's speed falls on
 * both alike. A run is timed from just before posix_spawn to the return of wait4, on CLOCK_MONOTONIC;
 * wait4 also gives the run's own CPU time (user + system). The stand-in VM that the program started is
 * orphaned when the program exits; the driver is its subreaper and reaps it after the clock has
 * stopped, so that the next run never overlaps it. A run after which there is nothing to reap started
 * no VM, and timed something else than a start: it is tried again, as is a program that could not be
 * spawned, up to BENCH_TRIES times in all; then the driver gives up with the reason (exit status 3).
 * One line per pair: pair, which ran first (a or b), then the wall-clock nanoseconds, the CPU
 * microseconds and the retries of A and of B.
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
  int retries;
};

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Reaps every orphan the last run left; returns how many there were. */
static int reap_orphans(void) {
  int count = 0;
  while (waitpid(-1, NULL, 0) > 0) ++count;
  return count;
}

/* One timed run; 0 when it started the VM, else -1 with the reason in why. */
static int run_once(const char* program, struct run* result, char* why, size_t why_size) {
  char* arguments[] = {(char*)program, (char*)BENCH_DOCUMENT, NULL};
  struct rusage usage;
  int status = 0;
  pid_t pid = -1;
  const long long start = now_ns();
  const int error = posix_spawn(&pid, program, NULL, NULL, arguments, environ);
  if (error != 0) {
    snprintf(why, why_size, "posix_spawn: %s", strerror(error));
    return -1;
  }
  if (wait4(pid, &status, 0, &usage) != pid) {
    snprintf(why, why_size, "wait4: %s", strerror(errno));
    return -1;
  }
  result->wall_ns = now_ns() - start;
  result->cpu_us = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
                   usage.ru_stime.tv_usec;
  /* Outside the clock: the orphaned stand-in VM, reparented to this subreaper. */
  if (reap_orphans() == 0) {
    snprintf(why, why_size, "it started no VM (exit status %d)", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return -1;
  }
  return 0;
}

/* A run, tried again while it fails; 0 when one attempt started the VM. */
static int run_until_started(const char* program, int pair, struct run* result) {
  char why[256] = "";
  for (result->retries = 0; result->retries < BENCH_TRIES; ++result->retries) {
    if (run_once(program, result, why, sizeof why) == 0) return 0;
    fprintf(stderr, "driver: run of %s at pair %d failed: %s\n", program, pair, why);
  }
  fprintf(stderr, "driver: giving up: %s failed %d times in a row at pair %d (last: %s)\n", program, BENCH_TRIES, pair,
          why);
  return -1;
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
  reap_orphans();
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
    fputs("usage: driver WORK_DIR PAIRS WARMUP A B\n       driver --memory WORK_DIR PROGRAM\n", stderr);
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
    const int first = (pair + warmup) % 2; /* 0: A first */
    for (int k = 0; k < 2; ++k) {
      const int which = (first + k) % 2;
      if (run_until_started(programs[which], pair, &runs[which]) != 0) return 3;
    }
    if (pair >= 0) {
      printf("%d\t%s\t%lld\t%lld\t%lld\t%lld\t%d\t%d\n", pair, first == 0 ? "a" : "b", runs[0].wall_ns, runs[1].wall_ns,
             runs[0].cpu_us, runs[1].cpu_us, runs[0].retries, runs[1].retries);
    }
  }
  return 0;
}
