#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace lumetra {

// Reads what a recording index needs from one MP4 file, over libavformat, without decoding.
// Blocking (it reads the file's boxes and its last group of pictures): never on the main
// thread. Thread safe.
class MP4FileProbe {
public:
    struct Result {
        // The first video stream's picture size after its display matrix (a quarter turn
        // swaps the sides), each at least 1.
        std::int64_t width = 1;
        std::int64_t height = 1;
        // From the first video packet to the end of the last whole one. A cut fragmented
        // file's header also counts the samples its last fragment declares whose bytes are
        // missing; those are not playable and do not count here.
        double durationSeconds = 0;

        bool operator==(const Result&) const = default;
    };

    // Nothing when the file cannot be opened as MP4, holds no video stream, or no whole video
    // packet with a duration above 0. Nothing is logged.
    static std::optional<Result> probe(const std::filesystem::path& path);
};

}  // namespace lumetra
