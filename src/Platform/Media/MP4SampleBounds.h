#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace lumetra {

// Walks an MP4's boxes before a demuxer sees the file and refuses one whose sample tables
// declare more than the file can hold: a demuxer sizes its sample index from these counts,
// so a few hundred bytes could otherwise cost gigabytes. Reads only box headers and the
// metadata boxes ("moov", "moof"). Thread safe; blocking.
class MP4SampleBounds {
public:
    // Samples over all tracks and fragments (about 10 h of 60 fps video with audio).
    static constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 23;
    // One metadata box held in memory to be read.
    static constexpr std::uint64_t kMaxMetadataBytes = std::uint64_t{64} << 20;
    // Top-level boxes walked.
    static constexpr std::uint64_t kMaxTopLevelBoxes = 1'000'000;

    // Fills the span from the offset; returns the bytes read (fewer at the end of the file).
    using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t>)>;

    // Nothing when the file stays within the bounds (or is no box structure at all); the
    // reason otherwise.
    static std::optional<std::string> check(std::uint64_t fileSize, const ReadAt& read);
    static std::optional<std::string> check(std::span<const std::uint8_t> file);
    // Over an open file descriptor (pread; the offset is left alone).
    static std::optional<std::string> checkDescriptor(int fd, std::uint64_t fileSize);
    // Over a named file (links followed); a FIFO, a device or a directory is refused without
    // waiting on it.
    static std::optional<std::string> checkFile(const std::filesystem::path& path);
};

}  // namespace lumetra
