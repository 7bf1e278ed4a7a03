/*
 * Runs ProgramAudioEngine against a fake capture graph and a hand-driven main queue, so that
 * starts, retries and meter ticks happen when a test says so. Samples fed to the graph go through
 * the engine's tap, take the gain and reach the consumer within the feed call, while the level is
 * read after the queue has advanced. The graph is shared between test and engine, which lets a
 * test feed sound, inject errors and count the engine's calls. Delivered buffers come from a
 * limited pool, so a consumer that keeps them affects later deliveries.
 */
#include "Audio/ProgramAudioEngine.h"
#include "FakeAudioCapture.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "SyntheticAudio.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <deque>

namespace lumetra {
namespace {

using testing::FakeCaptureGraph;

// A consumer as the recording and the stream are: keeps up to 32 pending buffers, drops beyond.
struct PendingConsumer {
    std::string name;
    // Shared between consumers to record who was called first; null when a test does not care.
    std::vector<std::string>* order = nullptr;
    // Holding a buffer here keeps it out of the engine's pool.
    std::deque<ProgramAudioBuffer> pending;
    std::vector<float> firstSamples;
    int dropped = 0;

    // The returned function captures this, so the PendingConsumer must stay in place for as long
    // as the engine may call it.
    ProgramAudioEngine::BufferConsumer consumer() {
        return [this](const ProgramAudioBuffer& buffer, double) {
            if (order != nullptr) {
                // Noted before the limit is checked, so a dropped buffer still counts as a
                // delivery.
                order->push_back(name);
            }
            if (pending.size() >= 32) {
                ++dropped;
                return;
            }
            pending.push_back(buffer);
            firstSamples.push_back(buffer.samples()[0]);
        };
    }
};

struct ProgramAudioEngineTests : ::testing::Test {
    ManualMainQueue queue;
    std::shared_ptr<FakeCaptureGraph> graph = std::make_shared<FakeCaptureGraph>();

