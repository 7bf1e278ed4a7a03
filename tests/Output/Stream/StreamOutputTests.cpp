/*
 * Checks the stream front end's rules for starting, taking frames, states, statistics, settings
 * and logging, with fake publishers in place of a server. Frames go from feed() through the
 * session to the renderer, the render hook and the encoder, whose first parameter sets cause a
 * publisher to be made. Publisher reports come back through the manual main queue and change the
 * state only when the test runs that queue. A start needs an address and a key, which ready()
 * supplies. Rendering and encoding happen on other threads, so a test drains or settles the
 * session before it reads what they have counted.
 */
#include "Output/Stream/FakeStreamPublisher.h"
#include "Output/Stream/StreamOutput.h"
#include "Diagnostics/EventLog.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <future>

namespace lumetra {
namespace {

using testing::FakePublisherFactory;
using Kind = StreamPublisherState::Kind;
using StartError = StreamOutput::StartError;

// The renderer and encoder are built at this size whatever the preset asks for, which keeps real
// encoding quick. It has the same 16:9 shape as the presets.
constexpr int canvasWidth = 32;
constexpr int canvasHeight = 18;

// The whole picture has one colour, so a single pixel taken after fitting is enough to tell which
// source was rendered.
ProgramFrame solidFrame(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto buffer = *PixelBuffer::make(w, h, PixelFormat::rgba);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = buffer.data() + std::size_t(y) * std::size_t(buffer.stride());
        for (int x = 0; x < w; ++x) {
            row[x * 4] = r;
            row[x * 4 + 1] = g;
            row[x * 4 + 2] = b;
            row[x * 4 + 3] = 255;
        }
    }
    ProgramFrame frame;
    frame.pixels = std::make_shared<const PixelBuffer>(std::move(buffer));
    frame.extent = {0, 0, double(w), double(h)};
    return frame;
}

// The front end on a manual main queue, with small real renderers and encoders and fake
// publishers.
struct OutputHarness {
    // The output's environment points at this queue and at the members below, and its closures
    // capture this. output is declared last and so is released first.
    ManualMainQueue queue;
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    StreamKeyStore keys{dir / "data"};
    FakePublisherFactory publishers;
    // Stands still unless a test moves it. Uptime follows this clock, while timers and stream time
    // follow the queue's clock, so the two can be moved apart.
    std::chrono::system_clock::time_point wallNow{std::chrono::seconds(1'800'000'000)};
    // Both failure flags are looked at when a renderer or encoder is made, so a test can flip them
    // between two starts on the same harness.
    bool rendererFails = false;
    bool encoderFails = false;
    std::vector<std::pair<int, int>> rendererSizes;
    // Guards rendered and encodedOut, which are written off the test's thread.
    std::mutex hookLock;
    std::vector<std::array<std::uint8_t, 3>> rendered;  // the first pixel of each fitted frame
    std::size_t encodedOut = 0;  // frames the encoder's thread delivered, under hookLock
    std::condition_variable encodedChanged;
    // Runs on the rendering thread after each fitted frame. A test that sets it does so before
    // feeding, so that no frame is being rendered at the time.
    std::function<void()> onRender;
    EventLog events;
    std::shared_ptr<StreamOutput> output;

    explicit OutputHarness(std::optional<DevStreamOverride> devOverride = std::nullopt) {
        queue.adoptCurrentThread();
        StreamOutput::Environment env;
        env.defaults = &defaults;
        env.keyStore = keys;
        env.devOverride = devOverride;
        // Stream time and timers share the queue's clock, so one advance() moves both.
        env.clock = queue.clock();
        env.wallClock = [this] { return wallNow; };
        env.makePublisher = publishers.factory();
        env.scheduleStats = [this](double interval, std::function<void()> run) {
            auto timer =
                std::make_shared<TimerHandle>(queue.scheduleRepeating(interval, std::move(run)));
            return std::function<void()>([timer] { timer->cancel(); });
        };
        env.makeRenderer = [this](int w, int h) -> std::unique_ptr<PixelBufferRenderer> {
            // Notes the size before the failure check, so a refused request is recorded too. This
            // is the only trace of the preset's size, as the renderer made below ignores it.
            rendererSizes.emplace_back(w, h);
            if (rendererFails) {
                // A null renderer makes start() return encoderUnavailable, the same error a
                // refused encoder gives.
                return nullptr;
            }
            return PixelBufferRenderer::make(canvasWidth, canvasHeight);
        };
        env.makeEncoder = [this](int, int, int fps, std::int64_t bitrate,
                                 H264StreamEncoder::FrameHandler onFrame)
            -> std::expected<std::unique_ptr<H264StreamEncoder>, H264StreamEncoderError> {
            if (encoderFails) {
                return std::unexpected(H264StreamEncoderError{
                    H264StreamEncoderError::Kind::sessionCreate, -22, "refused"});
            }
            // The bitrate is cut to a twentieth to go with the much smaller picture; the frame
            // rate is passed on unchanged.
            return H264StreamEncoder::make(
                canvasWidth, canvasHeight, fps, bitrate / 20,
                [this, onFrame = std::move(onFrame)](EncodedVideoFrame frame) {
                    // The session gets the frame before it is counted. In the opposite order
                    // settle() could see a full count and drain while the last frame had yet to
                    // reach the session.
                    onFrame(std::move(frame));
                    std::lock_guard guard(hookLock);
                    ++encodedOut;
                    encodedChanged.notify_all();
                });
        };
        env.testPattern = [](int w, int h) -> std::optional<ProgramFrame> {
            // Blue at 250 cannot be mistaken for the red program frames or for black.
            return solidFrame(w, h, 0, 0, 250);
        };
        env.post = [this](std::function<void()> work) { queue.post(std::move(work)); };
        env.events = &events;
        output = StreamOutput::make(std::move(env));
        output->renderedFrameHook = [this](const PixelBuffer& buffer) {
            {
                // Takes the pixel at column 16, row 9, in the middle of the 32 x 18 picture, away
                // from any edge that fitting might affect. The inner block releases the lock
                // before onRender is called.
                std::lock_guard guard(hookLock);
                const std::uint8_t* p =
                    buffer.data() + std::size_t(canvasHeight / 2) * std::size_t(buffer.stride()) +
                    std::size_t(canvasWidth / 2) * 4;
                rendered.push_back({p[0], p[1], p[2]});
            }
            // Called without the lock, because a test may block in here and hookLock must stay
            // free for others meanwhile.
            if (onRender) {
                onRender();
            }
        };
    }

    void customAddress(const std::string& url) {
        // Replaces the service and the address but keeps the preset, so it can be called after a
        // preset has been chosen.
        output->setSettings({StreamService::custom, url, output->settings().preset});
    }
    void ready() {
        customAddress("rtmp://127.0.0.1:1935/live");
        ASSERT_TRUE(keys.save("the-secret-key"));
    }
    void drain() {
        // Does nothing without a session, so it can be called whether or not the stream is on.
        if (output->session()) {
            output->session()->drain();
        }
    }
    // Waits until the encoder's thread has delivered a frame for every picture it was handed
    // (one each: zero latency), then until the session has taken them, so that the session's
    // counters stay as they are.
    void settle() {
        {
            // Both numbers are compared under the lock that guards their changes. Frames fed but
            // not yet rendered are in neither, so drain() must have run after the last feed, as it
            // does in feedUntilPublisher().
            std::unique_lock guard(hookLock);
            ASSERT_TRUE(encodedChanged.wait_for(guard, std::chrono::seconds(30), [this] {
                return encodedOut == rendered.size();
            })) << encodedOut << " of " << rendered.size() << " encoded";
        }
        drain();
    }
    // Feeds frames until the encoder has produced its first parameter sets.
    std::shared_ptr<testing::FakeStreamPublisher> feedUntilPublisher(std::int64_t& tick) {
        // Gives up after 40 frames and returns null, which callers must check. If the factory has
        // already made a publisher, that one is returned and nothing is fed, so this suits just
        // the first start of a harness.
        for (int i = 0; i < 40 && !publishers.last(); ++i) {
            queue.advance(1.0 / 30);
            output->feed(tick, solidFrame(16, 9, 200, 0, 0));
            // Two ticks go with the 1/30 s advanced above, as every second tick is taken. The
            // caller's counter moves along, so it can go on feeding with fresh ticks.
            tick += 2;
            drain();
        }
        return publishers.last();
    }
};

TEST(StreamOutputTests, EveryStartErrorLeavesTheStateAsItWas) {
    OutputHarness h;
    // An address of nothing but spaces counts as missing, not as invalid. From here on each step
    // removes one cause, so the next check in start() is reached.
    h.customAddress("   ");
    EXPECT_EQ(h.output->start().error(), StartError::missingURL);
    h.customAddress("https://example.com/live");
    EXPECT_EQ(h.output->start().error(), StartError::invalidURL);
    EXPECT_EQ(h.output->goLive().error(), "The address must start with rtmp:// or rtmps://");
    h.customAddress("rtmp://127.0.0.1/live");
    EXPECT_EQ(h.output->start().error(), StartError::missingKey);
    EXPECT_FALSE(h.output->canStart());
    ASSERT_TRUE(h.keys.save("k"));
    // canStart() looks at the address and the key alone: it is true here, yet the starts below
    // fail for want of a renderer or an encoder.
    EXPECT_TRUE(h.output->canStart());
    h.rendererFails = true;
    EXPECT_EQ(h.output->start().error(), StartError::encoderUnavailable);
    h.rendererFails = false;
    h.encoderFails = true;
    // Captured from here on, so the one line counted below belongs to the refused encoder and not
    // to the missing renderer before it.
    testing::LogCapture log;
    EXPECT_EQ(h.output->start().error(), StartError::encoderUnavailable);
    EXPECT_EQ(log.count(LogCategory::stream, "[Stream] video encoder unavailable: "), 1u);
    EXPECT_EQ(h.output->state(), StreamPublisherState::off());
    EXPECT_FALSE(h.output->session());
    EXPECT_FALSE(h.output->activeSessionBox().get());

    // YouTube ignores the typed custom address.
    h.encoderFails = false;
    h.output->setSettings({StreamService::youtube, "nonsense", StreamPreset::p1080_30});
    EXPECT_TRUE(h.output->canStart());
    ASSERT_TRUE(h.output->start());
    EXPECT_EQ(h.output->session()->endpoint().host, "a.rtmps.youtube.com");
    EXPECT_TRUE(h.output->session()->endpoint().useTLS);
    EXPECT_EQ(h.output->state(), StreamPublisherState::connecting());
    // The box and the output hold the same session object; after the failed starts above both were
    // empty.
    EXPECT_EQ(h.output->activeSessionBox().get(), h.output->session());

    // Going live again while on changes nothing.
    const auto session = h.output->session();
    ASSERT_TRUE(h.output->start());
    EXPECT_EQ(h.output->session(), session);
    h.output->stop();
}

TEST(StreamOutputTests, AnEmptyOverrideKeyRefusesEvenWithAStoredKey) {
    // An override with an empty key still counts as giving a key, so the stored one is not used in
    // its place.
    OutputHarness h(DevStreamOverride{"rtmp://127.0.0.1/live", "", false, std::nullopt});
    ASSERT_TRUE(h.keys.save("stored"));
    EXPECT_FALSE(h.output->canStart());
    EXPECT_EQ(h.output->start().error(), StartError::missingKey);
    EXPECT_EQ(h.output->effectiveKey(), "");
}

TEST(StreamOutputTests, OneFramePerTickAtMostEverySecondTickAndThreeWaitingAtMost) {
    OutputHarness h;
    h.ready();
    // Without a session the offer is turned down.
    EXPECT_FALSE(h.output->feed(1, std::nullopt));  // no session
    ASSERT_TRUE(h.output->start());
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> holding{true};
    h.onRender = [&] {
        // exchange() returns true to the first caller alone, so the first frame blocks in the hook
        // and the later ones pass.
        if (holding.exchange(false)) {
            released.wait();
        }
    };
    const auto frame = solidFrame(16, 9, 200, 0, 0);
    // Asking does not claim the tick; only the feed() below does, after which the same tick is no
    // longer wanted.
    EXPECT_TRUE(h.output->wantsFrame(10));
    EXPECT_TRUE(h.output->feed(10, frame));
    EXPECT_FALSE(h.output->wantsFrame(10));
    EXPECT_FALSE(h.output->feed(10, frame));  // the driver offering the same tick
    EXPECT_FALSE(h.output->wantsFrame(11));
    EXPECT_FALSE(h.output->feed(11, frame));
    // An offer that is turned down still claims its tick. Tick 12 is accepted all the same,
    // because the distance of two is counted from tick 10, the last one accepted.
    EXPECT_EQ(h.output->claimedTick(), 11);
    EXPECT_TRUE(h.output->feed(12, frame));
    EXPECT_EQ(h.output->acceptedFrameCount(), 2);
    // The first frame holds the queue: three more wait, a fifth is dropped.
    while (h.output->pendingVideoFrames() > 1) {
        // Ticks 10 and 12 are pending until the worker picks up the first and stops in the hook.
        // That leaves one waiting, so 14 and 16 bring it to three and 18 finds no place.
        std::this_thread::yield();
    }
    EXPECT_TRUE(h.output->feed(14, frame));
    EXPECT_TRUE(h.output->feed(16, frame));
    EXPECT_FALSE(h.output->wantsFrame(18));
    EXPECT_FALSE(h.output->feed(18, frame));
    // Only the frame refused for lack of room counts as dropped; the repeated tick 10 and the
    // early tick 11 do not.
    EXPECT_EQ(h.output->session()->counters().dropped, 1);
    // The hook has to be released before the drain, which would otherwise wait for a frame that
    // cannot finish.
    release.set_value();
    h.drain();
    EXPECT_EQ(h.output->pendingVideoFrames(), 0);
    // The frames of ticks 10, 12, 14 and 16.
    EXPECT_EQ(h.rendered.size(), 4u);
    h.output->stop();
}

TEST(StreamOutputTests, BlackoutBeatsTheTestPatternWhichBeatsTheProgram) {
    OutputHarness h;
    h.ready();
    ASSERT_TRUE(h.output->start());
    StreamOutput::OutputState switches;
    // The switches are captured by reference and asked for again while feeding, so setting a field
    // takes effect with the next frame.
    h.output->outputState = [&] { return switches; };
    std::int64_t tick = 0;
    const auto feed = [&](std::optional<ProgramFrame> frame) -> std::array<std::uint8_t, 3> {
        // Steps by two because the tick right after an accepted one would be refused. After the
        // drain, the last entry in rendered belongs to this frame.
        tick += 2;
        EXPECT_TRUE(h.output->feed(tick, frame));
        h.drain();
        std::lock_guard guard(h.hookLock);
        return h.rendered.back();
    };
    using RGB = std::array<std::uint8_t, 3>;
    EXPECT_EQ(feed(solidFrame(16, 9, 200, 0, 0)), (RGB{200, 0, 0}));
    // With no program picture a black frame goes out, so the stream does not pause.
    EXPECT_EQ(feed(std::nullopt), (RGB{0, 0, 0}));
    ProgramFrame empty;
    // A frame without pixels and with an infinite extent is treated like no frame at all.
    empty.extent = Rect::infinite();
    EXPECT_EQ(feed(empty), (RGB{0, 0, 0}));
    switches.testPattern = true;
    EXPECT_EQ(feed(solidFrame(16, 9, 200, 0, 0)), (RGB{0, 0, 250}));
    EXPECT_EQ(feed(std::nullopt), (RGB{0, 0, 250}));
    switches.blackout = true;
    // The test pattern is still switched on here, so black shows that blackout comes first.
    EXPECT_EQ(feed(solidFrame(16, 9, 200, 0, 0)), (RGB{0, 0, 0}));
    h.output->stop();
}

TEST(StreamOutputTests, PublisherStatesFailuresAndStopReachTheFrontEndOnTheMainQueue) {
    OutputHarness h;
    h.ready();
    // Counts changes between on and off, not changes of state: one for the start, none for going
    // live, a second for the failure.
    int isOnChanges = 0;
    auto subscription = h.output->isOnChanges().connect([&](bool) { ++isOnChanges; });
    testing::LogCapture log;
    ASSERT_TRUE(h.output->start());
    EXPECT_EQ(isOnChanges, 1);
    std::int64_t tick = 0;
    auto publisher = h.feedUntilPublisher(tick);
    ASSERT_TRUE(publisher);
    const auto made = h.publishers.all()[0];
    EXPECT_EQ(made.key, "the-secret-key");
    EXPECT_EQ(made.metadata, streamMetadata(StreamPreset::p1080_30));

    publisher->report(StreamPublisherState::live(h.wallNow));
    EXPECT_EQ(h.output->state().kind(), Kind::connecting);  // not before the main queue runs
    h.queue.runUntilIdle();
    EXPECT_EQ(h.output->state(), StreamPublisherState::live(h.wallNow));
    // A publisher that reports off does not switch the front end off; the stream stays live until
    // it fails or is stopped.
    publisher->report(StreamPublisherState::off());
    h.queue.runUntilIdle();
    EXPECT_EQ(h.output->state().kind(), Kind::live);
    EXPECT_EQ(isOnChanges, 1);

    publisher->report(StreamPublisherState::failed("NetStream.Publish.BadName"));
    h.queue.runUntilIdle();
    EXPECT_EQ(h.output->state(), StreamPublisherState::failed("NetStream.Publish.BadName"));
    // A failure gives up the session and empties the box without a call to stop(), which leaves
    // the way free for the new start below.
    EXPECT_FALSE(h.output->session());
    EXPECT_FALSE(h.output->activeSessionBox().get());
    EXPECT_EQ(isOnChanges, 2);
    EXPECT_EQ(log.count(LogCategory::stream, "[Stream] failed"), 1u);
    const auto failed = h.output->diagnostics();
    EXPECT_EQ(failed.state.kind(), Kind::failed);
    EXPECT_FALSE(failed.host);
    EXPECT_EQ(failed.width, 0);

    // A new start; the old session's late failure changes nothing.
    ASSERT_TRUE(h.output->start());
    // The test still holds the first session's publisher, so that one can report after a second
    // session has begun. Its report must not end the new stream.
    publisher->report(StreamPublisherState::failed("late"));
    h.queue.runUntilIdle();
    EXPECT_EQ(h.output->state().kind(), Kind::connecting);
    const auto diagnostics = h.output->diagnostics();
    EXPECT_EQ(diagnostics.host, "127.0.0.1");
    EXPECT_EQ(diagnostics.scheme, "rtmp");
    EXPECT_EQ(diagnostics.width, 1920);
    EXPECT_EQ(diagnostics.fps, 30);
    h.output->stop();
    EXPECT_EQ(h.output->diagnostics(), StreamDiagnostics::off());
    EXPECT_EQ(h.output->stats(), StreamStats{});
    EXPECT_EQ(log.count(LogCategory::stream, "[Stream] stopped"), 1u);
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.message.find("the-secret-key"), std::string::npos) << entry.message;
    }

