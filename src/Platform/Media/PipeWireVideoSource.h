#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumetra {

// A video source node on the PipeWire graph ("Video/Source", BGRx, variable rate up to 60),
// driven by its producer: each published frame is copied into a dequeued buffer and triggers
// one graph cycle. It runs on a pw_thread_loop of its own, the loop thread. Made, fed and
// stopped on one thread (the main thread); hasConsumer may be read anywhere.
class PipeWireVideoSource {
public:
    // One frame to send. rgba: 8-bit RGBA rows top-down of sourceWidth x sourceHeight (what lies
    // outside the frame is cropped, what the source does not cover is black); none: black.
    struct Frame {
        int width = 0;
        int height = 0;
        const std::uint8_t* rgba = nullptr;
        int stride = 0;
        int sourceWidth = 0;
        int sourceHeight = 0;
        // Keeps the pixels alive until the loop thread is done with them.
        std::shared_ptr<const void> owner;
        // Decreased by one on the loop thread once the frame is copied or dropped.
        std::shared_ptr<std::atomic<int>> inFlight;
    };

    // Connects to the session's daemon and offers the node. onLost runs on the loop thread when
    // the daemon goes away later. Fails (with the reason) when there is no daemon or it refuses.
    static std::expected<std::unique_ptr<PipeWireVideoSource>, std::string> start(
        const std::string& nodeName, int width, int height, std::function<void()> onLost);

    ~PipeWireVideoSource();
    PipeWireVideoSource(const PipeWireVideoSource&) = delete;
    PipeWireVideoSource& operator=(const PipeWireVideoSource&) = delete;

    // A consumer is linked and the stream is streaming.
    bool hasConsumer() const { return streaming_.load(std::memory_order_acquire); }
    bool isLost() const { return lost_.load(std::memory_order_acquire); }

    // Hands the frame to the loop thread; a frame still waiting there is dropped for it. A new
    // size renegotiates the format (the frame that brought it is dropped). Allocates nothing.
    void publish(Frame frame);
    // Removes the node and ends the loop thread; frames still waiting are dropped.
    void stop();

    // RGBA rows to BGRx rows: width x height pixels, each row's alpha replaced by opaque.
    static void convertRGBAToBGRx(const std::uint8_t* rgba, int sourceStride, std::uint8_t* bgrx,
                                  int destinationStride, int width, int height);
    // The frame's picture in BGRx: the source cropped to the frame, black where it has none.
    static void fill(const Frame& frame, std::uint8_t* bgrx, int destinationStride);

    struct Impl;

private:
    PipeWireVideoSource();
    static void release(std::optional<Frame>& frame);

    std::unique_ptr<Impl> impl_;
    std::atomic<bool> streaming_{false};
    std::atomic<bool> lost_{false};
    std::function<void()> onLost_;
    std::mutex pendingMutex_;
    std::optional<Frame> pending_;
    bool stopped_ = false;
};

}  // namespace lumetra
