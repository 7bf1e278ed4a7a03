#pragma once

// The command line of a measuring program that takes "[--seconds N]" (or another such count).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace lumetra::bench {

// N of "[name N]" (at least 1), fallback without arguments, none (after printing the usage)
// otherwise.
inline std::optional<int> countArgument(int argc, char** argv, const std::string& name,
                                        int fallback) {
    if (argc == 1) {
        return fallback;
    }
    if (argc == 3 && std::string(argv[1]) == name) {
        return std::max(1, std::atoi(argv[2]));
    }
    std::fprintf(stderr, "usage: %s [%s N]\n", argv[0], name.c_str());
    return std::nullopt;
}

inline std::optional<int> secondsArgument(int argc, char** argv, int fallback) {
    return countArgument(argc, argv, "--seconds", fallback);
}

}  // namespace lumetra::bench
