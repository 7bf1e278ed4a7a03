#include "Control/ControlAggregateLimiter.h"
#include "Control/ControlRateLimiter.h"
#include "Control/ControlReplayCache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

// How many of `calls` acquisitions spread evenly over `seconds` the limiter accepts.
template <typename Limiter>
int accepted(Limiter& limiter, int calls, double start, double seconds) {
    int count = 0;
    for (int i = 0; i < calls; ++i) {
        count += limiter.tryAcquire(start + seconds * i / calls) ? 1 : 0;
    }
    return count;
}

TEST(ControlRateLimiter, TheSmallerLimitDecidesWithinAnySlidingSecond) {
    struct Row {
        std::int64_t sustained;
        std::int64_t burst;
        int expected;
    };
    for (const Row row : {Row{200, 1000, 200}, Row{10, 20, 10}, Row{50, 5, 5}, Row{0, 10, 0}}) {
        ControlRateLimiter limiter(row.sustained, row.burst, [] { return 0.0; });
        EXPECT_EQ(accepted(limiter, 1000, 10.0, 0.9), row.expected) << row.sustained;
    }
}

TEST(ControlRateLimiter, TheWindowHoldsOnlyAcceptedTimesAndSlidesFromTheFirst) {
    ControlRateLimiter limiter(3, 1000, [] { return 0.0; });
    EXPECT_TRUE(limiter.tryAcquire(100.0));
    EXPECT_TRUE(limiter.tryAcquire(100.2));
    EXPECT_TRUE(limiter.tryAcquire(100.4));
    // Refusals leave no trace: many of them do not push the window along.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(limiter.tryAcquire(100.5 + i * 0.009));
    }
    // Exactly one second after the first accepted time, that time still counts.
    EXPECT_FALSE(limiter.tryAcquire(101.0));
    EXPECT_TRUE(limiter.tryAcquire(101.0 + 1e-9));
    EXPECT_FALSE(limiter.tryAcquire(101.1));
    EXPECT_TRUE(limiter.tryAcquire(101.3));
    // Its own clock serves when no time is given.
    double now = 500;
    ControlRateLimiter clocked(1, 1, [&now] { return now; });
    EXPECT_TRUE(clocked.tryAcquire());
    EXPECT_FALSE(clocked.tryAcquire());
    now += 1.5;
    EXPECT_TRUE(clocked.tryAcquire());
}

TEST(ControlAggregateLimiter, AcceptsFourHundredWithinASecondAcrossEveryConnection) {
    ControlAggregateLimiter limiter([] { return 0.0; });
    EXPECT_EQ(accepted(limiter, 401, 0.0, 0.5), 400);
    EXPECT_FALSE(limiter.tryAcquire(0.99));
    EXPECT_TRUE(limiter.tryAcquire(1.0 + 1e-9));
}

ControlReplayCache::CachedReply errorReply(const std::string& id, ControlErrorCode code) {
    return ControlReplayCache::CachedReply::error(
        {1, id, std::string(rawValue(code)), "refused", std::nullopt});
}

TEST(ControlReplayCache, KeepsTheFirstAnswerOfAnIdExceptTransientErrors) {
    ControlReplayCache cache;
    for (const auto code : ControlReplayCache::transientErrorCodes) {
        cache.record("t", errorReply("t", code));
        EXPECT_FALSE(cache.cachedReply("t")) << rawValue(code);
    }
    cache.record("u", errorReply("u", ControlErrorCode::unknownAddress));
    cache.record("u", ControlReplayCache::CachedReply::ack({1, "u", std::nullopt}));
    ASSERT_TRUE(cache.cachedReply("u"));
    EXPECT_EQ(cache.cachedReply("u")->error()->code, "error.unknown_address");

    const ControlEvent pong = ControlEvent::Pong{1, "p", 1234};
    cache.record("p", *ControlReplayCache::CachedReply::of(pong));
    EXPECT_EQ(cache.cachedReply("p")->event(), pong);
    // Hello and discover replies are never kept.
    EXPECT_FALSE(ControlReplayCache::CachedReply::of(ControlEvent::HelloReply{1, "h", {}}));
    EXPECT_FALSE(ControlReplayCache::CachedReply::of(ControlEvent::DiscoverReply{}));
}

