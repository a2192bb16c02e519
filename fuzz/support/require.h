#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A property the code under test must keep for every input. When an input breaks one, say which
// and stop: libFuzzer keeps the input, and the replay test fails on it.
inline void Require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

} // namespace fuzz
