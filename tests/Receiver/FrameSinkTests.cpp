/*
 * Tests the path of a frame from decoder threads through the sink's mailbox to a consumer on the
 * main queue, and a probe that fires on the first frame. Small frame and image types stand in for
 * video through the traits, carrying a producer and a sequence number so that order and loss can
 * be checked. Rendering only posts work; nothing is delivered until a test drains the manual
 * queue, which lets it choose what is still pending when the sink goes.
 */
#include "Receiver/FirstFrameProbe.h"
#include "Receiver/FrameSink.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

// The sequence rises within one producer, so order is comparable per producer only. Clearing
// convertible makes the conversion fail.
struct TestFrame {
    int producer = 0;
    int sequence = 0;
    VideoRotation rotation = VideoRotation::rotation0;
    bool convertible = true;
};

struct TestImage {
    int producer = 0;
    int sequence = 0;
    FrameOrientation orientation = FrameOrientation::up;
};

// What the sink needs to know of a frame type: how to convert it, which may fail, how it is
// rotated and how to turn the image.
struct TestTraits {
    using Frame = TestFrame;
    using Image = TestImage;
    static std::optional<Image> makeImage(const Frame& frame) {
        if (!frame.convertible) {
            return std::nullopt;
        }
        // The orientation stays up here; turning the image is left to oriented.
        return Image{frame.producer, frame.sequence};
    }
    static VideoRotation rotation(const Frame& frame) { return frame.rotation; }
    static Image oriented(Image image, FrameOrientation orientation) {
        image.orientation = orientation;
        return image;
    }
};

using Sink = FrameSink<TestTraits>;

struct SinkFixture : ::testing::Test {
    ManualMainQueue queue;
    // Held by pointer so that a test can destroy the sink while the queue still holds its work.
    std::unique_ptr<Sink> sink = std::make_unique<Sink>(
        [this](Sink::Mailbox::WorkItem item) { queue.post(std::move(item)); });
    std::vector<TestImage> delivered;

    SinkFixture() {
        sink->mailbox().setOnFrame([this](TestImage image) { delivered.push_back(image); });
    }
};

TEST_F(SinkFixture, TheRoleChoosesTheAdaptiveStreamSize) {
    EXPECT_TRUE(sink->isAdaptiveStreamEnabled());
    EXPECT_EQ(sink->role(), Sink::Role::standby);
    // Standby is the starting role and asks for the smaller stream; the program role below raises
    // it to 1920 by 1080.
    EXPECT_EQ(sink->adaptiveStreamSize(), (VideoSize{960, 540}));
    sink->setRole(Sink::Role::program);
    EXPECT_EQ(sink->adaptiveStreamSize(), (VideoSize{1920, 1080}));
}

TEST_F(SinkFixture, EachRotationTurnsTheImageAndIsRemembered) {
    struct Case {
        VideoRotation rotation;
        FrameOrientation orientation;
        int degrees;
    };
    // The unrotated case comes last, after 180, so its 0 has to be written and cannot be left over
    // from the start.
    const std::array cases{
        Case{VideoRotation::rotation270, FrameOrientation::left, 270},
        Case{VideoRotation::rotation90, FrameOrientation::right, 90},
        Case{VideoRotation::rotation180, FrameOrientation::down, 180},
        Case{VideoRotation::rotation0, FrameOrientation::up, 0},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the size check counts this frame alone.
        delivered.clear();
        sink->render(TestFrame{0, 1, c.rotation});
        queue.runUntilIdle();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].orientation, c.orientation) << c.degrees;
        EXPECT_EQ(sink->lastRotation(), c.degrees);
    }
}

TEST_F(SinkFixture, AFrameThatCannotBecomeAnImageIsDroppedUncounted) {
    // The frame carries a 90 degree rotation, so the 0 expected below shows that a failed
    // conversion leaves the remembered rotation alone.
    sink->render(TestFrame{0, 1, VideoRotation::rotation90, false});
    queue.runUntilIdle();
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(sink->mailbox().metrics(), (Sink::Mailbox::Metrics{0, 0, 0}));
    EXPECT_EQ(sink->lastRotation(), 0);
}

