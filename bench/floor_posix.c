/* The POSIX floor: what the launcher has to do at the least. It starts the stand-in VM launcher with the
 * argument vector that the launcher would give it, without waiting, writes the same six-line report and
 * exits with the child's process id, as the launcher does. It reads no classpath file and searches
 * nothing: those values are written into scenario.h. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "scenario.h"

extern char** environ;

/* The start result in decimal, then the fixed lines: no printf, whose formatting engine would be most of
 * the floor. */
#define REPORT_CAPACITY 128
/* An int takes at most 11 characters. */
_Static_assert(11 + sizeof("\r\n" BENCH_REPORT_TAIL) <= REPORT_CAPACITY, "the report buffer is too small");

static int format_report(char* out, int result) {
  char digits[16];
  int count = 0;
  unsigned int magnitude = result < 0 ? 0u - (unsigned int)result : (unsigned int)result;
  do {
    digits[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  if (result < 0) out[length++] = '-';
  while (count > 0) out[length++] = digits[--count];
  static const char tail[] = "\r\n" BENCH_REPORT_TAIL;
  for (unsigned int i = 0; i + 1 < sizeof tail; ++i) out[length++] = tail[i];
  return length;
}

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
