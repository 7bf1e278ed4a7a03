#pragma once

#include "MediaServer/ServerCredentials.h"
#include "Platform/Net/NetError.h"
#include "Platform/RTC/WebRTCDataPeer.h"
#include "Platform/Runtime/Clocks.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class EventLog;
class FrontMediaLink;
class IOQueue;

// The application's signalling front on 127.0.0.1: health, token validation, the two room
// administration calls and the room's WebSocket signalling, every request but GET "/" checked
// against a room token. Runs on an IOQueue of its own ("lumetra.room.front"); it never touches
// main-thread state. Public calls are thread safe.
class SignalingFront : public std::enable_shared_from_this<SignalingFront> {
public:
    // Runs work on the front's queue after the seconds; answers a cancel (any thread).
    using Scheduler = std::function<std::function<void()>(double seconds, std::function<void()>)>;

    // Where the front listens unless told otherwise; an outside server listens there too.
    static constexpr std::uint16_t defaultPort = 7880;

    struct Configuration {
        std::uint16_t port = defaultPort;
        std::string room = "lumetra-room";
        std::function<ServerCredentials()> credentials = [] { return ServerConfig::credentials(); };
        // Token times.
        std::function<std::chrono::system_clock::time_point()> wallClock =
            &std::chrono::system_clock::now;
        // Rate limits and socket liveness.
        MonotonicClock now = systemMonotonicClock();
        // The queue's own timers unless set (tests drive a virtual one).
        Scheduler scheduler;
        EventLog* eventLog = nullptr;
        // Makes each phone SDK session's subscriber connection, which the front offers at the
        // join and which carries the room's data to the phone. Unset: no such connection, and
        // data for SDK sessions is dropped.
        std::function<std::expected<std::unique_ptr<WebRTCDataPeer>, std::string>(
            WebRTCDataPeer::Callbacks)>
            dataPeers = &WebRTCDataPeer::make;

        double pingInterval = 5;
        double pingTimeout = 15;
        double resumeHold = 10;
        double upgradeDeadline = 10;
        // Whether a token's generation is not retired by a renewal; called on the front's
        // queue. Unset: every generation.
        std::function<bool(const std::string& identity, std::int64_t generation)>
            isCurrentTokenGeneration;

        std::size_t messageLimit = 64 * 1024;
        std::int64_t messagesPerSecond = 100;
        // What a session may have queued and not yet written; a session that goes over ends.
        std::size_t sendQueueFrames = 1024;
        std::size_t sendQueueBytes = 4 * 1024 * 1024;
        // A session's metadata reaches the others at most this often, the latest value.
        double metadataInterval = 1;
        // Connections not yet upgraded, from one host and in all: a new one past either
        // crowds out the oldest.
        std::size_t preUpgradePerHost = 32;
        std::size_t preUpgradeTotal = 64;
    };

    static std::shared_ptr<SignalingFront> make(Configuration configuration,
                                                std::shared_ptr<FrontMediaLink> mediaLink);
    ~SignalingFront();
    SignalingFront(const SignalingFront&) = delete;
    SignalingFront& operator=(const SignalingFront&) = delete;

    // Binds and listens (once; again after a failure). Blocks for the queue's answer: never call
    // it on the front's queue.
    std::expected<void, NetError> start();
    bool isListening() const;
    // Listens if it does not yet; none when it does, else the text the server chip shows.
    std::optional<std::string> ensureListening();
    // The port bound by the last listen, 0 before one. Any thread; does not wait.
    std::uint16_t port() const;
    // The port a client on this computer dials: the bound one, else the configured one (where
    // an outside server listens when this front could not). Any thread; does not wait.
    std::uint16_t dialPort() const;
    // The WebSocket address of a front on this computer's loopback at the port.
    static std::string roomAddress(std::uint16_t port);
    // Sockets accepted and not yet closed, and sessions (held ones included). Blocks like start.
    std::size_t openConnections() const;
    std::size_t sessionCount() const;
    // Ends every session with "leave" and the reason, then stops listening. Blocks like start.
    void shutdown(const std::string& reason = "server-shutdown");

    IOQueue& queue();
    const std::shared_ptr<FrontMediaLink>& mediaLink() const;

    struct Impl;

private:
    SignalingFront() = default;
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumetra
