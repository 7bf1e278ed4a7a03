#include "Styles/TriggerEnvelopes.h"

#include <cmath>
#include <limits>

namespace lumetra {

namespace {

// now − at in seconds; the distant past would overflow the tick count, so such an age
// saturates to an infinity of the right sign.
double ageSeconds(std::chrono::system_clock::time_point now,
                  std::chrono::system_clock::time_point at) {
    std::chrono::system_clock::rep ticks = 0;
    if (__builtin_sub_overflow(now.time_since_epoch().count(), at.time_since_epoch().count(),
                               &ticks)) {
        return now > at ? std::numeric_limits<double>::infinity()
                        : -std::numeric_limits<double>::infinity();
    }
    return std::chrono::duration<double>(std::chrono::system_clock::duration(ticks)).count();
}

}  // namespace

const std::shared_ptr<const TriggerBus::EventList>& TriggerEnvelopes::noEvents() {
    static const auto none = std::make_shared<const TriggerBus::EventList>();
    return none;
}

const TriggerEnvelopes& TriggerEnvelopes::empty() {
    static const TriggerEnvelopes value{};
    return value;
}

double TriggerEnvelopes::envelope(std::string_view name, double decay) const {
    if (!recent || std::isnan(decay)) {
        return 0;
    }
    for (auto event = recent->rbegin(); event != recent->rend(); ++event) {
        if (event->name != name) {
            continue;
        }
        const double age = ageSeconds(now, event->at);
        if (age < 0 || age > decay) {
            return 0;
        }
        // Only age 0 passes with decay 0: the event is at its full velocity. An infinite decay
        // never falls, even for an age that saturated to infinity.
        if (decay == 0 || std::isinf(decay)) {
            return event->velocity;
        }
        return (1 - age / decay) * event->velocity;
    }
    return 0;
}

}  // namespace lumetra
