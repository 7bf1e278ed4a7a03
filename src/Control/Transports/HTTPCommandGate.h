#pragma once

#include "Control/ControlAggregateLimiter.h"
#include "Control/ControlRateLimiter.h"
#include "Control/ControlReplayCache.h"
#include "Control/Transports/ControlMessage.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Text/UUID.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace lumetra {

class ControlHub;

// Runs the body of one POST "/command" and returns its JSON reply. Per client host a lane
// keeps what a WebSocket connection keeps: an identity for the hub, a rate limiter and the
// replies of the last 256 command ids, so that a retried request (same id, same body, within
// 5 s) gets the first reply instead of a second run. Main thread.
class HTTPCommandGate {
public:
    static constexpr std::size_t maximumLanes = 64;
    static constexpr std::size_t replayCapacity = 256;
    static constexpr double replayWindow = 5;

    // Monotonic seconds; the aggregate limiter is shared with the server's sessions.
    HTTPCommandGate(ControlHub& hub, ControlAggregateLimiter& aggregateLimiter,
                    MonotonicClock clock);

    // Empty when the reply cannot be encoded. The body's fingerprint is taken when it has none.
    std::string handle(const ControlMessage& body, const std::string& clientKey);

    std::size_t laneCount() const { return lanes_.size(); }
    // What the lane of the client keeps for replays, in bytes (0 without a lane).
    std::size_t replayBytes(const std::string& clientKey) const;

private:
    struct ReplayEntry {
        SHA256Digest fingerprint;
        double recordedAt = 0;
        ControlReplayCache::CachedReply reply;
        std::size_t bytes = 0;
    };
    struct Lane {
        UUID id = UUID::random();
        ControlRateLimiter limiter;
        std::map<std::string, ReplayEntry, std::less<>> replay;
        std::deque<std::string> replayOrder;
        std::size_t replayBytes = 0;

        explicit Lane(MonotonicClock clock) : limiter(200, 1000, std::move(clock)) {}
        // Bounded like a session's cache: replayCapacity ids, ControlReplayCache::maximumBytes.
        void record(const std::string& id, ReplayEntry entry);
        void forget(std::string id);
    };

    Lane& lane(const std::string& clientKey);

    ControlHub& hub_;
    ControlAggregateLimiter& aggregateLimiter_;
    MonotonicClock clock_;
    std::map<std::string, std::unique_ptr<Lane>, std::less<>> lanes_;
    std::deque<std::string> laneOrder_;
};

}  // namespace lumetra
