/*
 * Drives a StreamSession without a network, using a clock the test sets by hand and a factory of
 * fake publishers that record the calls made to them. Session calls hand work to a queue, so the
 * tests call drain() before they look at counters, mode or recorded calls. An encoded frame that
 * carries an avcC has to come first, because it creates the publisher that later video and audio
 * reach. The last test blocks the queue inside the render hook to see what shutdown does with
 * waiting work.
 */
#include "Output/Stream/AACStreamEncoder.h"
#include "Output/Stream/FakeStreamPublisher.h"
#include "Output/Stream/StreamSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

namespace lumetra {
namespace {

using testing::FakePublisherFactory;

struct SessionHarness {
    // Seconds, read through the captured this by both the session and its clock, so assigning to
    // it moves time for both. Those captures hold the harness's address, so a harness must stay
    // where it was built.
    double now = 500;
    FakePublisherFactory publishers;
    // Declared last and so destroyed first, while now and publishers, which its callbacks use,
    // still exist.
    std::unique_ptr<StreamSession> session;

    explicit SessionHarness(StreamSession::FrameHook hook = nullptr) {
        StreamSession::Parts parts;
        parts.endpoint = StreamEndpoint{false, "127.0.0.1", 1935, "live"};
        parts.renderer = PixelBufferRenderer::make(16, 16);
        parts.clock = std::make_shared<StreamClock>([this] { return now; });
        parts.key = "secret-key";
        parts.metadata = streamMetadata(StreamPreset::p720_30);
        parts.now = [this] { return now; };
        parts.makePublisher = publishers.factory();
        parts.renderedFrameHook = std::move(hook);
        session = std::make_unique<StreamSession>(std::move(parts));
        // The start is 500 s, so a capture time of 501 s comes out as a stream time of 1000 ms.
        session->setStartedAt(now);
        session->clock().start();
    }

    // A frame counts as a keyframe exactly when it carries an avcC. The braces evaluate left to
    // right, so has_value() is read before avcC is moved.
    static EncodedVideoFrame frame(std::int64_t ms, std::optional<std::vector<std::uint8_t>> avcC,
                                   std::uint8_t payload = 1) {
        return EncodedVideoFrame{{0, 0, 0, 1, payload}, avcC.has_value(), ms, std::move(avcC)};
    }
};

ProgramAudioBuffer toneBuffer(const std::shared_ptr<ProgramAudioBufferPool>& pool,
                              std::size_t frames) {
    auto buffer = pool->acquire(frames);
    auto samples = buffer.samples();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The integer division i / 2 gives both samples of a stereo pair the same value: samples 2
        // and 3 both take sin(0.06).
        samples[i] = float(0.2 * std::sin(double(i / 2) * 0.06));
    }
    return buffer;
}

TEST(StreamSessionTests, VideoSlotsHoldThreeFramesAndCountTheRestAsDropped) {
    SessionHarness h;
    EXPECT_TRUE(h.session->reserveVideoSlot());
    EXPECT_TRUE(h.session->reserveVideoSlot());
    EXPECT_TRUE(h.session->reserveVideoSlot());
    EXPECT_FALSE(h.session->reserveVideoSlot());
    EXPECT_EQ(h.session->counters().dropped, 1);
    // Passing true frees the slot and also counts its frame as dropped, which takes the counter
    // from 1 to 2 and lets the next reservation succeed.
    h.session->releaseVideoSlot(true);
    EXPECT_EQ(h.session->counters().dropped, 2);
    EXPECT_TRUE(h.session->reserveVideoSlot());
    EXPECT_EQ(h.session->pendingVideo(), 3);
}

TEST(StreamSessionTests, TheFirstAvcCMakesAndStartsThePublisherAndEachChangeIsSentOnce) {
    SessionHarness h;
    const std::vector<std::uint8_t> first{1, 100, 0, 31}, second{1, 77, 0, 40};
    h.session->videoEncoded(SessionHarness::frame(0, std::nullopt));  // before any avcC
    h.session->videoEncoded(SessionHarness::frame(33, first));
    h.session->drain();
    ASSERT_EQ(h.publishers.all().size(), 1u);
    const auto made = h.publishers.all()[0];
    EXPECT_EQ(made.avcC, first);
    EXPECT_EQ(made.asc, (std::vector<std::uint8_t>{0x11, 0x90}));
    EXPECT_EQ(made.key, "secret-key");
    EXPECT_EQ(h.session->publisher(), made.publisher);
    EXPECT_EQ(made.publisher->calls().back().what, "start");
    // Neither the frame at 0 ms nor the one at 33 ms that brought the avcC is sent as video or
    // counted. Sending begins with the next frame.
    EXPECT_TRUE(made.publisher->calls("video").empty());
    EXPECT_EQ(h.session->counters().frames, 0);

    h.session->videoEncoded(SessionHarness::frame(66, std::nullopt));
    // This avcC equals the one the publisher was made with, so no headers call follows. The frame
    // at 132 ms changes it and causes one call, and the frame at 165 ms repeats the new value and
    // causes none.
    h.session->videoEncoded(SessionHarness::frame(99, first));  // a repeat
    h.session->videoEncoded(SessionHarness::frame(132, second));
    h.session->videoEncoded(SessionHarness::frame(165, second));
    h.session->drain();
    const auto headers = made.publisher->calls("headers");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].bytes, second);
    const auto video = made.publisher->calls("video");
    ASSERT_EQ(video.size(), 4u);
    EXPECT_EQ(video[0].timestampMs, 66);
    // Entry 1 is the frame at 99 ms. It is still sent as a keyframe although its avcC was a
    // repeat.
    EXPECT_TRUE(video[1].isKeyframe);
    EXPECT_EQ(h.session->counters().frames, 4);
}

