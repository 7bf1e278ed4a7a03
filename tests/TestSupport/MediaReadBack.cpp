#include "TestSupport/MediaReadBack.h"

#include "TestSupport/ChildProgram.h"
#include "TestSupport/TextFiles.h"

#include <fmt/format.h>

#include <cstring>

namespace lumetra::testing {

nlohmann::json probeMedia(const std::filesystem::path& file, bool packets) {
    std::vector<std::string> arguments{"-v", "error", "-show_streams", "-show_format"};
    if (packets) {
        arguments.push_back("-show_packets");
    }
    arguments.insert(arguments.end(), {"-of", "json", file.string()});
    const auto run = runProgram("/usr/bin/ffprobe", arguments, 60);
    if (run.status != 0) {
        return nullptr;
    }
    return nlohmann::json::parse(run.output, nullptr, false);
}

nlohmann::json probedStream(const nlohmann::json& probe, const std::string& type) {
    if (probe.is_object() && probe.contains("streams")) {
        for (const auto& stream : probe["streams"]) {
            if (stream.value("codec_type", "") == type) {
                return stream;
            }
        }
    }
    return nullptr;
}

std::vector<ProbedPacket> probedPackets(const std::filesystem::path& file,
                                        const std::string& type) {
    const auto probe = probeMedia(file, true);
    const auto stream = probedStream(probe, type);
    std::vector<ProbedPacket> packets;
    if (stream.is_null()) {
        return packets;
    }
    for (const auto& packet : probe["packets"]) {
        if (packet["stream_index"] != stream["index"]) {
            continue;
        }
        packets.push_back({packet.value("pts", std::int64_t{0}),
                           std::stod(packet.value("pts_time", std::string("0"))),
                           std::stoll(packet.value("pos", std::string("-1"))),
                           packet.value("flags", std::string()).starts_with("K")});
    }
    return packets;
}

std::vector<std::uint8_t> decodedPicture(const std::filesystem::path& file, int index) {
    const auto run = runProgram("/usr/bin/ffmpeg",
                                {"-nostdin", "-v", "error", "-i", file.string(), "-vf",
                                 fmt::format("select=eq(n\\,{})", index), "-frames:v", "1", "-f",
                                 "rawvideo", "-pix_fmt", "rgb24", "-"},
                                60);
    if (run.status != 0) {
        return {};
    }
    return {run.output.begin(), run.output.end()};
}

std::vector<float> decodedSound(const std::filesystem::path& file) {
    const auto run = runProgram("/usr/bin/ffmpeg",
                                {"-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a",
                                 "-ac", "1", "-f", "f32le", "-"},
                                60);
    std::vector<float> samples(run.status == 0 ? run.output.size() / sizeof(float) : 0);
    std::memcpy(samples.data(), run.output.data(), samples.size() * sizeof(float));
    return samples;
}

DecodeRun decodeAll(const std::filesystem::path& file, std::optional<double> seconds) {
    std::vector<std::string> arguments{"-nostdin", "-v", "error"};
    if (seconds) {
        arguments.insert(arguments.end(), {"-t", fmt::format("{:.6f}", *seconds)});
    }
    arguments.insert(arguments.end(), {"-i", file.string(), "-f", "framecrc", "-"});
    const auto run = runProgram("/usr/bin/ffmpeg", arguments, 60);
    DecodeRun result;
    result.succeeded = run.status == 0;
    result.errors = run.errors;
    for (const auto& line : splitLines(run.output)) {
        result.videoFrames += line.starts_with("0,");
    }
    return result;
}

}  // namespace lumetra::testing