TEST(ControlReplayCache, ForgetsAnIdOnlyAfter256NewerOnes) {
    ControlReplayCache cache;
    for (int i = 0; i < 257; ++i) {
        cache.record("id-" + std::to_string(i),
                     ControlReplayCache::CachedReply::ack({1, "id-" + std::to_string(i)}));
    }
    EXPECT_FALSE(cache.cachedReply("id-0"));
    for (int i = 1; i < 257; ++i) {
        ASSERT_TRUE(cache.cachedReply("id-" + std::to_string(i))) << i;
    }
    // A repeat does not take a slot.
    cache.record("id-5", ControlReplayCache::CachedReply::ack({1, "id-5"}));
    EXPECT_TRUE(cache.cachedReply("id-1"));
}

// Large answers: the cache holds at most its bound in bytes, dropping the oldest first, and an
// answer larger than the whole bound is not kept at all.
TEST(ControlReplayCache, IsBoundedInBytes) {
    ControlReplayCache cache;
    auto large = [](const std::string& id) {
        return ControlReplayCache::CachedReply::error(
            {1, id, "error.unknown_address", std::string(4096, 'm'),
             ControlJSON::Object{{"offending", ControlJSON(ControlJSON::Array{
                                                   ControlJSON(std::string(2048, 'o'))})}}});
    };
    for (int i = 0; i < 256; ++i) {
        cache.record("id-" + std::to_string(i), large("id-" + std::to_string(i)));
        ASSERT_LE(cache.bytes(), ControlReplayCache::maximumBytes) << i;
    }
    EXPECT_TRUE(cache.cachedReply("id-255"));
    EXPECT_FALSE(cache.cachedReply("id-0"));
    EXPECT_GT(cache.bytes(), ControlReplayCache::maximumBytes / 2);
    // Small answers still fill every slot once the large ones have gone.
    for (int i = 0; i < 256; ++i) {
        cache.record("s-" + std::to_string(i),
                     ControlReplayCache::CachedReply::ack({1, "s-" + std::to_string(i)}));
    }
    EXPECT_TRUE(cache.cachedReply("s-0"));
    EXPECT_FALSE(cache.cachedReply("id-255"));

    cache.record("huge", ControlReplayCache::CachedReply::error(
                             {1, "huge", "error.unknown_address",
                              std::string(ControlReplayCache::maximumBytes, 'm'), std::nullopt}));
    EXPECT_FALSE(cache.cachedReply("huge"));
    EXPECT_TRUE(cache.cachedReply("s-0"));
}

TEST(ControlReplayCache, ThreadsSharingOneCacheStayConsistent) {
    ControlReplayCache cache;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                // Half the ids are shared by every thread: each keeps one first answer.
                const std::string id = (i % 2 ? "shared-" : "own-" + std::to_string(t) + "-") +
                                       std::to_string(i % 400);
                cache.record(id, ControlReplayCache::CachedReply::ack(
                                     {1, id, std::vector<std::string>{std::to_string(t)}}));
                if (auto reply = cache.cachedReply(id)) {
                    EXPECT_EQ(reply->ack()->id, id);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The ring and the lookup agree: exactly the 256 newest ids are answered.
    int answered = 0;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 400; ++i) {
            answered +=
                cache.cachedReply("own-" + std::to_string(t) + "-" + std::to_string(i)) ? 1 : 0;
            if (t == 0) {
                answered += cache.cachedReply("shared-" + std::to_string(i)) ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(answered, 256);
}

}  // namespace
}  // namespace lumetra
