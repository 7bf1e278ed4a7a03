#pragma once

#include "Output/Stream/RTMPAckWindow.h"
#include "Output/Stream/RTMPChunkReader.h"
#include "Output/Stream/RTMPChunkWriter.h"
#include "Output/Stream/RTMPHandshake.h"
#include "Output/Stream/StreamEndpoint.h"
#include "Output/Stream/StreamMetadata.h"
#include "Output/Stream/StreamPublishing.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Net/ClientConnection.h"
#include "Platform/Net/IOQueue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lumetra {

// Publishes one live stream to one RTMP or RTMPS ingest: dials, runs the handshake, connects,
// creates and publishes the stream under the key, sends the media while live, watches each
// stage with a timer, and reconnects with a growing, jittered back-off until stopped or
// refused for good.
//
// Everything runs on its queue "dev.korrin.lumetra.stream.publisher" (a strand on an event
// loop of its own): the public calls only queue their work, and connection events, receive
// and send completions and timers hop onto it. Events of a replaced connection carry an older
// generation and are dropped. The stream key goes on the wire as the publish name and into no
// log line: every line is masked before it reaches the log sink.
class RTMPPublisher final : public StreamPublishing,
                            public std::enable_shared_from_this<RTMPPublisher> {
public:
    using Stats = StreamPublishing::Stats;
    // Runs work after a delay in seconds; returns a function that cancels it.
    using Scheduler =
        std::function<std::function<void()>(double seconds, std::function<void()> work)>;
    using ConnectionFactory = std::function<std::shared_ptr<ClientConnection>(
        const NetworkEndpoint& endpoint, const ConnectionParameters& parameters)>;

    // What the publisher is handed; empty members take the production defaults.
    struct Environment {
        Scheduler scheduler;                              // a steady timer on the publisher's queue
        WallClock now;                                    // the system clock
        std::function<double()> jitter;                   // uniform in [-1, 1]
        std::function<void(const std::string&)> logSink;  // Log::stream at the info level
        ConnectionFactory makeConnection;  // TCP, TLS for rtmps, on the publisher's queue
        TLSTrust trust;                    // authorities trusted beside the system's
    };

    static constexpr const char* queueName = "dev.korrin.lumetra.stream.publisher";
    static constexpr std::array<double, 6> backoffSteps{1, 2, 4, 8, 16, 30};
    static constexpr double stageTimeout = 10;
    static constexpr double silenceTimeout = 30;
    static constexpr double stableAfter = 10;
    static constexpr double unpublishGrace = 2;
    static constexpr std::uint32_t chunkSize = 4096;
    static constexpr std::uint32_t windowSize = 2'500'000;
    // Every send waiting on the connection, control replies included: a server that makes the
    // publisher queue more than this (pings it never reads the answers of) has broken the
    // protocol and loses the connection. The bytes are on top of the 8 s media backlog.
    static constexpr std::int64_t maximumQueuedSends = 4096;
    static constexpr std::int64_t queuedBytesBeyondMedia = 1 << 20;

    static std::shared_ptr<RTMPPublisher> make(StreamEndpoint endpoint, std::string key,
                                               StreamMetadata metadata,
                                               std::vector<std::uint8_t> avcC,
                                               std::vector<std::uint8_t> asc,
                                               Environment environment = {});
    ~RTMPPublisher() override;

    void setOnStateChange(std::function<void(const StreamPublisherState&)> handler) override;
    void setOnNeedsKeyframe(std::function<void()> handler) override;
    Stats stats() const override;
    void start() override;
    void stop() override;
    void updateSequenceHeaders(std::vector<std::uint8_t> avcC,
                               std::vector<std::uint8_t> asc) override;
    void enqueueVideo(std::vector<std::uint8_t> nalus, bool isKeyframe,
                      std::int64_t timestampMs) override;
    void enqueueAudio(std::vector<std::uint8_t> frame, double timestampMs) override;

    // "RTMPPublisher(<redacted endpoint>, <state>)".
    std::string description() const;
    // Waits until the work queued before the call has run (never on the queue itself).
    void drain();

    // The version in the encoder name "Lumetra/<version>": the build's, or "dev".
    static std::string appVersion();

private:
    enum class Stage { idle, tcp, handshake, awaitConnect, awaitCreateStream, awaitPublish, live };
    enum class TimerKind { connect, stage, silence, stable, reconnect };
    using Bytes = std::vector<std::uint8_t>;

    RTMPPublisher(StreamEndpoint endpoint, std::string key, StreamMetadata metadata, Bytes avcC,
                  Bytes asc, Environment environment);

    // All below run on the queue.
    void post(std::function<void(RTMPPublisher&)> work);
    void log(const std::string& line) const;
    std::string masked(std::string text) const;
    void setState(StreamPublisherState state);
    void publishStats();
    void startOnQueue();
    void stopOnQueue();
    void dial();
    void connectionStateChanged(ClientConnection::State state, const std::string& error,
                                std::int64_t generation);
    void startReceive();
    void received(std::int64_t generation, Bytes data, bool isComplete,
                  std::optional<std::string> error);
    void handleInbound(const Bytes& bytes);
    void send(Bytes bytes);
    bool sendMessage(const RTMPMessage& message, const char* what);
    void arm(TimerKind kind, double seconds, std::function<void(RTMPPublisher&)> handler);
    void disarm(TimerKind kind);
    void disarmAll();
    void fire(TimerKind kind, std::int64_t id, const std::function<void(RTMPPublisher&)>& handler);
    void lost(const std::string& reason);
    void armSilence();
    void silenceElapsed();
    void fail(const std::string& code, const std::optional<std::string>& detail);
    void teardown();
    // The session, after the handshake.
    void beginSession();
    void processMessages(const Bytes& bytes);
    void handleCommand(const RTMPMessage::CommandReply& reply);
    void goLive();
    // The media.
    double nominalBytesPerSecond() const;
    bool exceedsHardLimit();
    void videoOnQueue(const Bytes& nalus, bool isKeyframe, std::int64_t timestampMs);
    void audioOnQueue(const Bytes& frame, double timestampMs);
    void headersOnQueue(Bytes avcC, Bytes asc);
    void sendSequenceHeaders(std::uint32_t videoTs, std::uint32_t audioTs);

    // Set once.
    const StreamEndpoint endpoint_;
    const std::string key_;
    const StreamMetadata metadata_;
    std::unique_ptr<IOQueue> queue_;
    Scheduler schedule_;
    WallClock now_;
    std::function<double()> jitter_;
    std::function<void(const std::string&)> logSink_;
    ConnectionFactory makeConnection_;
    TLSTrust trust_;
    std::mt19937_64 random_;

    // Working state, on the queue only.
    std::function<void(const StreamPublisherState&)> onStateChange_;
    std::function<void()> onNeedsKeyframe_;
    Bytes avcC_;
    Bytes asc_;
    StreamPublisherState state_;
    bool running_ = false;
    Stage stage_ = Stage::idle;
    std::int64_t generation_ = 0;
    std::shared_ptr<ClientConnection> conn_;
    RTMPHandshake handshake_{0, Bytes{}};
    RTMPChunkReader reader_;
    RTMPChunkWriter writer_;
    std::uint32_t streamID_ = 1;
    std::int64_t attempt_ = 0;
    std::int64_t reconnects_ = 0;
    std::int64_t queuedBytes_ = 0;
    std::int64_t queuedSends_ = 0;
    std::int64_t bytesSent_ = 0;
    std::int64_t sentAtLastInbound_ = 0;
    std::int64_t droppedVideoFrames_ = 0;
    bool waitingKeyframe_ = false;
    bool resyncAfterDrop_ = false;
    std::uint32_t lastVideoTs_ = 0;
    std::uint32_t lastAudioTs_ = 0;
    RTMPAckWindow acknowledgements_;
    struct Timer {
        std::int64_t id = 0;
        std::function<void()> cancel;
    };
    std::map<TimerKind, Timer> timers_;
    std::int64_t timerSeq_ = 0;

    // Other threads read this copy.
    mutable std::mutex statsLock_;
    Stats statsSnapshot_;
};

}  // namespace lumetra
