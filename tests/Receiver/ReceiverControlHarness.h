#pragma once

// A real control hub over a pipeline of one real look, wired into a receiver's room data topic
// as the application wires it: what a room participant sends on "lumetra-control" passes the
// real bridge into the hub or back to the receiver as a phone action.

#include "Platform/Runtime/Clocks.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace lumetra {
class RoomReceiver;
class MainQueue;
}  // namespace lumetra

namespace lumetra::testing {

class ReceiverControlHarness {
public:
    // The look's parameter a "param.set" envelope can address.
    static constexpr const char* lookPath = "style.posterize.levels";

    // On the queue's thread. The hub keeps its defaults in the folder; the bridge's limits and
    // debounce run on the clock (monotonic seconds).
    ReceiverControlHarness(const std::shared_ptr<RoomReceiver>& receiver,
                           std::shared_ptr<MainQueue> queue, MonotonicClock bridgeClock,
                           const std::filesystem::path& folder);
    // Takes the intake out of the receiver, if it still lives.
    ~ReceiverControlHarness();

    double lookValue() const;
    // The parameter's value when the harness was made.
    double initialLookValue() const { return initialLookValue_; }
    // Data messages the receiver handed to its intake so far.
    std::uint64_t messagesTaken() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    double initialLookValue_ = 0;
};

}  // namespace lumetra::testing
