/* The floor programs' report: the start result in decimal, then lines 2 to 6 of the scenario. */
#ifndef DERVO_BENCH_FLOOR_REPORT_H
#define DERVO_BENCH_FLOOR_REPORT_H

#include "scenario.h"

/* The start result in decimal, then the fixed lines: no printf, whose formatting engine would be most of
 * the floor. */
#define REPORT_CAPACITY 128
/* An int takes at most 11 characters. */
_Static_assert(11 + sizeof("\r\n" BENCH_REPORT_TAIL) <= REPORT_CAPACITY, "the report buffer is too small");

static inline int format_report(char* out, int result) {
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

#endif
