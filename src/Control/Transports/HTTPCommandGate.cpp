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
    if (replay.insert_or_assign(id, std::move(entry)).second) {
        replayOrder.push_back(id);
    }
    while (replayOrder.size() > replayCapacity) {
        replay.erase(replayOrder.front());
        replayOrder.pop_front();
    }
}

std::string HTTPCommandGate::handle(const ControlMessage& body, const std::string& clientKey) {
    const auto& command = body.command;
    if (!command) {
        return encoded(errorEvent(command.error()));
    }
    auto& lane = this->lane(clientKey);
    const bool exempt = ControlRateLimitText::isPriority(*command);
    const double now = clock_();
    const auto fingerprint = body.fingerprint ? *body.fingerprint : sha256(body.bytes);
    const std::string& id = command->id();
    if (const auto it = lane.replay.find(id); it != lane.replay.end()) {
        if (it->second.fingerprint == fingerprint && now - it->second.recordedAt < replayWindow) {
            return encoded(it->second.reply.event());
        }
        lane.replay.erase(it);
        std::erase(lane.replayOrder, id);
    }
    if (!exempt) {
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
        if (!error || !ControlReplayCache::isTransient(error->code)) {
            lane.record(id, {fingerprint, now, std::move(*reply)});
        }
    }
    return encoded(event);
}

}  // namespace lumetra
