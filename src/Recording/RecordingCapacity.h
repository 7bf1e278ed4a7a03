#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// The disk-time estimate from the bit rates the writer asks its encoders for.
namespace RecordingCapacity {

// One stream being recorded.
struct Stream {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool hasAudio = false;

    bool operator==(const Stream&) const = default;
};

// max(w·h·8, 2 Mb/s) of video plus 192 kb/s of audio per stream, in bytes per second.
double bytesPerSecond(const std::vector<Stream>& streams);
// Seconds of recording left on freeBytes (negative counts as 0); nothing without streams.
std::optional<double> estimate(std::int64_t freeBytes, const std::vector<Stream>& streams);
// "under 1 min", "<m> min" or "<h> h <m> min". Only given finite values.
std::string describe(double seconds);

}  // namespace RecordingCapacity

}  // namespace lumetra
