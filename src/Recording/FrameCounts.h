#pragma once

#include <cstdint>

namespace lumetra {

// What became of the frames offered to one recording: once its file is finished, written,
// repeated and dropped add up to offered.
struct FrameCounts {
    std::int64_t offered = 0;
    std::int64_t written = 0;
    // The picture written last, offered again: nothing is lost.
    std::int64_t repeated = 0;
    // Dropped: closer to the last frame taken than the tap's pacing allows, or not later than
    // the last one written.
    std::int64_t aboveRate = 0;
    // Dropped: a picture that lives only on the GPU while every read-back was in flight.
    std::int64_t snapshotBusy = 0;
    // Dropped: the write queue already held as many frames as it may.
    std::int64_t writerBehind = 0;
    // Dropped: the canvas, the file or the write failed, or the file was finishing.
    std::int64_t notWritten = 0;

    std::int64_t dropped() const { return aboveRate + snapshotBusy + writerBehind + notWritten; }
    bool operator==(const FrameCounts&) const = default;
};

}  // namespace lumetra