    std::shared_ptr<ProgramAudioEngine> makeEngine(double volume) {
        auto engine = ProgramAudioEngine::create(volume, &queue);
        // Has to be set before start(), which is when the graph is put to use.
        engine->captureGraphOverride = graph;
        return engine;
    }
    std::shared_ptr<ProgramAudioEngine> running(double volume) {
        auto engine = makeEngine(volume);
        engine->start();
        // The start finishes in tasks on the queue; without running them the engine would not be
        // running yet.
        queue.runUntilIdle();
        EXPECT_TRUE(engine->isRunning());
        return engine;
    }
    // A full-scale sine on both channels, one tap block at a time, then one level tick.
    void playSine(double seconds = 0.1) {
        const auto sine = testing::sine(1000, 1.0, seconds);
        graph->feed(sine, 5.0);
        queue.advance(1.0 / 15);
    }
};

TEST_F(ProgramAudioEngineTests, FullScaleSineMetersBeforeAndAfterTheGain) {
    struct Case {
        double volume;
        double level;
    };
    // The input stays at full scale, so the differences come from the gain alone. The level is not
    // proportional to it: a tenth of the volume reads 0.283, not 0.1.
    for (const Case c : {Case{1, 1}, Case{0.1, 0.283}, Case{0, 0}}) {
        SCOPED_TRACE(c.volume);
        auto engine = running(c.volume);
        EXPECT_EQ(graph->blockFrames, 1024u);
        EXPECT_EQ(graph->monitorVolume, float(c.volume));
        playSine();
        EXPECT_NEAR(engine->level(), c.level, 0.005);
        // The next case starts a new engine on the same graph, so this one has to let go of it
        // first.
        engine->stop();
    }
}

TEST_F(ProgramAudioEngineTests, VolumeIsLimitedAndAppliesToTheNextBuffer) {
    // Finite volumes outside 0 to 1 are pulled to the nearer end.
    EXPECT_EQ(makeEngine(1.5)->gain(), 1.0f);
    EXPECT_EQ(makeEngine(-0.2)->gain(), 0.0f);

    auto engine = running(0);
    PendingConsumer consumer{"recording"};
    engine->setBufferConsumer(consumer.consumer());
    graph->feed(testing::sine(1000, 1.0, 0.05));
    ASSERT_FALSE(consumer.pending.empty());
    // At gain 0 buffers are still delivered, filled with silence, so a consumer's timeline has no
    // gap.
    for (float sample : consumer.pending.front().samples()) {
        ASSERT_EQ(sample, 0.0f);  // gain 0: silence
    }

    // Takes effect without running the queue: the very next block fed is already scaled by 0.5.
    engine->applyVolume(0.5);
    EXPECT_EQ(graph->monitorVolume, 0.5f);
    const std::vector<float> ones(1024, 1.0f);
    graph->feed(ones);
    EXPECT_EQ(consumer.pending.back().samples()[0], 0.5f);
    EXPECT_EQ(consumer.pending.back().channels(), 2);
    // Frames are counted per channel, so this buffer holds 2048 samples.
    EXPECT_EQ(consumer.pending.back().frames(), 1024u);
}

TEST_F(ProgramAudioEngineTests, BuffersReachRecordingThenStreamInOrder) {
    auto engine = running(1);
    std::vector<std::string> order;
    PendingConsumer recording{"recording", &order};
    PendingConsumer stream{"stream", &order};
    engine->setBufferConsumer(ProgramAudioEngine::route(recording.consumer(), stream.consumer()));

    // Forty blocks against a limit of 32 leave 8 dropped by each consumer. Values in 64ths are
    // exact in float, so they can be compared for equality.
    for (int i = 0; i < 40; ++i) {
        const std::vector<float> block(1024, float(i) / 64);
        graph->feed(block);
    }
    // 40 blocks times 2 consumers: a full consumer is still called. The last blocks are delivered
    // while 32 buffers are held, so bufferPoolSize has to stay above 32.
    ASSERT_EQ(order.size(), 80u);
    for (std::size_t i = 0; i < order.size(); i += 2) {
        EXPECT_EQ(order[i], "recording");
        EXPECT_EQ(order[i + 1], "stream");
    }
    // Both saw the same buffers in capture order, and each delivery is a buffer of its own.
    ASSERT_EQ(recording.firstSamples.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(recording.firstSamples[i], float(i) / 64);
    }
    EXPECT_EQ(recording.firstSamples, stream.firstSamples);
    EXPECT_EQ(recording.dropped, 8);
    EXPECT_NE(recording.pending[0].samples().data(), recording.pending[1].samples().data());
    EXPECT_EQ(recording.pending[3].samples()[0], 3.0f / 64);  // not overwritten since
}

TEST_F(ProgramAudioEngineTests, ConsumersThatFallBehindLoseBuffersNotTheMeter) {
    auto engine = running(1);
    std::vector<ProgramAudioBuffer> hoarded;
    engine->setBufferConsumer(
        [&](const ProgramAudioBuffer& buffer, double) { hoarded.push_back(buffer); });
    // Ten blocks more than the pool can serve while nothing is given back.
    for (std::size_t i = 0; i < ProgramAudioEngine::bufferPoolSize + 10; ++i) {
        graph->feed(std::vector<float>(1024, 1.0f));
    }
    // With the pool empty the consumer is not called at all, rather than being handed a buffer
    // someone still holds.
    EXPECT_EQ(hoarded.size(), ProgramAudioEngine::bufferPoolSize);
    queue.advance(1.0 / 15);
    EXPECT_EQ(engine->level(), 1);
    hoarded.clear();  // back to the pool
    graph->feed(std::vector<float>(1024, 1.0f));
    // Delivery resumes with the next block; no restart is needed.
    EXPECT_EQ(hoarded.size(), 1u);
}

TEST_F(ProgramAudioEngineTests, StopClearsLevelAndFormatAtOnce) {
    auto engine = running(1);
    EXPECT_EQ(engine->currentTapFormat(), (AudioCaptureFormat{2, 48000}));
    playSine();
    // Without a level above 0 here, the zero after stop() would prove nothing.
    ASSERT_GT(engine->level(), 0);
    engine->stop();
    // The queue is not run after stop(), so these values must be cleared inside the call.
    EXPECT_EQ(engine->level(), 0);
    EXPECT_FALSE(engine->currentTapFormat());
    EXPECT_FALSE(graph->tapInstalled());
    EXPECT_NEAR(engine->gain(), 1, 0);  // the gain survives stops
}

// The restart on a configuration change is the shared start sequence, tested with the beat
// engine.
TEST_F(ProgramAudioEngineTests, RestartNeverAsksForPermission) {
    int requests = 0;
    auto engine = makeEngine(1);
    engine->requestMicAccess = [&](std::function<void(bool)> completion) {
        ++requests;
        completion(true);
    };
    engine->start();
    queue.runUntilIdle();
    ASSERT_TRUE(engine->isRunning());
    // A restart stops the graph once and prepares it again, hence 2 prepares and 1 stop, but skips
    // the permission request that start() made.
    engine->restartCapture();
    EXPECT_TRUE(engine->isStarting());
    queue.runUntilIdle();
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(graph->prepareCount, 2);
    EXPECT_EQ(graph->stopCount, 1);
    EXPECT_EQ(requests, 1);
}

// The retries are the shared start sequence, tested with the beat engine.
TEST_F(ProgramAudioEngineTests, FailedStartLogsOnceAndRetriesWithoutFormat) {
    testing::LogCapture log;
    // Prepare still succeeds and reports a format; it is the graph's start that fails.
    graph->startError = "no such source";
    auto engine = makeEngine(1);
    engine->start();
    queue.runUntilIdle();
    EXPECT_FALSE(engine->isRunning());
    EXPECT_TRUE(engine->isStarting());
    EXPECT_FALSE(engine->currentTapFormat());
    // The fake keeps the tap even when its start reports an error, and only stop() removes it, so
    // this shows that the engine cleaned up after the failure.
    EXPECT_FALSE(graph->tapInstalled());
    // The retry waits on the queue's clock, so running until idle did not reach it.
    queue.advance(AudioCaptureEngine::firstRetryDelay);
    EXPECT_EQ(graph->startCount, 2);
    // Two failed starts with the same message leave one line in the log.
    EXPECT_EQ(log.count(LogCategory::audio, "program audio: engine start failed: no such source"),
              1u);

    graph->startError.reset();
    queue.advance(2 * AudioCaptureEngine::firstRetryDelay);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(engine->currentTapFormat(), (AudioCaptureFormat{2, 48000}));
}

TEST(ProgramAudioPreferenceTests, StoredZeroIsKeptAndNothingStoredIsTheDefault) {
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    ProgramAudioPreference preference(defaults);
    EXPECT_EQ(preference.volume(), 0.8);
    // A stored 0 is a real choice and must not be mistaken for a missing value. The same
    // preference object sees the change, so volume() reads the store on each call.
    defaults.setDouble("lumetra.audio.program.volume", 0);
    EXPECT_EQ(preference.volume(), 0);
    defaults.setDouble("lumetra.audio.program.volume", 0.35);
    EXPECT_EQ(preference.volume(), 0.35);
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

TEST(ProgramAudioEngineVolume, ANonFiniteStartingVolumeIsSilenceNotNaN) {
    ManualMainQueue queue;
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity is not clamped to 1 as 1.5 is; whatever is not finite becomes 0. A plain clamp by
    // comparisons would let NaN through, since comparisons with NaN are false.
    for (double volume : {std::nan(""), inf, -inf}) {
        auto engine = ProgramAudioEngine::create(volume, &queue);
        EXPECT_EQ(engine->gain(), 0.0f) << volume;
    }
}

}  // namespace
}  // namespace lumetra
