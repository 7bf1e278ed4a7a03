/*
 * Each fire() builds a new event list and swaps it in, so a holder of the earlier list keeps an
 * unchanged snapshot.
 */
#include "Styles/TriggerBus.h"

namespace lumetra {

TriggerBus::TriggerBus(WallClock now)
    : now_(std::move(now)), recent_(std::make_shared<const EventList>()) {}

TriggerBus& TriggerBus::shared() {
    static TriggerBus bus;
    return bus;
}

void TriggerBus::fire(std::string name, double velocity, std::vector<std::string> tags) {
    auto next = std::make_shared<EventList>();
    next->reserve(capacity);
    // Leaves room for the new event: with 64 stored, the newest 63 are kept and the oldest is
    // dropped.
    const std::size_t kept = std::min(recent_->size(), capacity - 1);
    next->insert(next->end(), recent_->end() - static_cast<std::ptrdiff_t>(kept), recent_->end());
    next->push_back(Event{std::move(name), velocity, std::move(tags), now_()});
    recent_ = std::move(next);
    // Announced after the swap, so an observer that reads recent() finds the new event.
    publishChange();
}

}  // namespace lumetra
