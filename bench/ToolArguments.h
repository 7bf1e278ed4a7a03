#pragma once

// The command line of a measuring program that takes "[--seconds N]".

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace lumetra::bench {

// N (at least 1), fallback without arguments, none (after printing the usage) otherwise.
inline std::optional<int> secondsArgument(int argc, char** argv, int fallback) {
    if (argc == 1) {
        return fallback;
    }
    if (argc == 3 && std::string(argv[1]) == "--seconds") {
        return std::max(1, std::atoi(argv[2]));
    }
    std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
    return std::nullopt;
}

}  // namespace lumetra::bench
