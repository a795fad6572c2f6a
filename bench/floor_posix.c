/* The POSIX floor: what the launcher has to do at the least. It starts the stand-in VM launcher with the
 * argument vector that the launcher would give it, without waiting, writes the same six-line report and
 * exits with the child's process id, as the launcher does. It reads no classpath file and searches
 * nothing: those values are written into scenario.h. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "floor_report.h"
#include "scenario.h"

extern char** environ;

int main(void) {
  char* arguments[] = BENCH_VM_ARGUMENTS;
  pid_t child = -1;
  if (posix_spawn(&child, "./" BENCH_CHILD, NULL, NULL, arguments, environ) != 0) child = -1;

  char report[REPORT_CAPACITY];
  const int length = format_report(report, (int)child);
  const int file = open("dervo.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file >= 0) {
    /* As in the launcher, a report that cannot be written changes nothing else. */
    const ssize_t written = write(file, report, (size_t)length);
    (void)written;
    close(file);
  }
  return (int)child;
}
