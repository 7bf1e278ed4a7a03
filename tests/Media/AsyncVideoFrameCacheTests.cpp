#include "Media/AsyncVideoFrameCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace lumetra {
namespace {

using Frame = AsyncVideoFrameCache::Frame;

// A decoder that records each time it is asked for and, while closed, holds every call until
// the test opens it. Frames are 1 × 1 bitmaps whose width-independent marker is the time.
class GatedDecoder {
public:
    explicit GatedDecoder(bool open = true, bool fails = false) : open_(open), fails_(fails) {}

    Frame decode(double seconds) {
        std::unique_lock lock(mutex_);
        calls_.push_back(seconds);
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        if (fails_) {
            return nullptr;
        }
        auto frame = std::make_shared<Bitmap>();
        frame->width = 1;
        frame->height = 1;
        frame->pixels = {std::uint8_t(seconds * 10), 0, 0, 255};
        return frame;
    }

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until at least n calls have started.
    void waitForCalls(std::size_t n) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(
            changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= n; }));
    }
    std::vector<double> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<double> calls_;
    bool open_;
    bool fails_;
};

AsyncVideoFrameCache::Decoder decoderOf(const std::shared_ptr<GatedDecoder>& gated) {
    return [gated](double seconds) { return gated->decode(seconds); };
}

int marker(const Frame& frame) {
    return frame ? frame->pixels[0] : -1;
}

TEST(AsyncVideoFrameCache, AnswersAtOnceAndDecodesTheRequestedTimeBehind) {
    auto gated = std::make_shared<GatedDecoder>();
    AsyncVideoFrameCache cache("lumetra.videoloop.test", decoderOf(gated));
    EXPECT_EQ(cache.frame(1.0), nullptr);
    cache.waitUntilIdle();
    EXPECT_EQ(marker(cache.frame(1.0)), 10);
    cache.waitUntilIdle();
    EXPECT_EQ(gated->calls(), std::vector<double>{1.0}) << "the same time is served as it is";

    // Another time answers with the previous frame until its own is decoded.
    EXPECT_EQ(marker(cache.frame(2.0)), 10);
    cache.waitUntilIdle();
    EXPECT_EQ(marker(cache.frame(2.0)), 20);
}

TEST(AsyncVideoFrameCache, RequestsDuringADecodeLeaveOnlyTheNewestPending) {
    struct Case {
        std::vector<double> whileDecoding;
        std::vector<double> expectedCalls;
    };
    const Case cases[] = {
        {{1.1, 1.2, 1.3}, {1.0, 1.3}},
        // A pending time equal to the one being decoded is dropped when that decode ends.
        {{1.2, 1.0}, {1.0}},
        {{}, {1.0}},
    };
    for (const Case& c : cases) {
        auto gated = std::make_shared<GatedDecoder>(false);
        AsyncVideoFrameCache cache("lumetra.videoloop.test", decoderOf(gated));
        EXPECT_EQ(cache.frame(1.0), nullptr);
        gated->waitForCalls(1);
        for (double t : c.whileDecoding) {
            EXPECT_EQ(cache.frame(t), nullptr);
        }
        gated->open();
        cache.waitUntilIdle();
        EXPECT_EQ(gated->calls(), c.expectedCalls);
        const double newest = c.expectedCalls.back();
        EXPECT_EQ(marker(cache.frame(newest)), int(newest * 10));
    }
}

TEST(AsyncVideoFrameCache, FailingDecoderGivesNothingAndEveryIdleRequestTriesAgain) {
    auto gated = std::make_shared<GatedDecoder>(true, true);
    AsyncVideoFrameCache cache("lumetra.videoloop.test", decoderOf(gated));
    for (double t : {1.0, 1.0, 2.0}) {
        EXPECT_EQ(cache.frame(t), nullptr);
        cache.waitUntilIdle();
    }
    EXPECT_EQ(gated->calls(), (std::vector<double>{1.0, 1.0, 2.0}));
}

TEST(AsyncVideoFrameCache, DestroyedCacheRunsNothingMoreAndDoesNotWaitForTheDecode) {
    auto gated = std::make_shared<GatedDecoder>(false);
    // Set when the decoder is let go, which happens once the last queued work has run.
    auto released = std::make_shared<std::promise<void>>();
    auto done = released->get_future();
    struct Witness {
        std::shared_ptr<std::promise<void>> promise;
        ~Witness() { promise->set_value(); }
    };
    auto witness = std::make_shared<Witness>();
    witness->promise = released;
    bool setupRan = false;
    {
        AsyncVideoFrameCache cache("lumetra.videoloop.test",
                                   [gated, witness](double t) { return gated->decode(t); });
        witness.reset();
        cache.frame(1.0);
        gated->waitForCalls(1);
        cache.frame(2.0);  // pending behind the blocked decode
        cache.perform([&setupRan] { setupRan = true; });
    }  // returns while the decode of 1.0 is still blocked
    gated->open();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(gated->calls(), std::vector<double>{1.0});
    EXPECT_FALSE(setupRan);
}

}  // namespace
}  // namespace lumetra