    // The event log has the show's side of it: going live, on air, the failure, the stop.
    std::vector<std::string> recorded;
    for (const auto& entry : h.events.snapshot()) {
        EXPECT_EQ(entry.category, "stream");
        EXPECT_EQ(entry.text.find("the-secret-key"), std::string::npos) << entry.text;
        // A merged entry would show up here with its count, such as "live x2", so the comparison
        // below also proves that nothing was recorded twice.
        recorded.push_back(entry.text + (entry.count > 1 ? " x" + std::to_string(entry.count) : ""));
    }
    // The late failure has no entry, and the address appears with its port and without the key.
    EXPECT_EQ(recorded, (std::vector<std::string>{
                            "going live to rtmp://127.0.0.1:1935/live (1080p30)", "live",
                            "failed (NetStream.Publish.BadName)",
                            "going live to rtmp://127.0.0.1:1935/live (1080p30)", "stopped"}));
}

TEST(StreamOutputTests, EveryReconnectAttemptIsInTheEventLog) {
    OutputHarness h;
    h.ready();
    ASSERT_TRUE(h.output->start());
    std::int64_t tick = 0;
    auto publisher = h.feedUntilPublisher(tick);
    ASSERT_TRUE(publisher);
    for (const auto& state :
         {StreamPublisherState::live(h.wallNow), StreamPublisherState::reconnecting(1),
          StreamPublisherState::reconnecting(2), StreamPublisherState::live(h.wallNow)}) {
        publisher->report(state);
        // The queue runs after every report, so each state is handled by itself before the next
        // one arrives.
        h.queue.runUntilIdle();
    }
    std::vector<std::string> recorded;
    for (const auto& entry : h.events.snapshot()) {
        recorded.push_back(entry.text);
    }
    EXPECT_EQ(recorded, (std::vector<std::string>{
                            "going live to rtmp://127.0.0.1:1935/live (1080p30)", "live",
                            "reconnecting (attempt 1)", "reconnecting (attempt 2)", "live"}));
}

TEST(StreamOutputTests, StatisticsAreRefreshedOnceASecondFromThePublisherAndTheSession) {
    OutputHarness h;
    h.ready();
    ASSERT_TRUE(h.output->start());
    // Before the publisher exists: 0 kbps, no frames.
    h.queue.advance(1.0);
    // The timer has fired by now, so these are refreshed values that equal the defaults, not
    // values still untouched.
    EXPECT_EQ(h.output->stats(), StreamStats{});
    std::int64_t tick = 0;
    auto publisher = h.feedUntilPublisher(tick);
    ASSERT_TRUE(publisher);
    publisher->report(StreamPublisherState::live(h.wallNow));
    h.queue.runUntilIdle();
    // Frames still in the encoder would reach the counters after the refresh.
    h.settle();
    StreamPublishing::Stats published;
    published.bytesSent = 500'000;
    published.droppedVideoFrames = 2;
    published.reconnects = 1;
    publisher->setStats(published);
    // Takes in the 500,000 bytes at this point, so the timer's next refresh finds no new ones and
    // gives 0 kbps.
    h.output->refreshStats();  // the interval since the last refresh
    // Uptime is cut to whole seconds: 3.7 s count as 3.
    h.wallNow += std::chrono::milliseconds(3700);
    h.queue.advance(1.0);
    // 500000 bytes over the time since the previous refresh; then no more bytes.
    EXPECT_EQ(h.output->stats().bitrateKbps, 0);
    EXPECT_EQ(h.output->stats().uptimeSeconds, 3);
    EXPECT_EQ(h.output->stats().reconnects, 1);
    // The total adds the frames the session dropped before encoding to the two that the publisher
    // reports.
    EXPECT_EQ(h.output->stats().droppedFrames, h.output->session()->counters().dropped + 2);
    EXPECT_EQ(h.output->stats().frames, h.output->session()->counters().frames);
    published.bytesSent += 250'000;  // 2 Mbit/s over the next second
    publisher->setStats(published);
    h.queue.advance(1.0);
    // The previous refresh came from the timer too, so exactly one second lies between them:
    // 250,000 bytes * 8 / 1000 = 2000 kbps.
    EXPECT_EQ(h.output->stats().bitrateKbps, 2000);
    h.wallNow -= std::chrono::seconds(60);  // the wall clock set back
    h.queue.advance(1.0);
    // The start now lies in the wall clock's future, and uptime stops at 0 instead of going
    // negative.
    EXPECT_EQ(h.output->stats().uptimeSeconds, 0);
    h.output->stop();
    EXPECT_EQ(h.output->stats(), StreamStats{});
}

TEST(StreamOutputTests, APresetChangeAppliesAtTheNextStartAndSettingsAreSavedOnChange) {
    OutputHarness h;
    h.ready();
    ASSERT_TRUE(h.output->start());
    // The size asked for is the preset's, though the harness renders smaller.
    EXPECT_EQ(h.rendererSizes.back(), std::make_pair(1920, 1080));
    auto settings = h.output->settings();
    settings.preset = StreamPreset::p720_30_light;
    h.output->setSettings(settings);
    // The new preset is stored at once, while the running session keeps the one it was started
    // with.
    EXPECT_EQ(h.defaults.string(StreamSettings::presetKey), "720p30-light");
    EXPECT_EQ(h.output->session()->preset(), StreamPreset::p1080_30);
    h.output->stop();
    ASSERT_TRUE(h.output->start());
    EXPECT_EQ(h.rendererSizes.back(), std::make_pair(1280, 720));
    EXPECT_EQ(h.output->session()->preset(), StreamPreset::p720_30_light);
    h.output->stop();
    // Removing the stored value makes a write visible: if equal settings were saved, the entry
    // would be back afterwards.
    h.defaults.remove(StreamSettings::presetKey);
    h.output->setSettings(h.output->settings());  // equal: nothing written
    EXPECT_FALSE(h.defaults.string(StreamSettings::presetKey));
}

TEST(StreamOutputTests, AutostartHappensAtMostOnceAndTheOverridePresetWins) {
    {
        OutputHarness h(
            DevStreamOverride{"rtmp://127.0.0.1/live", "dev-key", true, StreamPreset::p720_30});
        h.output->autostartIfRequested();
        ASSERT_TRUE(h.output->session());
        // The settings still hold their own preset, so 720p30 can come only from the override.
        EXPECT_EQ(h.output->session()->preset(), StreamPreset::p720_30);
        h.output->stop();
        // The one autostart has been used up, so a stream stopped by hand is not started again.
        h.output->autostartIfRequested();
        EXPECT_FALSE(h.output->session());
    }
    {
        OutputHarness h(DevStreamOverride{"ftp://nope", "dev-key", true, std::nullopt});
        testing::LogCapture log;
        h.output->autostartIfRequested();
        EXPECT_EQ(log.count(LogCategory::stream, "[Stream] dev autostart refused: The address"),
                  1u);
        // Even a refused autostart uses up the one attempt: the second call logs nothing more, and
        // the count stays at 1.
        h.output->setSettings({StreamService::custom, "", StreamPreset::p1080_30});
        h.output->autostartIfRequested();
        EXPECT_EQ(log.count(LogCategory::stream, "dev autostart"), 1u);
    }
    {
        OutputHarness h;  // no override: nothing, and it can be called again
        // With an address and a key in place a start would succeed, so the missing session shows
        // that autostart depends on the override.
        h.ready();
        h.output->autostartIfRequested();
        h.output->autostartIfRequested();
        EXPECT_FALSE(h.output->session());
    }
}

TEST(StreamOutputTests, AKeyPastedIntoTheAddressIsMaskedInTheLog) {
    OutputHarness h;
    ASSERT_TRUE(h.keys.save("hidden-key"));
    // The stored key is the last part of the path here. The log keeps the rest of the address,
    // adds the default port and shows that part as ***.
    h.customAddress("rtmp://127.0.0.1/live/hidden-key");
    testing::LogCapture log;
    ASSERT_TRUE(h.output->start());
    EXPECT_EQ(
        log.count(LogCategory::stream, "going live to rtmp://127.0.0.1:1935/live/*** (1080p30)"),
        1u);
    h.output->stop();
}

}  // namespace
}  // namespace lumetra
