#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace lumetra {

// One decoded picture: RGBA rows of stride bytes, and its running time in seconds. The pixels
// are converted once from the decoder's picture into a reused buffer that is not written again
// while owner is held: an image may keep them without a copy.
struct WebRTCFrame {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::span<const std::uint8_t> rgba;
    double time = 0;
    std::shared_ptr<const void> owner;
};

// The receive side of the connection's video, named as the W3C statistics name them. What
// webrtcbin does not report stays absent; the frame counts, rate and size are the decoder's.
struct WebRTCStats {
    std::optional<std::uint64_t> bytesReceived;
    std::optional<std::uint64_t> packetsReceived;
    std::optional<std::int64_t> packetsLost;
    // Seconds.
    std::optional<double> jitter;
    std::optional<double> framesPerSecond;
    std::optional<std::uint32_t> frameWidth;
    std::optional<std::uint32_t> frameHeight;
    std::optional<std::uint32_t> framesDecoded;
    // Of the nominated candidate pair, seconds.
    std::optional<double> currentRoundTripTime;
    // Microseconds of monotonic time when the statistics were taken.
    double timestamp = 0;
};

// A receive-only WebRTC peer over GStreamer's webrtcbin: it takes a server's offer, answers it,
// trickles its candidates out and takes the server's in, and decodes the video (VP8 or H.264) to
// RGBA. A recvonly video transceiver is made before the offer so that transport-cc feedback
// stays negotiated; only host candidates, no ICE servers, UPnP off. Frames, candidates, states
// and statistics come on GStreamer's threads; none comes once close has returned.
class WebRTCSubscriber {
public:
    enum class State { connecting, connected, failed, closed };

    struct Callbacks {
        std::function<void(const WebRTCFrame&)> onFrame;
        // A local candidate for the media section; the empty text ends the candidates.
        std::function<void(unsigned mline, const std::string& candidate)> onCandidate;
        std::function<void(State state, const std::string& reason)> onState;
    };
    using AnswerCompletion = std::function<void(std::expected<std::string, std::string> sdp)>;

    // Fails when GStreamer or one of the elements is missing.
    static std::expected<std::unique_ptr<WebRTCSubscriber>, std::string> make(Callbacks callbacks);
    // Does once what the process's first subscriber would otherwise wait for: GStreamer's start,
    // the elements' plugins and the DTLS certificate. Blocks while it works; run it off the main
    // thread, early. A make meanwhile waits for the certificate rather than making its own.
    static void prepare();
    ~WebRTCSubscriber();
    WebRTCSubscriber(const WebRTCSubscriber&) = delete;
    WebRTCSubscriber& operator=(const WebRTCSubscriber&) = delete;

    // Sets the offer and answers it; the completion gets the answer's SDP or the error.
    void answer(const std::string& offer, AnswerCompletion completion);
    void addRemoteCandidate(unsigned mline, const std::string& candidate);
    // The statistics of the received video, once webrtcbin has them.
    void requestStats(std::function<void(const WebRTCStats&)> completion);
    // Asks for the statistics every interval seconds and hands each to report, on GStreamer's
    // clock thread; an empty report stops. Nothing is reported once close has returned. The
    // report must not call back into the subscriber.
    void setStatsReporting(double interval, std::function<void(const WebRTCStats&)> report);
    // Stops the pipeline; blocks until GStreamer's threads have let go.
    void close();

    struct Impl;

private:
    explicit WebRTCSubscriber(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumetra
