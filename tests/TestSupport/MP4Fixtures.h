#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// A small MP4 file made by the ffmpeg command-line tool: a test pattern (H.264, no B-frames,
// key frame every 60 frames) and optionally a tone (AAC).
struct MP4Recipe {
    double seconds = 0.5;
    int width = 64;
    int height = 36;
    bool video = true;
    bool audio = false;
    // Fragmented with an empty moov, a fragment every so many seconds.
    std::optional<double> fragmentSeconds;
    // Display rotation in degrees, in the track's matrix.
    int rotation = 0;
    // A video stream that holds no frame at all.
    bool noFrames = false;
};

// The file for the recipe, made once and kept in the build tree beside the tests (parallel
// test processes share it). Read only: copy it before changing it.
std::filesystem::path cachedMP4(const MP4Recipe& recipe);
// A copy of the recipe's file at destination.
std::filesystem::path copyMP4(const MP4Recipe& recipe, const std::filesystem::path& destination);

// The top-level boxes of an MP4 file, in file order.
struct MP4Box {
    std::string type;
    std::int64_t offset = 0;
    std::int64_t size = 0;
};
std::vector<MP4Box> topLevelBoxes(const std::filesystem::path& file);
// The n-th box of the type (0 first, -1 last).
MP4Box findBox(const std::filesystem::path& file, const std::string& type, int n);

void truncateFile(const std::filesystem::path& file, std::int64_t size);

}  // namespace lumetra::testing
