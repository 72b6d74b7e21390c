#pragma once

#include <cstdio>
#include <cstdlib>

// A property of the parser under test that must hold for every input: abort (and let libFuzzer
// keep the input) when it does not.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)
