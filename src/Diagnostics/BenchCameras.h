#pragma once

#include <map>
#include <string>

namespace lumetra {

// Synthetic cameras for measuring under load, asked for by "LUMETRA_BENCH_CAMERAS" in a
// development build.
struct BenchCameras {
    static constexpr int maximumCount = 8;

    // How many bench cameras to start, 0 to 8: none in a signed release or without a plain
    // base-10 number (spaces and tabs around it allowed); more than 8 gives 8.
    static int count(const std::map<std::string, std::string>& environment, bool isSignedRelease);
};

}  // namespace lumetra
