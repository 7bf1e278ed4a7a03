/*
 * Fires named events into a TriggerBus and reads back the envelopes that decay from them. The bus
 * takes its time from a field of the fixture, which moves only when a test changes it, so every
 * age and expected value is exact. The last test builds its envelopes without a bus, to reach the
 * ends of the clock's range.
 */
#include "Styles/TriggerBus.h"
#include "Styles/TriggerEnvelopes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

class TriggerBusTest : public ::testing::Test {
protected:
    Clock::time_point date = Clock::time_point{} + 1'800'000'000s;
    // The lambda reads date at each call, so a test that changes date also dates the events fired
    // afterwards.
    TriggerBus bus{[this] { return date; }};

    // Moves only the moment of reading, not the bus's clock; a negative duration reads from before
    // the event.
    TriggerEnvelopes at(Clock::duration later) const {
        return TriggerEnvelopes{bus.recent(), date + later};
    }
};

TEST_F(TriggerBusTest, FireRecordsTheEventDatedNowAndPublishes) {
    int changes = 0;
    auto subscription = bus.objectWillChange().connect([&] { ++changes; });
    bus.fire("kick", 0.8, {"deck-a"});
    ASSERT_EQ(bus.recent()->size(), 1u);
    EXPECT_EQ(bus.recent()->back(), (TriggerBus::Event{"kick", 0.8, {"deck-a"}, date}));
    EXPECT_EQ(changes, 1);
}

TEST_F(TriggerBusTest, KeepsTheNewest64Events) {
    // cue-0 to cue-64 are 65 events for 64 places: cue-0 drops out and cue-1 becomes the oldest,
    // at the front.
    for (int i = 0; i < 65; ++i) {
        bus.fire("cue-" + std::to_string(i), 1);
    }
    ASSERT_EQ(bus.recent()->size(), 64u);
    EXPECT_EQ(bus.recent()->front().name, "cue-1");
    EXPECT_EQ(bus.recent()->back().name, "cue-64");
}

TEST_F(TriggerBusTest, EarlierSnapshotStaysUnchangedWhenMoreEventsFire) {
    bus.fire("kick", 1);
    // Holds the list as it was after one event. Were it shared with the bus, the second kick would
    // show here with its 0.5.
    TriggerEnvelopes frame = at(0s);
    bus.fire("kick", 0.5);
    EXPECT_EQ(frame.recent->size(), 1u);
    EXPECT_EQ(frame.envelope("kick", 1), 1);
}

TEST_F(TriggerBusTest, EnvelopeFallsLinearlyFromTheNewestEventOfItsName) {
    bus.fire("kick", 0.8);
    struct Case {
        Clock::duration age;
        double decay;
        double expected;
    };
    // The value is velocity × (1 − age / decay): at 50 ms of 200 ms, 0.8 × 0.75 = 0.6. An infinite
    // decay never falls, and a negative age, a negative decay or a NaN one gives 0.
    for (auto c : {Case{0ms, 0.2, 0.8}, Case{50ms, 0.2, 0.6}, Case{200ms, 0.2, 0},
                   Case{201ms, 0.2, 0}, Case{-1ms, 0.2, 0}, Case{10s, inf, 0.8},
                   // Decay 0: full velocity at the moment of firing, 0 afterwards.
                   Case{0ms, 0, 0.8}, Case{1ms, 0, 0}, Case{0ms, -1, 0}, Case{0ms, nan, 0}}) {
        EXPECT_NEAR(at(c.age).envelope("kick", c.decay), c.expected, 1e-12)
            << "age " << std::chrono::duration<double>(c.age).count() << " decay " << c.decay;
    }
    EXPECT_EQ(at(0ms).envelope("snare", 1), 0);
    EXPECT_EQ(at(0ms).envelope("Kick", 1), 0);

    // At 50 ms after the second kick the result is 0.4 × 0.75 = 0.3; the envelopes of the two
    // events are not added.
    date += 100ms;
    bus.fire("kick", 0.4);
    // Only the newer event counts, even where the older one would still be higher.
    EXPECT_NEAR(at(50ms).envelope("kick", 0.2), 0.3, 1e-12);
}

TEST(TriggerEnvelopes, EmptyHasNoEventsAndTheDistantPast) {
    const auto& empty = TriggerEnvelopes::empty();
    EXPECT_TRUE(empty.recent->empty());
    EXPECT_EQ(empty.now, Clock::time_point::min());
    EXPECT_EQ(empty.envelope("kick", 0.2), 0);

    // An event read against the distant past is in the future: 0, and no overflow.
    TriggerEnvelopes old{std::make_shared<const TriggerBus::EventList>(
                             TriggerBus::EventList{{"kick", 1, {}, Clock::time_point::max()}}),
                         Clock::time_point::min()};
    EXPECT_EQ(old.envelope("kick", inf), 0);
}

}  // namespace
}  // namespace lumetra
