#pragma once

#include "MediaServer/ServerCredentials.h"
#include "Platform/Runtime/Clocks.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lumetra {

// What a health probe found on the media server's port.
struct ServerProbeResult {
    enum class Kind { notJanus, healthy, keyRejected };
    Kind kind = Kind::notJanus;
    std::string detail;

    static ServerProbeResult notJanus(std::string detail) {
        return {Kind::notJanus, std::move(detail)};
    }
    static ServerProbeResult healthy() { return {Kind::healthy, {}}; }
    static ServerProbeResult keyRejected() { return {Kind::keyRejected, {}}; }
    bool operator==(const ServerProbeResult&) const = default;
};

struct ServerProbeResponse {
    long status = 0;
    std::string body;
};

// The probe's HTTP, so tests can answer for Janus. Any thread.
class ServerProbeTransport {
public:
    virtual ~ServerProbeTransport() = default;
    virtual std::optional<ServerProbeResponse> get(const std::string& url, double timeout) = 0;
    virtual std::optional<ServerProbeResponse> post(const std::string& url, const std::string& body,
                                                    double timeout) = 0;
};

// libcurl to loopback.
class LoopbackProbeTransport final : public ServerProbeTransport {
public:
    std::optional<ServerProbeResponse> get(const std::string& url, double timeout) override;
    std::optional<ServerProbeResponse> post(const std::string& url, const std::string& body,
                                            double timeout) override;
};

// Tells our Janus (holding this install's admin secret) from anything else on its ports.
// Blocking; runs off the main thread.
struct ServerHealthProbe {
    std::uint16_t port = 7883;
    std::uint16_t adminPort = 7884;
    ServerProbeTransport* transport = nullptr;
    double timeout = 0.5;

    ServerProbeResult check(const ServerCredentials& credentials) const;
    static ServerProbeResult classifyInfo(const ServerProbeResponse& response, std::uint16_t port);
    static ServerProbeResult classifyAdminCheck(const ServerProbeResponse& response);
    static std::optional<std::string> failureReason(const ServerProbeResult& result,
                                                    std::uint16_t port);
};

// Restart allowance: delays doubling from baseDelay, reset after a stable run.
struct RestartBudget {
    struct Decision {
        bool giveUp = false;
        double delay = 0;
        bool operator==(const Decision&) const = default;
    };

    int maxRestarts = 5;
    double baseDelay = 0.5;
    double maxDelay = 8;
    double stableRunThreshold = 60;
    MonotonicClock clock = systemMonotonicClock();
    int attempts = 0;
    std::optional<double> launchedAt;

    Decision noteExit();
    void noteLaunch() { launchedAt = clock(); }
    void reset() {
        attempts = 0;
        launchedAt.reset();
    }
};

// The receiver's redial pacing.
struct ReconnectBackoff {
    double baseDelay = 0.5;
    double maxDelay = 8;
    double stableSession = 10;
    MonotonicClock clock = systemMonotonicClock();
    int failures = 0;
    std::optional<double> connectedAt;

    double recordSessionEnded();
    void recordConnected() { connectedAt = clock(); }
    double nextDialDelay();
    void reset() {
        failures = 0;
        connectedAt.reset();
    }
};

// Why the server process ended, with its last output lines.
struct ServerExitCause {
    int status = 0;
    bool signaled = false;
    std::vector<std::string> outputTail;

    // The ports (http, admin, websocket) its conflict lines name.
    std::optional<int> portConflict(std::uint16_t http = 7883, std::uint16_t admin = 7884,
                                    std::uint16_t websocket = 7885) const;
    std::string summary(std::uint16_t http = 7883, std::uint16_t admin = 7884,
                        std::uint16_t websocket = 7885) const;
    bool operator==(const ServerExitCause&) const = default;
};

// "Port P<suffix> is used by another program — quit it (ss ...), then Retry".
std::string portInUseText(int port, std::uint16_t admin = 7884, std::uint16_t websocket = 7885);

// The newest lines of the server's output. Thread safe: the pipe readers append, the main
// thread takes snapshots.
class ServerOutputTail {
public:
    static constexpr std::size_t partialCap = 4096;

    explicit ServerOutputTail(std::size_t capacity = 20) : capacity_(capacity) {}
    void append(std::span<const std::uint8_t> bytes);
    std::vector<std::string> snapshot() const;
    std::vector<std::string> lines() const;

private:
    mutable std::mutex lock_;
    std::size_t capacity_;
    std::vector<std::string> lines_;
    std::string partial_;
};

}  // namespace lumetra
