// check(ok): in a fuzz target, stops the run with the failed condition when
// `ok` is false, so libFuzzer keeps the input that broke a rule.
#pragma once

#include <cstdio>
#include <cstdlib>

#define check(ok)                                      \
  do {                                                 \
    if (!(ok)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #ok); \
      std::abort();                                    \
    }                                                  \
  } while (0)