TEST(StreamSessionTests, AudioBeforeThePublisherOrTheStartIsDroppedAndProgramAudioIsEncoded) {
    SessionHarness h;
    auto pool = ProgramAudioBufferPool::make(8, 1024, 2);
    h.session->routeAudio(toneBuffer(pool, 1024), 48000, h.now + 0.1);  // no publisher yet
    h.session->drain();
    h.session->videoEncoded(SessionHarness::frame(0, std::vector<std::uint8_t>{1, 100, 0, 31}));
    h.session->drain();
    auto publisher = h.publishers.last();
    ASSERT_TRUE(publisher);
    // 499.5 s lies before the start at 500 s, so this buffer is dropped even though a publisher
    // now exists. Dropped audio also leaves the mode at silence.
    h.session->routeAudio(toneBuffer(pool, 1024), 48000, h.now - 0.5);  // before the start
    h.session->drain();
    EXPECT_TRUE(publisher->calls("audio").empty());
    EXPECT_EQ(h.session->mode(), StreamAudioSource::silence);

    for (int i = 0; i < 6; ++i) {
        // Each buffer lasts 1024 / 48000 s, about 21.33 ms, and the capture times are spaced by
        // just that, so the six buffers join without a gap. The first is captured at 501 s.
        h.session->routeAudio(toneBuffer(pool, 1024), 48000, h.now + 1.0 + i * 1024.0 / 48000.0);
    }
    h.session->drain();
    EXPECT_EQ(h.session->mode(), StreamAudioSource::program);
    const auto audio = publisher->calls("audio");
    ASSERT_GE(audio.size(), 3u);
    EXPECT_NEAR(audio[0].timestampMs, 1000.0, 1.0);
    for (std::size_t i = 1; i < audio.size(); ++i) {
        EXPECT_GT(audio[i].timestampMs, audio[i - 1].timestampMs);
    }
    // A capture time that is not finite takes now.
    h.now += 2;
    // The clock now stands at 502 s, or 2000 ms, while the last buffer above began near 1107 ms.
    // Taking now therefore gives a packet later than those before it.
    h.session->routeAudio(toneBuffer(pool, 1024), 48000, std::nan(""));
    h.session->drain();
    EXPECT_GT(publisher->calls("audio").back().timestampMs, audio.back().timestampMs);
}

