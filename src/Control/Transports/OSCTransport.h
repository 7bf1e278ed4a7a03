#pragma once

#include "Control/ControlAccessPolicy.h"
#include "Control/ControlCommand.h"
#include "Control/Transports/OSCCodec.h"
#include "Platform/Net/IOQueue.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/UDPReceiveSocket.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Text/UUID.h"

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class ControlHub;
class TemplateStoreControlling;

// OSC over UDP into the hub. One socket on the queue "lumetra.osc.ingest" decodes and admits
// datagrams there (200 messages a second; panics bypass the window, and while one waits for
// the main thread another adds nothing); admitted messages reach the main queue in hops of 16,
// are translated by the twelve-address table and applied with coalescing on. Receive only:
// nothing is ever sent back. OSC has no authentication; from a sender not on loopback,
// "/lumetra/param" and "/lumetra/paramn" do not reach the stream's path.
class OSCTransport : public std::enable_shared_from_this<OSCTransport> {
public:
    static constexpr std::uint16_t defaultPort = 57824;
    static constexpr std::size_t windowLimit = 200;
    static constexpr std::size_t drainHop = 16;
    // The address table: a message of any other address is not understood.
    static constexpr std::array<std::string_view, 12> addresses{
        "/lumetra/style/enable",  "/lumetra/effect/enable",  "/lumetra/visual/enable",
        "/lumetra/param",         "/lumetra/paramn",         "/lumetra/template/apply",
        "/lumetra/camera/switch", "/lumetra/camera/mix/set", "/lumetra/camera/mix/toggle",
        "/lumetra/trigger",       "/lumetra/clock",          "/lumetra/panic"};

    struct Counters {
        std::size_t dropped = 0;
        std::size_t oversize = 0;
        // Network senders refused a guarded path.
        std::size_t refusedRemote = 0;
        // Admitted commands the hub answered with an error: its per-path limit (the newest
        // refused set of a path is parked there and still lands) or a refusal of the command.
        std::size_t refusedByHub = 0;
        // Messages the address table does not know, or whose arguments do not fit it.
        std::size_t notUnderstood = 0;
        // Panics that arrived while one already waited for the main thread, and added nothing.
        std::size_t foldedPanics = 0;
        // The newest such message's address, as fit for a log line.
        std::string lastNotUnderstood;
    };
    // The event log hears of hub refusals, or of messages not understood, again only after
    // this long without one, seconds.
    static constexpr double hubRefusalQuietInterval = 60;

    OSCTransport(std::shared_ptr<ControlHub> hub, TemplateStoreControlling& templates,
                 std::shared_ptr<MainQueue> mainQueue, std::uint16_t port,
                 ControlAccessPolicy policy);
    ~OSCTransport();

    // Does nothing when already listening; a bind error is recorded and returned.
    std::expected<void, NetError> start();
    void stop();

    std::optional<std::uint16_t> resolvedPort() const { return resolvedPort_; }
    const std::optional<std::string>& failureReason() const { return failureReason_; }
    std::function<void()> onStateChange;
    Counters counters() const;
    // Admitted messages waiting for the main thread.
    std::size_t backlogCount() const;

    // The command a message stands for, or what is wrong with it (unknown address, wrong
    // arguments, unknown template), as words that follow the address. Main thread.
    static std::expected<ControlCommand, std::string> translate(
        const OSCMessage& message, const TemplateStoreControlling& templates);

    // Whether a sender that is not on loopback may run the command: not a parameter set on a
    // path that starts or stops the stream.
    static bool admitsFromNetwork(const ControlCommand& command);

private:
    struct Admitted {
        OSCMessage message;
        bool fromLoopback = false;
    };
    struct Ingress {
        mutable std::mutex lock;
        std::deque<Admitted> backlog;
        std::deque<double> window;
        Counters counters;
        bool drainScheduled = false;
        bool panicPending = false;
    };

    void ingest(std::span<const std::uint8_t> datagram, const RemoteEndpoint& sender);
    void runDrainHop();
    void apply(const Admitted& admitted);

    std::shared_ptr<ControlHub> hub_;
    TemplateStoreControlling& templates_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::uint16_t configuredPort_;
    ControlAccessPolicy policy_;
    UUID connectionID_ = UUID::random();
    std::shared_ptr<Ingress> ingress_ = std::make_shared<Ingress>();
    std::unique_ptr<IOQueue> ingestQueue_;
    std::shared_ptr<UDPReceiveSocket> socket_;
    std::optional<std::uint16_t> resolvedPort_;
    std::optional<std::string> failureReason_;
    // Main thread: when the hub last refused a command, main-queue seconds.
    std::optional<double> lastHubRefusalAt_;
    std::optional<double> lastNotUnderstoodAt_;
};

}  // namespace lumetra
