/*
 * Tests when BusyPortRetry tries again and how it ends, on a queue whose clock moves only when a
 * test advances it, so more than a minute of retries takes no real time. Binds plays the port: it
 * hands out a list of errors, one for each bind, and notes when each bind came. The errors must be
 * set before start(), since the first bind comes at time 0; a test then advances the clock and
 * compares the times, the state and the number of change calls.
 */
#include "Control/Transports/BusyPortRetry.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace lumetra {
namespace {

struct Binds {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(0);
    // The error of each bind in turn; binds after the last succeed.
    std::vector<int> errors;
    std::vector<double> times;
    int changes = 0;

    // The function keeps a pointer to this object, so a Binds must outlive its retry; each test
    // declares it first, and it is destroyed last.
    BusyPortRetry::Bind bind() {
        return [this]() -> std::expected<void, NetError> {
            times.push_back(queue->now());
            // This bind's time is already in the list, so the size is its number counted from 1:
            // with five errors the fifth bind reads errors[4] and the sixth succeeds.
            if (times.size() <= errors.size()) {
                return std::unexpected(NetError{errors[times.size() - 1], "error"});
            }
            return {};
        };
    }
    std::unique_ptr<BusyPortRetry> start() {
        return std::make_unique<BusyPortRetry>(queue, bind(), [this] { ++changes; });
    }
};

// Waits of 0.25, 0.5, 1, 2, then 4 s; the port comes free at the sixth bind.
TEST(BusyPortRetry, RetriesATakenPortWithDoublingWaitsUntilItBinds) {
    Binds binds;
    binds.errors.assign(5, EADDRINUSE);
    auto retry = binds.start();
    EXPECT_TRUE(retry->waiting());
    EXPECT_FALSE(retry->failure());
    binds.queue->advance(7.7);
    EXPECT_TRUE(retry->waiting());
    EXPECT_EQ(binds.changes, 0);
    binds.queue->advance(0.1);
    EXPECT_EQ(binds.times, (std::vector<double>{0, 0.25, 0.75, 1.75, 3.75, 7.75}));
    EXPECT_FALSE(retry->waiting());
    EXPECT_FALSE(retry->failure());
    EXPECT_EQ(retry->retries(), 5);
    EXPECT_EQ(binds.changes, 1);
    EXPECT_EQ(binds.queue->pendingCount(), 0u);
}

// Twenty retries over 67.75 s, then the port's error stays.
TEST(BusyPortRetry, GivesUpAfterTwentyRetries) {
    Binds binds;
    binds.errors.assign(100, EADDRINUSE);
    auto retry = binds.start();
    binds.queue->advance(67.7);
    EXPECT_TRUE(retry->waiting());
    binds.queue->advance(1000);
    ASSERT_EQ(binds.times.size(), 21u);
    // Waits of 0.25, 0.5, 1 and 2 s make 3.75 s, and sixteen more at the ceiling of 4 s add 64.
    EXPECT_DOUBLE_EQ(binds.times.back(), 67.75);
    EXPECT_DOUBLE_EQ(binds.times[20] - binds.times[19], 4);
    EXPECT_FALSE(retry->waiting());
    ASSERT_TRUE(retry->failure());
    EXPECT_EQ(retry->failure()->posixCode, EADDRINUSE);
    EXPECT_EQ(binds.changes, 1);
}

// Another error ends the tries, at the first bind or a later one; a bound port needs none.
TEST(BusyPortRetry, AnyOtherErrorEndsTheTries) {
    struct Case {
        std::vector<int> errors;
        std::size_t binds;
        int changes;
        std::optional<int> failure;
    };
    // The change callback tells only of an end reached after a wait: a first bind that succeeds or
    // fails for good leaves changes at 0.
    for (const auto& c : {Case{{}, 1, 0, std::nullopt}, Case{{EACCES}, 1, 0, EACCES},
                          Case{{EADDRINUSE, EADDRNOTAVAIL}, 2, 1, EADDRNOTAVAIL}}) {
        Binds binds;
        binds.errors = c.errors;
        auto retry = binds.start();
        binds.queue->advance(100);
        EXPECT_EQ(binds.times.size(), c.binds);
        EXPECT_EQ(binds.changes, c.changes);
        EXPECT_FALSE(retry->waiting());
        EXPECT_EQ(retry->failure() ? std::optional(retry->failure()->posixCode) : std::nullopt,
                  c.failure);
    }
}

TEST(BusyPortRetry, ATryScheduledWhenItGoesNeverRuns) {
    Binds binds;
    binds.errors.assign(100, EADDRINUSE);
    auto retry = binds.start();
    binds.queue->advance(1);
    retry.reset();
    binds.queue->advance(100);
    // Binds at 0, 0.25 and 0.75 s; the fourth was due at 1.75 s, after the reset.
    EXPECT_EQ(binds.times.size(), 3u);
    EXPECT_EQ(binds.changes, 0);
}

}  // namespace
}  // namespace lumetra
