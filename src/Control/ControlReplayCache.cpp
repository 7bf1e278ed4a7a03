/*
 * Remembers replies by command id, in a map for lookup and a ring that holds the order of arrival.
 * Each kept id has one entry in both, and the byte total is the sum of the slots' costs; recording
 * and eviction change all three under one lock.
 */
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
    // The reply is returned as a copy, so it stays usable after the lock is released and the entry
    // evicted.
    std::lock_guard guard(lock_);
    const auto found = lookup_.find(id);
    if (found == lookup_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void ControlReplayCache::record(const std::string& id, CachedReply reply) {
    // A transient error is dropped here, so a resend of that id finds no reply and can run again.
    if (const auto* error = reply.error(); error && isTransient(error->code)) {
        return;
    }
    const std::size_t cost = id.size() + reply.approximateBytes();
    if (cost > maximumBytes) {
        return;
    }
    std::lock_guard guard(lock_);
    // This must come before eviction and insertion. A repeated id would otherwise push out older
    // replies and take a second ring slot, while emplace left the map unchanged.
    if (lookup_.contains(id)) {
        return;
    }
    // Since the cost alone fits the bound, the loop ends at the latest with an empty cache. With
    // 131,000 bytes held and a cost of 500, it evicts until at most 130,572 remain.
    while (size_ == capacity || (size_ > 0 && bytes_ + cost > maximumBytes)) {
        evictOldest();
    }
    ring_[head_] = Slot{id, cost};
    lookup_.emplace(id, std::move(reply));
    bytes_ += cost;
    ++size_;
    head_ = (head_ + 1) % capacity;
}

std::size_t ControlReplayCache::bytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

void ControlReplayCache::evictOldest() {
    // The oldest slot lies size_ places behind head_; adding capacity keeps the unsigned
    // subtraction from wrapping. With head_ 3 and size_ 5 it is slot 254. The caller holds the
    // lock and ensures size_ is above 0.
    auto& slot = ring_[(head_ + capacity - size_) % capacity];
    // The map entry goes first, while the slot still holds the id.
    lookup_.erase(slot->id);
    bytes_ -= slot->bytes;
    slot.reset();
    --size_;
}

namespace {

// Counts nested arrays and objects recursively, adding the node's own size at each level.
std::size_t bytesOf(const ControlJSON& json) {
    std::size_t total = sizeof(ControlJSON);
    if (const auto* text = json.stringValue()) {
        total += text->size();
    } else if (const auto* array = json.arrayValue()) {
        for (const auto& element : *array) {
            total += bytesOf(element);
        }
    } else if (const auto* object = json.objectValue()) {
        for (const auto& [key, value] : *object) {
            total += key.size() + bytesOf(value);
        }
    }
    return total;
}

}  // namespace

std::size_t ControlReplayCache::CachedReply::approximateBytes() const {
    constexpr std::size_t overhead = 128;
    if (const auto* ack = this->ack()) {
        std::size_t total = overhead + ack->id.size();
        if (ack->applied) {
            for (const auto& part : *ack->applied) {
                total += sizeof(std::string) + part.size();
            }
        }
        return total;
    }
    if (const auto* error = this->error()) {
        std::size_t total =
            overhead + error->id.value_or("").size() + error->code.size() + error->message.size();
        if (error->detail) {
            for (const auto& [key, value] : *error->detail) {
                total += key.size() + bytesOf(value);
            }
        }
        return total;
    }
    // Neither an ack nor an error, so the variant holds a pong and the pointer is not null.
    return overhead + pong()->id.size();
}

}  // namespace lumetra
