/*
 * Answers a POST command from the client's lane when it is a repeat, and otherwise limits it,
 * applies it to the hub and keeps the reply. Two pairs must stay in step: lanes_ with laneOrder_,
 * and each lane's replay with its replayOrder and byte count. Their queues hold keys in order of
 * insertion, which decides what is evicted first.
 */
#include "Control/Transports/HTTPCommandGate.h"

#include "Control/ControlCodec.h"
#include "Control/ControlHub.h"
#include "Control/Transports/ControlRateLimitText.h"

namespace lumetra {

namespace {

std::string encoded(const ControlEvent& event) {
    return ControlCodec::encode(event).value_or(std::string());
}

std::string rateLimited(const std::string& id, std::string_view message) {
    return encoded(ControlEvent::ErrorEvent{1, id,
                                            std::string(wireString(ControlErrorCode::rateLimited)),
                                            std::string(message), std::nullopt});
}

}  // namespace

HTTPCommandGate::HTTPCommandGate(ControlHub& hub, ControlAggregateLimiter& aggregateLimiter,
                                 MonotonicClock clock)
    : hub_(hub), aggregateLimiter_(aggregateLimiter), clock_(std::move(clock)) {}

// With 64 lanes, a 65th client pushes out the oldest lane even if it is busy. A client returning
// after that gets a new hub identity, a full allowance and no kept replies.
HTTPCommandGate::Lane& HTTPCommandGate::lane(const std::string& clientKey) {
    if (const auto it = lanes_.find(clientKey); it != lanes_.end()) {
        return *it->second;
    }
    // Evicted by age of creation, not of use.
    if (lanes_.size() >= maximumLanes && !laneOrder_.empty()) {
        lanes_.erase(laneOrder_.front());
        laneOrder_.pop_front();
    }
    laneOrder_.push_back(clientKey);
    return *lanes_.emplace(clientKey, std::make_unique<Lane>(clock_)).first->second;
}

void HTTPCommandGate::Lane::record(const std::string& id, ReplayEntry entry) {
    entry.bytes = id.size() + entry.reply.approximateBytes();
    // A reply larger than the whole budget is not kept, and leaving here spares the other entries
    // from eviction.
    if (entry.bytes > ControlReplayCache::maximumBytes) {
        return;
    }
    // Removes an older entry of this id, since emplace would not replace it and its bytes would be
    // counted twice.
    forget(id);
    // Drops the oldest until both bounds hold: with 256 ids kept, one goes and the new one makes
    // 256 again.
    while (!replayOrder.empty() && (replayOrder.size() >= replayCapacity ||
                                    replayBytes + entry.bytes > ControlReplayCache::maximumBytes)) {
        forget(replayOrder.front());
    }
    replayBytes += entry.bytes;
    replay.emplace(id, std::move(entry));
    replayOrder.push_back(id);
}

// The id is taken by value because record passes replayOrder.front(), which the erase below would
// change while comparing against it.
void HTTPCommandGate::Lane::forget(std::string id) {
    const auto it = replay.find(id);
    if (it == replay.end()) {
        return;
    }
    replayBytes -= it->second.bytes;
    replay.erase(it);
    std::erase(replayOrder, id);
}

std::size_t HTTPCommandGate::replayBytes(const std::string& clientKey) const {
    const auto it = lanes_.find(clientKey);
    return it == lanes_.end() ? 0 : it->second->replayBytes;
}

std::string HTTPCommandGate::handle(const ControlMessage& body, const std::string& clientKey) {
    const auto& command = body.command;
    // Checked before the lane is looked up, so an undecodable body neither creates a lane nor
    // evicts one.
    if (!command) {
        return encoded(errorEvent(command.error()));
    }
    auto& lane = this->lane(clientKey);
    const bool exempt = ControlRateLimitText::isPriority(*command);
    const double now = clock_();
    const auto fingerprint = body.fingerprint ? *body.fingerprint : sha256(body.bytes);
    const std::string& id = command->id();
    if (const auto it = lane.replay.find(id); it != lane.replay.end()) {
        // A reply recorded at second 100 still answers the same body at 104, but at 105 the
        // command runs again.
        if (it->second.fingerprint == fingerprint && now - it->second.recordedAt < replayWindow) {
            return encoded(it->second.reply.event());
        }
        // An expired entry or one for another body is dropped, and the command goes on as a new
        // one.
        lane.forget(id);
    }
    if (!exempt) {
        // Replays have returned by now and cost nothing. The lane is asked before the shared
        // limiter, so its refusals leave the aggregate untouched.
        if (!lane.limiter.tryAcquire()) {
            return rateLimited(id, ControlRateLimitText::lane);
        }
        if (!aggregateLimiter_.tryAcquire()) {
            return rateLimited(id, ControlRateLimitText::aggregate);
        }
    }
    const auto outcome = hub_.applyCommand(*command, lane.id, false, false);
    const auto event = outcome.wireEvent();
    if (auto reply = ControlReplayCache::CachedReply::of(event)) {
        const auto* error = reply->error();
        // Transient errors are sent but not kept, so that a retry with the same id runs the
        // command again.
        if (!error || !ControlReplayCache::isTransient(error->code)) {
            lane.record(id, {fingerprint, now, std::move(*reply)});
        }
    }
    return encoded(event);
}

}  // namespace lumetra
