// The check every fuzz target makes: a property that fails stops the run with the input as artifact.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                                \
  do {                                                                                                       \
    if (!(condition)) {                                                                                      \
      static_cast<void>(fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__)); \
      abort();                                                                                               \
    }                                                                                                        \
  } while (0)
