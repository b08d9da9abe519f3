#pragma once

// A broken invariant ends the fuzzer's run with what broke, so libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

#define CHECK(cond)                                                                    \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            std::fprintf(stderr, "invariant broken: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)