TEST(StreamSessionTests, WhenProgramAudioStopsTheSilenceTimelineRestartsAtTheNextFrame) {
    SessionHarness h;
    auto pool = ProgramAudioBufferPool::make(8, 1024, 2);
    h.session->videoEncoded(SessionHarness::frame(0, std::vector<std::uint8_t>{1, 100, 0, 31}));
    h.session->drain();
    auto publisher = h.publishers.last();
    // Two adjoining buffers switch the mode to program, so that the frames below have something to
    // switch back from.
    h.session->routeAudio(toneBuffer(pool, 1024), 48000, h.now + 0.5);
    h.session->routeAudio(toneBuffer(pool, 1024), 48000, h.now + 0.5 + 1024.0 / 48000.0);
    h.session->drain();
    ASSERT_EQ(h.session->mode(), StreamAudioSource::program);
    const auto programPackets = publisher->calls("audio").size();

    // Program audio off: the first frame seeds a fresh silence timeline and sends nothing.
    ASSERT_TRUE(h.session->reserveVideoSlot());
    // The last argument says whether program audio is running. The timeline starts at this frame's
    // 2000 ms, not at the end of the program audio, so the gap between them is not filled with
    // silence.
    h.session->submit(std::nullopt, 2000, false);
    h.session->drain();
    EXPECT_EQ(h.session->mode(), StreamAudioSource::silence);
    EXPECT_EQ(publisher->calls("audio").size(), programPackets);
    // 100 ms later: four whole silent frames of 21.33 ms have elapsed, the first at 2000.
    ASSERT_TRUE(h.session->reserveVideoSlot());
    // 100 / 21.33 is 4.69, so four silent frames fit. They start at 2000, 2021.33, 2042.67 and
    // 2064 ms, and a fifth would end at 2106.67 ms, past this video frame.
    h.session->submit(std::nullopt, 2100, false);
    h.session->drain();
    const auto audio = publisher->calls("audio");
    ASSERT_EQ(audio.size(), programPackets + 4);
    EXPECT_DOUBLE_EQ(audio[programPackets].timestampMs, 2000.0);
    EXPECT_NEAR(audio[programPackets + 3].timestampMs, 2000.0 + 3 * 1024.0 / 48.0, 1e-6);
    // While program audio runs no silence is added.
    ASSERT_TRUE(h.session->reserveVideoSlot());
    // The silence sent so far ends at 2085.33 ms, so ten more frames would fit before 2300 ms.
    // Only the true argument holds them back.
    h.session->submit(std::nullopt, 2300, true);
    h.session->drain();
    EXPECT_EQ(publisher->calls("audio").size(), programPackets + 4);
    // Each submit used up the slot reserved just before it, and the session gave the slots back
    // itself once the work had run.
    EXPECT_EQ(h.session->pendingVideo(), 0);
}

TEST(StreamSessionTests, AfterShutdownNothingReachesThePublisherAndItsCallbacksAreClearedFirst) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> rendered{0};
    SessionHarness h([&](const PixelBuffer&) {
        // Only the first render waits. Later ones would pass straight through and raise the count,
        // which the last expectation would notice.
        if (rendered++ == 0) {
            released.wait();
        }
    });
    h.session->videoEncoded(SessionHarness::frame(0, std::vector<std::uint8_t>{1, 100, 0, 31}));
    h.session->drain();
    auto publisher = h.publishers.last();
    ASSERT_TRUE(h.session->reserveVideoSlot());
    h.session->submit(std::nullopt, 40, false);  // holds the queue in the hook
    // Wait until the first frame is inside the hook. Without this, shutdown could come before that
    // frame began to render, and the count of 1 at the end would not be certain.
    while (rendered.load() == 0) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(h.session->reserveVideoSlot());
    h.session->submit(std::nullopt, 80, false);
    h.session->videoEncoded(SessionHarness::frame(100, std::nullopt));
    auto pool = ProgramAudioBufferPool::make(4, 1024, 2);
    h.session->routeAudio(toneBuffer(pool, 1024), 48000, h.now + 0.2);
    // The queue is still blocked here and is released only on the next line, so shutdown must
    // return without waiting for the queue, or the test would hang.
    h.session->shutdown();
    release.set_value();
    h.session->drain();
    EXPECT_TRUE(h.session->isClosed());
    EXPECT_FALSE(h.session->publisher());
    const auto calls = publisher->calls();
    std::vector<std::string> tail;
    // With fewer than three calls the unsigned subtraction wraps to a huge index. The loop then
    // doesn't run, and the comparison below fails on an empty tail instead of reading out of
    // bounds.
    for (std::size_t i = calls.size() - 3; i < calls.size(); ++i) {
        tail.push_back(calls[i].what);
    }
    EXPECT_EQ(tail, (std::vector<std::string>{"clear-state", "clear-keyframe", "stop"}));
    EXPECT_TRUE(publisher->calls("video").empty());
    EXPECT_TRUE(publisher->calls("audio").empty());
    // The frame at 80 ms was queued before shutdown but ran after it, and so never reached the
    // hook.
    EXPECT_EQ(rendered.load(), 1);
}

}  // namespace
}  // namespace lumetra
