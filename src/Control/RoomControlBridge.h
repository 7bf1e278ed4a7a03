#pragma once

#include "Control/ControlAggregateLimiter.h"
#include "Control/ControlCommand.h"
#include "Control/ControlError.h"
#include "Control/ControlRateLimiter.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Text/UUID.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace lumetra {

class ControlHub;
class PairedDevicesStore;

// Who a room data message comes from, by its verified room identity.
enum class SenderClass { controller, pairedNative, webGuest, untrusted };

// Classifies room identities and says which data-topic actions each class may send.
struct SenderPolicy {
    using Classify = std::function<SenderClass(const std::optional<std::string>& identity)>;

    static constexpr std::array<std::string_view, 5> selfScopedActions{
        "camera-role", "activate", "deactivate", "capabilities", "battery"};
    static constexpr std::array<std::string_view, 6> phoneActions{
        "camera-role", "activate", "deactivate", "capabilities", "battery", "state-request"};
    static constexpr std::array<std::string_view, 6> nativeOnlyActions{
        "set-active", "next-camera", "prev-camera", "zoom-in", "zoom-out", "zoom-reset"};

    // Main thread: reads the store afresh on every call, so a block counts from the next message.
    Classify classify;

    static SenderPolicy paired(std::shared_ptr<PairedDevicesStore> with);
    SenderClass classOf(const std::optional<std::string>& identity) const;
    bool allowed(std::string_view action, const std::optional<std::string>& identity) const;
    static bool allowed(std::string_view action, SenderClass senderClass);
    static bool isSelfScoped(std::string_view action);
};

// The gate of the room data topic "lumetra-control": classifies the sender, applies per-sender
// and aggregate limits, runs controllers' protocol envelopes and the legacy camera commands in
// the hub, and hands the other permitted phone actions back to the receiver. Nothing is ever
// answered on the data channel; refusals are logged once per sender and reason. Main thread.
class RoomControlBridge {
public:
    struct PhoneSpecific {
        std::string action;
        nlohmann::json json;
    };
    struct Rejected {
        ControlError error;
    };
    struct Handled {};
    struct LegacyOutcome {
        std::variant<PhoneSpecific, Rejected, Handled> value;

        const PhoneSpecific* phoneSpecific() const { return std::get_if<PhoneSpecific>(&value); }
        const Rejected* rejected() const { return std::get_if<Rejected>(&value); }
        bool handled() const { return std::holds_alternative<Handled>(value); }
    };

    static constexpr std::size_t maximumLanes = 256;
    static constexpr std::size_t maximumLoggedRejections = 512;
    static constexpr std::size_t maximumLoggedWhoLength = 64;
    // Seconds between accepted "activate"/"deactivate" of one sender.
    static constexpr double activationDebounce = 0.5;
    static constexpr std::string_view rateLimitedMessage =
        "room data topic rate limit exceeded for this sender";

    // The clock is monotonic seconds (the debounce and the lanes' limiters use it).
    RoomControlBridge(ControlHub& hub, SenderPolicy policy,
                      ControlAggregateLimiter aggregateLimiter, MonotonicClock clock);

    // One data message on the topic, with the sender's verified identity (none when the
    // message has no sender participant).
    LegacyOutcome receive(std::span<const std::uint8_t> bytes,
                          const std::optional<std::string>& sender);
    LegacyOutcome receive(std::string_view bytes, const std::optional<std::string>& sender);

    std::size_t laneCount() const { return lanes_.size(); }
    bool hasLane(const std::optional<std::string>& sender) const {
        return lanes_.contains(sender.value_or(std::string()));
    }
    std::size_t loggedRejectionCount() const { return loggedRejections_.size(); }

private:
    struct Lane {
        UUID id = UUID::random();
        ControlRateLimiter limiter;
        std::optional<double> lastActivation;

        Lane(std::int64_t sustained, std::int64_t burst, MonotonicClock clock)
            : limiter(sustained, burst, std::move(clock)) {}
    };

    Lane& lane(const std::optional<std::string>& sender, SenderClass senderClass);
    void logRejectionOnce(const std::optional<std::string>& sender, std::string_view reason);
    static bool isPanicEnvelope(std::string_view bytes);
    static CameraTransitionKind legacyTransition(const nlohmann::json& object);
    // Runs a built camera command's handler, logs it in the hub's recent commands.
    LegacyOutcome runLegacy(const ControlCommand& command, const Lane& lane);

    ControlHub& hub_;
    SenderPolicy policy_;
    ControlAggregateLimiter aggregateLimiter_;
    MonotonicClock clock_;
    std::map<std::string, std::unique_ptr<Lane>, std::less<>> lanes_;
    std::deque<std::string> laneOrder_;
    std::set<std::string, std::less<>> loggedRejections_;
};

}  // namespace lumetra
