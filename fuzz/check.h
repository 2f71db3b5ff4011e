// The harnesses' one way to report a broken promise: the promise on standard error, then an
// abort, which libFuzzer records as a crash with the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, promise)                                                           \
  do {                                                                                           \
    if (!(condition)) {                                                                          \
      std::fprintf(stderr, "%s:%d: broken: %s (%s)\n", __FILE__, __LINE__, promise, #condition); \
      std::abort();                                                                              \
    }                                                                                            \
  } while (false)
