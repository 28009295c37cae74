#pragma once
// What every fuzz target shares: a property that fails stops the run with a message, so that libFuzzer
// keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#define FUZZ_REQUIRE(condition, what)                                                                   \
    do {                                                                                                \
        if (!(condition)) {                                                                             \
            std::fprintf(stderr, "property failed: %s\n  (%s) at %s:%d\n", what, #condition, __FILE__, \
                         __LINE__);                                                                     \
            std::abort();                                                                               \
        }                                                                                               \
    } while (0)
