#pragma once

#include "Platform/Runtime/ManualMainQueue.h"
#include "Recording/RecordedClipPlayback.h"
#include "TestSupport/MP4Fixtures.h"
#include "TestSupport/PlaybackClockDriver.h"
#include "helpers/ChildRecordingStore.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra::testing {

// A decoded frame as the clip's frame observer saw it: its clip time and the host time it was
// let through.
struct ObservedFrame {
    std::string identity;
    double clipTime = 0;
    double hostTime = 0;
};

// What a playback hands out: frames observed on the playback queues, images and end notices
// on the main thread.
struct PlaybackRecorder {
    explicit PlaybackRecorder(const PlaybackClockDriver& driver) : driver(&driver) {}

    const PlaybackClockDriver* driver;
    mutable std::mutex mutex;
    std::vector<ObservedFrame> observed;
    std::vector<std::pair<std::string, Image>> images;
    std::vector<std::string> ended;

    void observe(const std::string& identity, double clipTime) {
        std::lock_guard lock(mutex);
        observed.push_back({identity, clipTime, driver->now()});
    }
    std::vector<ObservedFrame> observedOf(const std::string& identity) const {
        std::lock_guard lock(mutex);
        std::vector<ObservedFrame> result;
        for (const auto& frame : observed) {
            if (frame.identity == identity) {
                result.push_back(frame);
            }
        }
        return result;
    }
    std::size_t imagesOf(const std::string& identity) const {
        std::size_t count = 0;
        for (const auto& [name, image] : images) {
            count += name == identity;
        }
        return count;
    }
    void clearObserved() {
        std::lock_guard lock(mutex);
        observed.clear();
    }
};

// An image without the GPU that keeps the frame's CPU pixels.
inline RecordedClipPlayback::ImageMaker cpuImageMaker() {
    return [](const RecordedClipPlayback::Frame& frame) -> std::optional<Image> {
        PackedPixels pixels{frame->pixels.data(), frame->width, frame->height, frame->width * 4,
                            PixelFormat::rgba};
        return Image().withCPUPixels(pixels, frame);
    };
}

inline Recording clipRow(double durationSeconds, std::optional<double> sessionOffset = {},
                         std::string label = "Output") {
    Recording row;
    row.id = UUID::random();
    row.fileName = row.id.string() + ".mp4";
    row.displayLabel = std::move(label);
    row.durationSeconds = durationSeconds;
    row.sessionOffsetSeconds = sessionOffset;
    return row;
}

// A store on the folder whose playbacks run on the driver's virtual clock with CPU images; the
// queue adopted by this thread, recovery done.
inline std::shared_ptr<RecordingStore> makePlaybackStore(
    const std::filesystem::path& folder, const std::shared_ptr<ManualMainQueue>& queue,
    EventLog& eventLog, PlaybackClockDriver& driver) {
    std::filesystem::create_directories(folder);
    auto store = makeManualQueueRecordingStore(folder, queue, eventLog);
    store->playbackPacing = driver.pacing();
    store->playbackImageMaker = cpuImageMaker();
    return store;
}

// A row of the store's folder with a real clip of that length behind it.
inline Recording storedClip(const std::filesystem::path& folder, double seconds,
                            std::optional<double> offset, std::string label,
                            std::optional<UUID> session = {}) {
    Recording row = clipRow(seconds, offset, std::move(label));
    row.sessionID = session;
    copyMP4({.seconds = seconds}, folder / row.fileName);
    return row;
}

}  // namespace lumetra::testing
