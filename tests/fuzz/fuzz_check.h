#pragma once
// A property the fuzzed code must keep. A broken one stops the run with the check that failed, so
// libFuzzer reports it as a crash and keeps the input.

#include <cstdio>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            __builtin_trap();                                                                  \
        }                                                                                      \
    } while (false)
