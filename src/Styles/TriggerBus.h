#pragma once

#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lumetra {

// The shared bus of named trigger events (a kick, a snare, a cue) that remote controllers fire
// and looks read back as decaying envelopes. Keeps the newest 64 events. Main thread only: no
// lock.
class TriggerBus : public ObservableObject {
public:
    struct Event {
        std::string name;
        double velocity = 0;
        std::vector<std::string> tags;
        std::chrono::system_clock::time_point at;

        bool operator==(const Event&) const = default;
    };
    using EventList = std::vector<Event>;

    static constexpr std::size_t capacity = 64;

    explicit TriggerBus(WallClock now = systemWallClock());

    static TriggerBus& shared();

    // Oldest first. The list is immutable: a frame may keep it without copying while later
    // events replace it.
    const std::shared_ptr<const EventList>& recent() const { return recent_; }

    void fire(std::string name, double velocity, std::vector<std::string> tags = {});

private:
    WallClock now_;
    std::shared_ptr<const EventList> recent_;
};

}  // namespace lumetra
