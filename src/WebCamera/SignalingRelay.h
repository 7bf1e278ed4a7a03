#pragma once

#include "WebCamera/WebCameraDeadlineScheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class ClientConnection;
class IOQueue;

// Copies one browser signalling connection to the front on 127.0.0.1 and back, bytes only:
// the request head the web-camera server read (rewritten) goes first, then both directions until
// either ends, fails, or nothing has moved for 60 s. An upstream that is not ready in time
// answers the browser a fixed 503. Every callback runs on the queue; start it there.
class SignalingRelay : public std::enable_shared_from_this<SignalingRelay> {
public:
    static constexpr double idleTimeout = 60;
    static constexpr std::size_t readSize = 65536;
    static const std::vector<std::uint8_t>& upstreamUnavailableResponse();

    // A TCP upstream to host and port (the front's default port when the port is 0).
    static std::shared_ptr<SignalingRelay> make(std::shared_ptr<ClientConnection> downstream,
                                                const std::string& upstreamHost,
                                                std::uint16_t upstreamPort, IOQueue& queue,
                                                double connectTimeout,
                                                WebCameraDeadlineScheduler deadlineScheduler,
                                                std::function<void()> onTeardown);
    // With an upstream of the caller's (not yet started).
    static std::shared_ptr<SignalingRelay> make(std::shared_ptr<ClientConnection> downstream,
                                                std::shared_ptr<ClientConnection> upstream,
                                                IOQueue& queue, double connectTimeout,
                                                WebCameraDeadlineScheduler deadlineScheduler,
                                                std::function<void()> onTeardown);

    void start(std::vector<std::uint8_t> replaying);
    // Closes both sides without a final write (the server stopping); onTeardown follows.
    void stop(const std::string& reason) { teardown(reason, false); }

    bool isUpstreamReady() const { return upstreamReady_; }
    // The reason of the teardown once it happened.
    const std::optional<std::string>& teardownReason() const { return reason_; }

private:
    SignalingRelay() = default;

    void upstreamState(int state, const std::string& error);
    void pump(bool fromDownstream);
    void resetIdleTimer();
    void teardown(const std::string& reason, bool finalWrite);
    // Runs on the queue with the relay, if it still exists and is not torn.
    std::function<void()> onQueue(std::function<void(SignalingRelay&)> body);

    std::shared_ptr<ClientConnection> downstream_;
    std::shared_ptr<ClientConnection> upstream_;
    IOQueue* queue_ = nullptr;
    std::function<void()> onTeardown_;
    double connectTimeout_ = 5;
    WebCameraDeadlineScheduler deadlineScheduler_;
    std::function<void()> cancelIdle_;
    std::function<void()> cancelConnectTimeout_;
    std::vector<std::uint8_t> replay_;
    bool upstreamReady_ = false;
    bool torn_ = false;
    std::optional<std::string> reason_;
};

}  // namespace lumetra