// Four decoder threads against a main thread that drains as it can: every delivered image is
// newer than the last one delivered from its producer, the counters add up exactly, and once the
// sink is gone nothing more reaches the consumer.
TEST_F(SinkFixture, FourProducersHandOnlyNewestFramesInOrder) {
    constexpr int producers = 4;
    constexpr int framesEach = 25'000;
    std::array<int, producers> lastSequence;
    // Below the first sequence number, 0, so each producer's first delivered image passes the
    // strict comparison.
    lastSequence.fill(-1);
    bool inOrder = true;
    bool onMainThread = true;
    // Touches plain variables without a lock, which holds only while deliveries run on the
    // draining thread; onMainThread checks just that. The strict comparison also catches a frame
    // delivered twice.
    sink->mailbox().setOnFrame([&](TestImage image) {
        onMainThread = onMainThread && queue.isCurrentThread();
        inOrder = inOrder && image.sequence > lastSequence[image.producer];
        lastSequence[image.producer] = image.sequence;
        delivered.push_back(image);
    });
    // Room for all 100,000 frames, the most that can arrive if none is coalesced.
    delivered.reserve(producers * framesEach);

    std::atomic<int> running = producers;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // The producer number is captured by value, since the loop variable changes while the
        // threads run.
        threads.emplace_back([&, p] {
            for (int s = 0; s < framesEach; ++s) {
                sink->render(TestFrame{p, s});
            }
            running.fetch_sub(1);
        });
    }
    // Draining while the producers still render makes delivery and replacement overlap.
    while (running.load() > 0) {
        queue.runUntilIdle();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // A frame may have come in after the loop's last pass, so one more drain is needed before the
    // counters can add up.
    queue.runUntilIdle();

    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(onMainThread);
    auto metrics = sink->mailbox().metrics();
    EXPECT_EQ(metrics.framesReceived, std::uint64_t{producers * framesEach});
    EXPECT_EQ(metrics.framesDelivered, delivered.size());
    // Holds only with nothing pending: by then each received frame was either delivered or
    // replaced by a newer one.
    EXPECT_EQ(metrics.framesReceived, metrics.framesDelivered + metrics.framesCoalesced);
    ASSERT_FALSE(delivered.empty());
    // The last frame to enter the mailbox is some producer's final one, whichever thread finished
    // last, so its sequence is 24,999.
    EXPECT_EQ(delivered.back().sequence, framesEach - 1);

    // Frames still pending when the sink goes are never delivered.
    const auto deliveredBefore = delivered.size();
    std::vector<std::thread> late;
    for (int p = 0; p < producers; ++p) {
        late.emplace_back([&, p] { sink->render(TestFrame{p, framesEach}); });
    }
    for (auto& thread : late) {
        thread.join();
    }
    // Four renders with no drain between them share one queued work item.
    EXPECT_EQ(queue.pendingCount(), 1u);
    // The sink goes before the queue is drained, so the leftover item runs without it and must
    // deliver nothing.
    sink.reset();
    queue.runUntilIdle();
    EXPECT_EQ(delivered.size(), deliveredBefore);
}

TEST(FirstFrameProbe, TwoThreadsRenderingAtOnceFireItOnce) {
    // A race may not show in one try, so each round uses a new probe and counter.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> fired = 0;
        FirstFrameProbe<TestFrame> probe([&] { fired.fetch_add(1); });
        EXPECT_FALSE(probe.isAdaptiveStreamEnabled());
        EXPECT_EQ(probe.adaptiveStreamSize(), (VideoSize{0, 0}));
        // Holds both threads until the two have arrived, so that their first renders come as close
        // together as possible.
        std::barrier start(2);
        auto renderTwice = [&] {
            start.arrive_and_wait();
            // Four renders in all, two racing and two repeated, against one firing.
            probe.render(TestFrame{});
            probe.render(TestFrame{});
        };
        std::thread a(renderTwice);
        std::thread b(renderTwice);
        a.join();
        b.join();
        EXPECT_EQ(fired.load(), 1);
    }
}

}  // namespace
}  // namespace lumetra
