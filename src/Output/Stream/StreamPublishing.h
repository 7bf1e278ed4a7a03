#pragma once

#include "Output/Stream/StreamPublisherState.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace lumetra {

// What a stream session drives its publisher through. Every operation returns at once; the
// publisher does the work on its own queue, in the order the calls were made.
class StreamPublishing {
public:
    // The publisher's counters and state as other threads may read them.
    struct Stats {
        std::int64_t queuedBytes = 0;         // handed to the connection, not yet reported sent
        std::int64_t bytesSent = 0;           // reported sent, over the publisher's life
        std::int64_t droppedVideoFrames = 0;  // skipped for the send backlog
        std::int64_t reconnects = 0;          // connections lost while running
        StreamPublisherState state;
        friend bool operator==(const Stats&, const Stats&) = default;
    };

    virtual ~StreamPublishing() = default;

    // Called on the publisher's queue; install them before start.
    virtual void setOnStateChange(std::function<void(const StreamPublisherState&)> handler) = 0;
    // Asks the video encoder for a key frame.
    virtual void setOnNeedsKeyframe(std::function<void()> handler) = 0;
    // A copy of the statistics, from any thread.
    virtual Stats stats() const = 0;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void updateSequenceHeaders(std::vector<std::uint8_t> avcC,
                                       std::vector<std::uint8_t> asc) = 0;
    // One access unit of length-prefixed NAL units.
    virtual void enqueueVideo(std::vector<std::uint8_t> nalus, bool isKeyframe,
                              std::int64_t timestampMs) = 0;
    // One raw AAC frame.
    virtual void enqueueAudio(std::vector<std::uint8_t> frame, double timestampMs) = 0;
};

}  // namespace lumetra
