/*
 * Turns the environment text into a camera count by trimming blanks, dropping one leading plus,
 * parsing and clamping; input that fails on the way gives 0.
 */
#include "Diagnostics/BenchCameras.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace lumetra {

int BenchCameras::count(const std::map<std::string, std::string>& environment,
                        bool isSignedRelease) {
    if (isSignedRelease) {
        return 0;
    }
    const auto found = environment.find("LUMETRA_BENCH_CAMERAS");
    if (found == environment.end()) {
        return 0;
    }
    std::string_view value = found->second;
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return 0;
    }
    value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
    // from_chars takes no "+"; a "+" must still be followed by digits only.
    if (value.starts_with('+')) {
        value.remove_prefix(1);
        if (value.empty() || value.front() == '-') {
            return 0;
        }
    }
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The whole text must be used up: "4x" parses as 4 but is rejected here, and a number too
    // large for 64 bits gives 0, not the maximum.
    if (error != std::errc{} || end != value.data() + value.size()) {
        return 0;
    }
    // "12" becomes 8 and "-3" becomes 0.
    return static_cast<int>(std::clamp<std::int64_t>(parsed, 0, maximumCount));
}

}  // namespace lumetra
