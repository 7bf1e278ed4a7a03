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

// Rewrites the first track's "stsz" as a constant sample size and count (its table stays).
void patchSampleSizes(const std::filesystem::path& file, std::uint32_t size, std::uint32_t count);

void truncateFile(const std::filesystem::path& file, std::int64_t size);

// One movie fragment of a fragmented MP4 file, as far as its bytes are in the file.
struct MP4Fragment {
    std::int64_t offset = 0;
    // The moof and the mdat after it both lie inside the file.
    bool whole = false;
    // The track's samples that the moof declares: the first one's decode time and the sum of
    // their durations, in the track's time scale, and how many of them have all their bytes.
    std::int64_t start = 0;
    std::int64_t duration = 0;
    int samples = 0;
    int samplesInFile = 0;
};
// The fragments of the track, in file order, from the first moof on (a moof cut off before
// its samples are declared is left out).
std::vector<MP4Fragment> fragments(const std::filesystem::path& file, std::uint32_t trackID = 1);

}  // namespace lumetra::testing
