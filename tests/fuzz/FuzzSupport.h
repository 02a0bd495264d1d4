#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>

// A broken invariant in a fuzz entry: reported on stderr and ended with abort(), which the fuzzer
// and the corpus replay both catch.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);              \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace kelvo::fuzz {

// A temporary folder for the whole run, removed at exit.
QString workDir();

} // namespace kelvo::fuzz
