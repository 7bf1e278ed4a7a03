/*
 * Tests a watch that tells whether anything made contact while a pairing code was on screen.
 * Showing the first card opens a period and schedules a check, and hiding the last one ends it.
 * Results go into a variable the test owns, and a callback runs when that value changes. The clock
 * and the timers both follow the manual queue.
 */
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/PairingReachabilityWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lumetra {
namespace {

using namespace std::chrono_literals;
using Reach = PairingReachability;

// A watch on the queue's virtual clock and timers, as the receiver hands them in.
class PairingReachabilityWatchTest : public ::testing::Test {
protected:
    const std::chrono::system_clock::time_point epoch{std::chrono::seconds(1'800'000'000)};
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    Reach published;
    // Wall time is the fixed epoch plus the queue's seconds, so advancing the queue moves
    // timestamps and timers together.
    WallClock clock = [this] {
        return epoch + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(queue->now()));
    };
    // The watch sees later assignments to this member, which a test below uses to take the
    // scheduler away and put it back.
    PairingReachabilityWatch::Scheduler scheduler = [this](double seconds, auto action) {
        queue->postAfter(seconds, std::move(action));
    };
    int signalChanges = 0;
    std::optional<PairingReachabilityWatch> watch{std::in_place, published, clock, scheduler,
                                                  [this] { ++signalChanges; }};
};

TEST_F(PairingReachabilityWatchTest, CardsCountAndOnlyARealChangeIsAnnounced) {
    watch->noteQRVisible(false);  // nothing shown: the count stays at 0
    EXPECT_EQ(watch->visibleSurfaces(), 0);
    watch->noteQRVisible(true);
    const auto since = clock();
    watch->noteQRVisible(true);
    EXPECT_EQ(watch->visibleSurfaces(), 2);
    EXPECT_EQ(signalChanges, 0);
    // The grace is 45 seconds: with no contact by then, the scheduled check publishes that, dated
    // from when the period began.
    queue->advance(45);
    EXPECT_EQ(published, Reach::noContact(since));
    EXPECT_EQ(signalChanges, 1);
    watch->publish();
    EXPECT_EQ(signalChanges, 1);
    // One of two cards is still shown, so the period goes on and the result stays.
    watch->noteQRVisible(false);
    EXPECT_EQ(published, Reach::noContact(since));
    const auto contact = clock();
    watch->noteInbound(contact);
    EXPECT_EQ(published, Reach::contacted(contact));
    EXPECT_EQ(signalChanges, 2);
    watch->noteQRVisible(false);
    // One hide too many: the count goes 2, 1, 0 and stays at 0.
    watch->noteQRVisible(false);
    EXPECT_EQ(watch->visibleSurfaces(), 0);
    EXPECT_EQ(published, Reach::unknown());
    EXPECT_EQ(signalChanges, 3);
}

TEST_F(PairingReachabilityWatchTest, ACheckSpeaksOnlyForItsOwnPeriod) {
    watch->noteQRVisible(true);
    queue->advance(30);
    watch->noteQRVisible(false);
    watch->noteQRVisible(true);
    const auto second = clock();
    // The first check was due at 45, but the running period began at 30 and has lasted only 15
    // seconds. Its own check comes at 75.
    queue->advance(15);  // the first period's check
    EXPECT_EQ(published, Reach::unknown());
    EXPECT_EQ(signalChanges, 0);
    queue->advance(30);
    EXPECT_EQ(published, Reach::noContact(second));
}

TEST_F(PairingReachabilityWatchTest, WithoutASchedulerOrOnceGoneNoCheckRuns) {
    scheduler = nullptr;
    watch->noteQRVisible(true);
    queue->advance(60);
    EXPECT_EQ(published, Reach::unknown());
    // Read on demand, the period is past its grace.
    watch->publish();
    // Publishing works out the result from the time passed, 60 seconds against a grace of 45, and
    // needs no timer.
    EXPECT_NE(published, Reach::unknown());

    scheduler = [this](double seconds, auto action) {
        queue->postAfter(seconds, std::move(action));
    };
    watch->noteQRVisible(false);
    watch->noteQRVisible(true);
    // The check for the new period is still in the queue when the watch goes; it must not write to
    // `published` afterwards.
    watch.reset();
    queue->advance(60);
    EXPECT_EQ(published, Reach::unknown());
}

}  // namespace
}  // namespace lumetra
