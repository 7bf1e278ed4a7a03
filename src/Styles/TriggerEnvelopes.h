#pragma once

#include "Styles/TriggerBus.h"

#include <chrono>
#include <memory>
#include <string_view>

namespace lumetra {

// The recent trigger events of one frame with the wall-clock now. A value: copying it shares
// the immutable event list, so any thread may read it.
struct TriggerEnvelopes {
    std::shared_ptr<const TriggerBus::EventList> recent = noEvents();
    // The distant past in `empty`.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point::min();

    // No events and now = the distant past.
    static const TriggerEnvelopes& empty();

    // A linear fall from the newest event's velocity at the moment of firing to 0 after decay
    // seconds; 0 when the name never fired, the event is dated in the future or is older than
    // decay. A decay of 0 gives the velocity at age 0; a decay that is not a number gives 0.
    double envelope(std::string_view name, double decay) const;

private:
    static const std::shared_ptr<const TriggerBus::EventList>& noEvents();
};

}  // namespace lumetra
