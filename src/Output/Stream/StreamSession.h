#pragma once

#include "Audio/ProgramAudioBuffer.h"
#include "Concurrency/LockedState.h"
#include "Output/Stream/EncodedVideoFrame.h"
#include "Output/Stream/H264StreamEncoder.h"
#include "Output/Stream/PixelBufferRenderer.h"
#include "Output/Stream/StreamClock.h"
#include "Output/Stream/StreamEndpoint.h"
#include "Output/Stream/StreamMetadata.h"
#include "Output/Stream/StreamPreset.h"
#include "Output/Stream/StreamPublishing.h"
#include "Output/Stream/StreamStats.h"
#include "Render/ProgramFrame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class AACStreamEncoder;
class SerialQueue;
class SilenceSource;

// One running stream, from going live to its stop or failure: it takes program frames from the
// main thread and program audio from the audio thread into small fixed backlogs (3 frames, 32
// buffers, beyond which work is dropped), fits and encodes them on its queue
// "dev.korrin.lumetra.stream.encode", makes its publisher from the encoder's first parameter
// sets, and sends paced silence while no program audio runs. Never reused.
//
// The queue belongs to this object, the work to an inner core that the queue's tasks and the
// encoder's and publisher's callbacks hold (weakly where they come from other threads), so
// that the queue is joined only here, on the main thread.
class StreamSession {
public:
    using PublisherFactory = std::function<std::shared_ptr<StreamPublishing>(
        const StreamEndpoint& endpoint, const std::string& key, const StreamMetadata& metadata,
        std::vector<std::uint8_t> avcC, std::vector<std::uint8_t> asc)>;
    using StateHandler = std::function<void(const StreamPublisherState&)>;
    using FrameHook = std::function<void(const PixelBuffer&)>;

    struct Counters {
        std::int64_t frames = 0;
        std::int64_t dropped = 0;
    };

    static constexpr const char* queueName = "dev.korrin.lumetra.stream.encode";
    static constexpr int maximumPendingVideo = 3;
    static constexpr int maximumPendingAudio = 32;
    static constexpr std::int64_t audioBitrate = 128000;
    // AAC-LC, 48 kHz, stereo.
    static const std::vector<std::uint8_t>& asc();

    struct Parts {
        StreamPreset preset = StreamPreset::p1080_30;
        StreamEndpoint endpoint;
        std::unique_ptr<PixelBufferRenderer> renderer;
        std::shared_ptr<StreamClock> clock;
        std::string key;
        StreamMetadata metadata;
        std::function<double()> now;  // monotonic seconds, the base of audio capture times
        PublisherFactory makePublisher;
        // Called on the encode queue with every fitted frame.
        FrameHook renderedFrameHook;
    };

    explicit StreamSession(Parts parts);
    // Shuts down when that was not done, and waits for the queue.
    ~StreamSession();
    StreamSession(const StreamSession&) = delete;
    StreamSession& operator=(const StreamSession&) = delete;

    StreamPreset preset() const;
    const StreamEndpoint& endpoint() const;
    PixelBufferRenderer::Size canvas() const;
    StreamClock& clock();

    // The encoder's frame handler: hands each frame to videoEncoded while this session lives.
    H264StreamEncoder::FrameHandler encoderFrameHandler() const;
    void setEncoder(std::unique_ptr<H264StreamEncoder> encoder);
    void setOnPublisherState(StateHandler handler);
    void setStartedAt(double seconds);

    // Main thread.
    bool reserveVideoSlot();
    void releaseVideoSlot(bool dropped);
    // Takes up a reserved slot: the frame (none: black) is fitted into the canvas and encoded
    // on the queue, after the silence due by its time when no program audio runs.
    void submit(std::optional<ProgramFrame> frame, std::int64_t timestampMs, bool programAudio);
    void shutdown();

    // The encoder's output; any thread. Its task goes behind the work already queued.
    void videoEncoded(EncodedVideoFrame frame);
    // One program audio buffer of that rate and its capture time (monotonic seconds; not
    // finite: now). The audio thread; the buffer's handle is kept until it is encoded.
    void routeAudio(const ProgramAudioBuffer& buffer, double sampleRate, double captureTime);

    // Any thread.
    Counters counters() const;
    int pendingVideo() const;
    StreamAudioSource mode() const;
    std::shared_ptr<StreamPublishing> publisher() const;
    bool isClosed() const;
    // Waits for the work queued so far (tests and benchmarks; never from the queue).
    void drain();

private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace lumetra
