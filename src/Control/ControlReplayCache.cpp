#include "Control/ControlReplayCache.h"

#include <algorithm>

namespace lumetra {

std::optional<ControlReplayCache::CachedReply> ControlReplayCache::CachedReply::of(
    const ControlEvent& event) {
    if (const auto* ack = event.get<ControlEvent::Ack>()) {
        return CachedReply::ack(*ack);
    }
    if (const auto* error = event.get<ControlEvent::ErrorEvent>()) {
        return CachedReply::error(*error);
    }
    if (const auto* pong = event.get<ControlEvent::Pong>()) {
        return CachedReply::pong(*pong);
    }
    return std::nullopt;
}

ControlEvent ControlReplayCache::CachedReply::event() const {
    return std::visit([](const auto& reply) { return ControlEvent(reply); }, value_);
}

bool ControlReplayCache::isTransient(std::string_view wireCode) {
    return std::any_of(transientErrorCodes.begin(), transientErrorCodes.end(),
                       [wireCode](ControlErrorCode code) { return rawValue(code) == wireCode; });
}

std::optional<ControlReplayCache::CachedReply> ControlReplayCache::cachedReply(
    std::string_view id) const {
    std::lock_guard guard(lock_);
    const auto found = lookup_.find(id);
    if (found == lookup_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void ControlReplayCache::record(const std::string& id, CachedReply reply) {
    if (const auto* error = reply.error(); error && isTransient(error->code)) {
        return;
    }
    std::lock_guard guard(lock_);
    if (lookup_.contains(id)) {
        return;
    }
    if (auto& slot = ring_[head_]) {
        lookup_.erase(*slot);
    } else {
        ++size_;
    }
    ring_[head_] = id;
    lookup_.emplace(id, std::move(reply));
    head_ = (head_ + 1) % capacity;
}

}  // namespace lumetra
