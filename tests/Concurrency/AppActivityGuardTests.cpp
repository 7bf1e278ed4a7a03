/*
 * Checks that the guard polls a show's state every three seconds and takes or releases a sleep
 * assertion to match. A manual queue supplies the time, so a poll happens at start and then when a
 * test advances the queue. The probes read a Show that the test edits, and the fake provider
 * records requests and releases. A request stays open until the test answers it, so a release can
 * be expected only after a granted answer.
 */
#include "Concurrency/AppActivityGuard.h"

#include "Concurrency/FakePowerAssertionProvider.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Program/ProgramRecordingDriver.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::FakePowerAssertionProvider;

// What the guard's probes read: a show's state that the test changes.
struct Show {
    bool recording = false;
    int cameras = 0;
};

// The scheduler lambda captures this, so the fixture must stay where it was built. The guard is
// the last member and is therefore destroyed first.
struct GuardFixture {
    std::shared_ptr<ManualMainQueue> shared = std::make_shared<ManualMainQueue>();
    ManualMainQueue& queue = *shared;
    std::shared_ptr<FakePowerAssertionProvider> provider =
        std::make_shared<FakePowerAssertionProvider>();
    std::shared_ptr<Show> show = std::make_shared<Show>();
    int timersMade = 0;
    std::shared_ptr<AppActivityGuard> guard;

    GuardFixture() {
        // The application's scheduler: repeating timers of the main queue.
        MainQueue::setShared(shared);
        auto scheduler = ProgramRecordingDriver::runLoopScheduler();
        guard = AppActivityGuard::make(
            std::make_shared<StagePowerAssertion>(provider),
            [this, scheduler](double interval, std::function<void()> handler) {
                ++timersMade;
                return scheduler(interval, std::move(handler));
            },
            [weak = std::weak_ptr(show)] {
                auto state = weak.lock();
                return state && state->recording;
            },
            [weak = std::weak_ptr(show)] {
                auto state = weak.lock();
                return state ? state->cameras : 0;
            });
    }
};

TEST(AppActivityGuard, StartingTwiceMakesOneTimerAndEvaluatesOnce) {
    GuardFixture f;
    f.guard->start();
    f.guard->start();
    EXPECT_EQ(f.timersMade, 1);
    EXPECT_EQ(f.guard->pollCount(), 1);
    // One evaluation at start plus ticks at 3, 6 and 9 seconds makes 4.
    f.queue.advance(9.0);
    EXPECT_EQ(f.guard->pollCount(), 4) << "one evaluation every 3 s";
}

TEST(AppActivityGuard, HoldsTheSleepAssertionWhileACameraIsConnectedOrARecordingRuns) {
    GuardFixture f;
    f.guard->start();
    EXPECT_TRUE(f.provider->requests.empty()) << "nothing runs: nothing taken";

    f.show->cameras = 1;
    f.queue.advance(2.9);
    EXPECT_TRUE(f.provider->requests.empty());
    f.queue.advance(0.1);
    ASSERT_EQ(f.provider->requests.size(), 1u) << "the next tick takes it";
    f.provider->answer(true);

    // Both values change between two ticks, so no poll sees the show idle and the assertion is
    // kept without a second request.
    f.show->cameras = 0;
    f.show->recording = true;
    f.queue.advance(3.0);
    EXPECT_TRUE(f.provider->released.empty()) << "a recording keeps it";
    EXPECT_EQ(f.provider->requests.size(), 1u);

    f.show->recording = false;
    f.queue.advance(3.0);
    EXPECT_EQ(f.provider->released, (std::vector<PowerAssertionProvider::AssertionID>{1}));
}

TEST(AppActivityGuard, ProbesWhoseObjectsAreGoneAnswerNothingRuns) {
    GuardFixture f;
    f.show->cameras = 2;
    f.guard->start();
    f.provider->answer(true);
    f.show.reset();
    f.queue.advance(3.0);
    EXPECT_EQ(f.provider->released.size(), 1u);

    // Empty probe functions must be tolerated and count as nothing running: the request count
    // stays at the 1 from the first guard.
    auto bare = AppActivityGuard::make(std::make_shared<StagePowerAssertion>(f.provider),
                                       ProgramRecordingDriver::runLoopScheduler(), {}, {});
    bare->start();
    EXPECT_EQ(bare->pollCount(), 1);
    EXPECT_EQ(f.provider->requests.size(), 1u);
}

TEST(AppActivityGuard, AGuardThatIsGoneStopsItsPoll) {
    GuardFixture f;
    f.guard->start();
    // Set after the first evaluation, so a poll that survived the guard would leave a request
    // behind. The timer's handler must not keep the guard alive, or the polling would go on.
    f.show->cameras = 1;
    f.guard.reset();
    f.queue.advance(30.0);
    EXPECT_EQ(f.queue.pendingCount(), 0u) << "the timer is not armed again";
    EXPECT_TRUE(f.provider->requests.empty());
}

}  // namespace
}  // namespace lumetra
