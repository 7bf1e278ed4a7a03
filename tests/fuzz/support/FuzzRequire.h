#pragma once

#include <cstdlib>

namespace lumetra::fuzz {

// A property of the code under test that an input broke: the fuzzer keeps the input.
inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace lumetra::fuzz
