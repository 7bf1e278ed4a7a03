#pragma once

#include "Output/Stream/RTMPChunkReader.h"
#include "Output/Stream/RTMPChunkWriter.h"
#include "Output/Stream/RTMPPublisher.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

using Bytes = std::vector<std::uint8_t>;

// A virtual clock for the publisher's timers. advance runs each due timer at its time and
// then lets the publisher's queue finish what that timer started, so that timers the queue
// arms meanwhile are scheduled at the right virtual time.
class SteppedScheduler {
public:
    RTMPPublisher::Scheduler scheduler();
    double now() const;
    // Runs what falls due within seconds; after each timer, settle() runs.
    void advance(double seconds);
    std::size_t pending() const;
    // When true, cancels are ignored (a cancel that comes too late).
    bool ignoreCancels = false;
    std::function<void()> settle;

private:
    struct Entry {
        std::function<void()> work;
        std::shared_ptr<bool> cancelled;
    };
    mutable std::mutex mutex_;
    double now_ = 0;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<double, std::uint64_t>, Entry> entries_;
};

// A connection the test plays the server of: it records what the publisher sends and holds
// back every completion until the test gives it.
class FakeConnection final : public ClientConnection {
public:
    FakeConnection(NetworkEndpoint endpoint, ConnectionParameters parameters)
        : endpoint(std::move(endpoint)), parameters(std::move(parameters)) {}

    void setStateHandler(StateHandler handler) override;
    void start() override;
    void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) override;
    void send(Bytes bytes, SendHandler completion) override;
    void cancel() override;

    // The test's side; the publisher's reactions wait for the harness to drain its queue.
    void reportState(State state, const std::string& error = {});
    bool deliver(Bytes bytes, bool isComplete = false, std::optional<std::string> error = {});
    // Completes the oldest pending sends (all of them by default).
    void completeSends(std::optional<std::string> error = {}, std::size_t count = SIZE_MAX);
    std::vector<Bytes> sends() const;
    std::size_t pendingSends() const;
    bool started() const;
    bool cancelled() const;
    bool receiving() const;
    // The messages sent after the handshake (C0C1 and C2), decoded.
    std::vector<RTMPMessage> messages() const;
    const Bytes& c0c1() const;
    // Drops every handler still held (they hold the publisher's side of the connection).
    void forget();

    const NetworkEndpoint endpoint;
    const ConnectionParameters parameters;

private:
    mutable std::mutex mutex_;
    StateHandler stateHandler_;
    ReceiveHandler receiveHandler_;
    std::vector<Bytes> sends_;
    std::vector<SendHandler> completions_;
    bool started_ = false;
    bool cancelled_ = false;
};

// A publisher on the stepped scheduler with fake connections, its states and log lines.
class PublisherHarness {
public:
    static constexpr const char* key = "sekrit-key-42";

    explicit PublisherHarness(StreamMetadata metadata = {1920, 1080, 30, 4'500'000, 128'000},
                              std::string streamKey = key);
    ~PublisherHarness();

    std::shared_ptr<RTMPPublisher> publisher;
    SteppedScheduler clock;
    double jitter = 0;

    void settle() { publisher->drain(); }
    void advance(double seconds) { clock.advance(seconds); }
    FakeConnection& connection() const;
    std::size_t connectionCount() const;
    std::shared_ptr<FakeConnection> connectionAt(std::size_t index) const;

    std::vector<StreamPublisherState> states() const;
    std::vector<std::string> logLines() const;
    bool logged(const std::string& line) const;
    int keyframeRequests() const;

    // Server side, on the newest connection.
    void deliver(const Bytes& bytes);
    void ready();
    void handshake(const Bytes& behindS2 = {});
    void serverSends(const RTMPMessage& message);
    static RTMPMessage command(std::vector<AMF0Value> values);
    // Bytes the server sent on the newest connection since the end of its handshake.
    std::uint64_t receivedAfterHandshake() const;
    // Ready, handshake, connect and createStream accepted (with that stream id), published.
    void goLive(std::optional<std::uint32_t> streamID = 1);

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeConnection>> connections_;
    std::vector<StreamPublisherState> states_;
    std::vector<std::string> lines_;
    int keyframeRequests_ = 0;
    RTMPChunkWriter serverWriter_;
    std::uint64_t afterHandshake_ = 0;
};

}  // namespace lumetra::testing
