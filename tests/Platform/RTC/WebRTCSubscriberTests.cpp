#include "Platform/RTC/WebRTCSubscriber.h"

#include "TestSupport/WebRTCTestPublisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>

namespace lumetra {
namespace {

// What the subscriber reported, read by the test thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    int width = 0, height = 0;
    bool rowsFilled = false;
    std::vector<WebRTCSubscriber::State> states;
    bool endOfCandidates = false;
    // A frame's pixels, kept through its owner after the callback returned, and a copy of
    // them made then.
    std::shared_ptr<const void> keptOwner;
    std::span<const std::uint8_t> keptPixels;
    std::vector<std::uint8_t> keptCopy;
    std::size_t stride = 0;
    // The newest frame's pixels, copied.
    std::vector<std::uint8_t> last;
    std::vector<WebRTCStats> reports;

    template <typename Condition>
    bool waitFor(Condition condition, double seconds) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return condition(); });
    }
};

WebRTCSubscriber::Callbacks callbacksFor(
    Seen& seen, std::function<void(unsigned, const std::string&)> trickle) {
    WebRTCSubscriber::Callbacks callbacks;
    callbacks.onFrame = [&seen](const WebRTCFrame& frame) {
        std::lock_guard lock(seen.mutex);
        seen.frames++;
        seen.width = frame.width;
        seen.height = frame.height;
        seen.rowsFilled = frame.rgba.size() >= frame.stride * std::size_t(frame.height);
        seen.stride = frame.stride;
        seen.last.assign(frame.rgba.begin(), frame.rgba.end());
        if (seen.frames == 5) {
            seen.keptOwner = frame.owner;
            seen.keptPixels = frame.rgba;
            seen.keptCopy = seen.last;
        }
        seen.changed.notify_all();
    };
    callbacks.onCandidate = [&seen, trickle](unsigned mline, const std::string& candidate) {
        if (candidate.empty()) {
            std::lock_guard lock(seen.mutex);
            seen.endOfCandidates = true;
            return;
        }
        trickle(mline, candidate);
    };
    callbacks.onState = [&seen](WebRTCSubscriber::State state, const std::string&) {
        std::lock_guard lock(seen.mutex);
        seen.states.push_back(state);
        seen.changed.notify_all();
    };
    return callbacks;
}

// A subscriber answering the publisher's offer, its candidates exchanged; the answer's SDP.
std::pair<std::unique_ptr<WebRTCSubscriber>, std::string> subscribe(
    testing::WebRTCTestPublisher& publisher, Seen& seen) {
    auto made = WebRTCSubscriber::make(callbacksFor(
        seen, [&](unsigned mline, const std::string& c) { publisher.addCandidate(mline, c); }));
    EXPECT_TRUE(made) << made.error();
    if (!made)
        return {};
    auto* subscriber = made->get();
    publisher.onCandidate = [subscriber](unsigned mline, const std::string& c) {
        subscriber->addRemoteCandidate(mline, c);
    };
    // The first peer of a process makes its DTLS certificate, which takes seconds on a busy
    // machine.
    const auto offer = publisher.offer(20);
    EXPECT_FALSE(offer.empty()) << "the publisher made no offer";
    if (offer.empty())
        return {};
    std::promise<std::expected<std::string, std::string>> answered;
    subscriber->answer(offer, [&](auto answer) { answered.set_value(answer); });
    const auto answer = answered.get_future().get();
    EXPECT_TRUE(answer) << answer.error();
    if (!answer)
        return {};
    publisher.setAnswer(*answer);
    return {std::move(*made), *answer};
}

