#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// What the ffmpeg and ffprobe programs read back from a media file.

// ffprobe's streams and format (and packets when asked) as JSON; null when ffprobe fails.
nlohmann::json probeMedia(const std::filesystem::path& file, bool packets = false);
// The first stream of that codec type ("video", "audio") in probeMedia's result; null when
// there is none.
nlohmann::json probedStream(const nlohmann::json& probe, const std::string& type);

struct ProbedPacket {
    std::int64_t pts = 0;  // in the stream's time base
    double seconds = 0;
    std::int64_t position = 0;
    bool isKeyFrame = false;
};
std::vector<ProbedPacket> probedPackets(const std::filesystem::path& file, const std::string& type);

// The picture at that index decoded to RGB (3 bytes a pixel, rows top-down); empty when
// ffmpeg fails.
std::vector<std::uint8_t> decodedPicture(const std::filesystem::path& file, int index = 0);
// The sound decoded to mono 32-bit floats at its own rate (channels averaged).
std::vector<float> decodedSound(const std::filesystem::path& file);

struct DecodeRun {
    bool succeeded = false;
    int videoFrames = 0;
    std::string errors;
};
// Decodes every stream (the first seconds only, when given), as a player would.
DecodeRun decodeAll(const std::filesystem::path& file, std::optional<double> seconds = {});

// The same with FFmpeg's libraries in this process, one thread a decoder: for many files,
// without a program start each. errors holds the first failure's text.
DecodeRun decodeInProcess(const std::filesystem::path& file);

}  // namespace lumetra::testing