TEST(WebRTCSubscriber, AnswersAPublishersOfferAndDecodesItsFramesWithStatistics) {
    testing::WebRTCTestPublisher publisher(320, 240);
    Seen seen;
    auto [made, answer] = subscribe(publisher, seen);
    ASSERT_TRUE(made);
    auto& subscriber = *made;
    EXPECT_NE(answer.find("a=recvonly"), std::string::npos) << answer;
    EXPECT_NE(answer.find("VP8/90000"), std::string::npos);
    EXPECT_NE(answer.find("transport-cc"), std::string::npos);

    ASSERT_TRUE(seen.waitFor([&] { return seen.frames >= 10; }, 30)) << seen.frames;
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.width, 320);
        EXPECT_EQ(seen.height, 240);
        EXPECT_TRUE(seen.rowsFilled);
        ASSERT_FALSE(seen.states.empty());
        EXPECT_EQ(seen.states.front(), WebRTCSubscriber::State::connected);
    }
    {
        // The decoder's buffer stays mapped while its owner is held: no copy was needed.
        std::lock_guard lock(seen.mutex);
        ASSERT_TRUE(seen.keptOwner);
        ASSERT_GE(seen.keptPixels.size(), 320u * 240u * 4u);
        EXPECT_EQ(seen.keptPixels[3], 255);  // opaque alpha, readable after the callback
    }
    // Later frames (the ball moves) never write into a frame that is still held.
    ASSERT_TRUE(seen.waitFor([&] { return seen.frames >= 25; }, 30)) << seen.frames;
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_NE(seen.last, seen.keptCopy) << "the picture should have moved";
        EXPECT_TRUE(
            std::equal(seen.keptCopy.begin(), seen.keptCopy.end(), seen.keptPixels.begin()));
        seen.keptOwner.reset();
    }
    std::promise<WebRTCStats> statistics;
    subscriber.requestStats([&](const WebRTCStats& stats) { statistics.set_value(stats); });
    const auto stats = statistics.get_future().get();
    EXPECT_GT(stats.packetsReceived.value_or(0), 0u);
    EXPECT_GT(stats.bytesReceived.value_or(0), 0u);
    EXPECT_TRUE(stats.packetsLost.has_value());
    EXPECT_EQ(stats.frameWidth, 320u);
    EXPECT_EQ(stats.frameHeight, 240u);
    EXPECT_GE(stats.framesDecoded.value_or(0), 10u);

    // Periodic reports come every interval with a rate; stopping ends them.
    subscriber.setStatsReporting(0.2, [&](const WebRTCStats& report) {
        std::lock_guard lock(seen.mutex);
        seen.reports.push_back(report);
        seen.changed.notify_all();
    });
    ASSERT_TRUE(seen.waitFor([&] { return seen.reports.size() >= 6; }, 5));
    {
        std::lock_guard lock(seen.mutex);
        const auto& first = seen.reports.front();
        const auto& before = seen.reports[seen.reports.size() - 2];
        const auto& last = seen.reports.back();
        ASSERT_TRUE(last.framesPerSecond && last.framesDecoded && before.framesDecoded &&
                    first.framesDecoded);
        EXPECT_GT(last.timestamp, before.timestamp);
        // The rate is the frames since the report before over the time since it.
        EXPECT_NEAR(*last.framesPerSecond,
                    double(*last.framesDecoded - *before.framesDecoded) * 1e6 /
                        (last.timestamp - before.timestamp),
                    1e-6);
        // Over a second of reports, about the source's 30 a second: one 0.2 s window on a
        // loaded machine may hold a burst of frames the jitter buffer held back.
        const double mean = double(*last.framesDecoded - *first.framesDecoded) * 1e6 /
                            (last.timestamp - first.timestamp);
        EXPECT_GT(mean, 5.0);
        EXPECT_LT(mean, 60.0);
    }
    subscriber.setStatsReporting(0.2, nullptr);
    const auto reported = [&] {
        std::lock_guard lock(seen.mutex);
        return seen.reports.size();
    }();
    EXPECT_FALSE(seen.waitFor([&] { return seen.reports.size() > reported + 1; }, 0.5));
    subscriber.setStatsReporting(0.05, [&](const WebRTCStats& report) {
        std::lock_guard lock(seen.mutex);
        seen.reports.push_back(report);
    });

    // Nothing comes once close has returned.
    subscriber.close();
    const auto [frames, reports] = [&] {
        std::lock_guard lock(seen.mutex);
        return std::pair(seen.frames, seen.reports.size());
    }();
    EXPECT_FALSE(
        seen.waitFor([&] { return seen.frames > frames || seen.reports.size() > reports; }, 0.3));
}

// The colour bars arrive in their colours: the decoder's planes and matrix are read as sent.
TEST(WebRTCSubscriber, DecodedFramesKeepThePublishersColours) {
    testing::WebRTCTestPublisher publisher(320, 240, "smpte");
    Seen seen;
    auto [subscriber, answer] = subscribe(publisher, seen);
    ASSERT_TRUE(subscriber);
    ASSERT_TRUE(seen.waitFor([&] { return seen.frames >= 10; }, 30)) << seen.frames;
    std::lock_guard lock(seen.mutex);
    ASSERT_EQ(seen.width, 320);
    // The top band's bars: white, yellow, cyan, green, magenta, red, blue.
    const int bars[7][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    for (int bar = 0; bar < 7; ++bar) {
        const int x = (2 * bar + 1) * 320 / 14;
        const std::uint8_t* pixel = seen.last.data() + 60 * seen.stride + std::size_t(x) * 4;
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(pixel[channel], bars[bar][channel], 24)
                << "bar " << bar << " channel " << channel;
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST(WebRTCSubscriber, AnOfferThatIsNotSDPIsRefused) {
    Seen seen;
    auto made = WebRTCSubscriber::make(callbacksFor(seen, [](unsigned, const std::string&) {}));
    ASSERT_TRUE(made) << made.error();
    std::promise<std::expected<std::string, std::string>> answered;
    (*made)->answer("not an offer", [&](auto answer) { answered.set_value(answer); });
    const auto answer = answered.get_future().get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "the offer is not SDP");
}

}  // namespace
}  // namespace lumetra
