/*
 * Tests the sharing logic without PipeWire, by handing it a factory that makes recording servers
 * and a queue whose time the tests advance by hand. A fed frame lands in the fake server's list
 * and counts as in flight until the test copies it, which lets tests hold a frame back while they
 * switch sharing off. The fixture keeps every server and its lost-daemon callback, so a server can
 * still be examined after the code under test has let go of it. The last test checks the pixel
 * conversion on its own.
 */
#include "Output/PipeWireFrameSharing.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lumetra {
namespace {

using PixelSize = PipeWireFrameSharing::PixelSize;

// A server that keeps what it is handed; frames stay in flight until the test copies them.
struct FakeServer final : FrameSharingServer {
    // Set by the tests to act as a consumer connecting or leaving.
    bool clients = false;
    int stops = 0;
    std::vector<PipeWireVideoSource::Frame> frames;
    bool hasClients() override { return clients; }
    void publish(PipeWireVideoSource::Frame frame) override { frames.push_back(std::move(frame)); }
    void stop() override { ++stops; }
    // What the loop thread would write, and its release.
    std::vector<std::uint8_t> copy(std::size_t i) {
        // An index without a frame throws here and fails the test instead of reading past the
        // list.
        const auto& f = frames.at(i);
        std::vector<std::uint8_t> out(std::size_t(f.width) * f.height * 4);
        PipeWireVideoSource::fill(f, out.data(), f.width * 4);
        // Gives back the count taken when the frame was published. Copy each frame once only, or
        // the count no longer matches what is really in flight.
        f.inFlight->fetch_sub(1);
        return out;
    }
};

// A single flat colour. The extent is independent of the buffer's w and h, so a test can claim a
// size that the pixels do not have.
ProgramFrame frameOf(int w, int h, Rect extent, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto buffer = PixelBuffer::make(w, h, PixelFormat::rgba);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = buffer->data() + y * buffer->stride();
        for (int x = 0; x < w; ++x) {
            const std::uint8_t px[4] = {r, g, b, 255};
            std::memcpy(row + 4 * x, px, 4);
        }
    }
    ProgramFrame frame;
    frame.pixels = std::make_shared<const PixelBuffer>(std::move(*buffer));
    frame.extent = extent;
    return frame;
}

class PipeWireFrameSharingTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Needs dir, so it is declared after it. Held by pointer so that a test can drop the store and
    // load it again from the same file, as a relaunch would.
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir / "defaults.json");
    ManualMainQueue queue;
    // In order of creation, with lostReports filled at the same indexes; a refused start adds to
    // neither.
    std::vector<std::shared_ptr<FakeServer>> servers;
    std::vector<std::function<void()>> lostReports;
    // Read on each start, so changing it affects the next server and not a running one.
    bool refuse = false;
    int patternRenders = 0;

    void SetUp() override { queue.adoptCurrentThread(); }

    std::unique_ptr<PipeWireFrameSharing> make() {
        // The lambdas capture the fixture, so the returned object must be gone before the fixture
        // is; the tests hold it in a local variable.
        return std::make_unique<PipeWireFrameSharing>(
            *defaults, "Lumetra Program", queue.clock(),
            [this](const std::string&, PixelSize,
                   std::function<void()> onLost) -> std::unique_ptr<FrameSharingServer> {
                if (refuse) {
                    return nullptr;
                }
                servers.push_back(std::make_shared<FakeServer>());
                lostReports.push_back(std::move(onLost));
                // The code under test owns and may destroy this thin wrapper, while the FakeServer
                // behind it lives on in servers with its frames and stop count.
                struct Shared final : FrameSharingServer {
                    std::shared_ptr<FakeServer> s;
                    bool hasClients() override { return s->hasClients(); }
                    void publish(PipeWireVideoSource::Frame f) override {
                        s->publish(std::move(f));
                    }
                    void stop() override { s->stop(); }
                };
                auto server = std::make_unique<Shared>();
                server->s = servers.back();
                return server;
            },
            queue,
            [this](PixelSize size) {
                ++patternRenders;
                // A stand-in pattern: every pixel (10, 20, 30).
                std::vector<std::uint8_t> rgba(std::size_t(size.width) * size.height * 4);
                for (std::size_t i = 0; i < rgba.size(); i += 4) {
                    rgba[i] = 10, rgba[i + 1] = 20, rgba[i + 2] = 30, rgba[i + 3] = 255;
                }
                return rgba;
            });
    }
};

TEST_F(PipeWireFrameSharingTest, SwitchingOnStoresStartsAndResets) {
    auto syphon = make();
    EXPECT_FALSE(syphon->isEnabled());
    std::vector<bool> changes;
    auto sub = syphon->isEnabledChanges().connect([&](bool on) { changes.push_back(on); });
    syphon->setEnabled(true);
    // A repeated switch-on must neither report a second change nor start a second server, as the
    // two checks on changes and servers show.
    syphon->setEnabled(true);
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_EQ(defaults->boolean(PipeWireFrameSharing::enabledKey), true);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(syphon->diagnostics().summary(),
              "on · \"Lumetra Program\" · receiving: no · no frames published yet");

    // The sharing object was given the store by reference, so it goes first. The flush puts the
    // setting on disk, where the new store reads it.
    syphon.reset();
    defaults->flush();
    defaults = std::make_unique<UserDefaults>(dir / "defaults.json");
    auto again = make();
    EXPECT_TRUE(again->isEnabled());
    EXPECT_EQ(servers.size(), 2u);  // started at once on relaunch
}

TEST_F(PipeWireFrameSharingTest, PublishesOncePerTickAndOnlyWithAConsumer) {
    auto syphon = make();
    syphon->setEnabled(true);
    FakeServer& server = *servers.back();
    const auto frame = frameOf(4, 2, {0, 0, 4, 2}, 200, 100, 50);
    EXPECT_FALSE(syphon->wantsFrame(1));
    syphon->feed(1, frame);
    EXPECT_TRUE(server.frames.empty());
    // The tick is claimed although nobody received it. That is why tick 1 is still refused once a
    // consumer has arrived, while tick 2 is wanted.
    EXPECT_EQ(syphon->claimedTick(), 1);
    EXPECT_FALSE(syphon->isReceiving());

    server.clients = true;
    EXPECT_FALSE(syphon->wantsFrame(1));
    EXPECT_TRUE(syphon->wantsFrame(2));
    EXPECT_TRUE(syphon->isReceiving());
    syphon->feed(2, frame);
    // The same tick again, which must not reach the server.
    syphon->feed(2, frame);
    ASSERT_EQ(server.frames.size(), 1u);
    EXPECT_EQ(syphon->inFlight(), 1);
    const auto bytes = server.copy(0);
    EXPECT_EQ(syphon->inFlight(), 0);
    // BGRx of (200, 100, 50).
    EXPECT_EQ(bytes[0], 50);
    EXPECT_EQ(bytes[1], 100);
    EXPECT_EQ(bytes[2], 200);
    EXPECT_EQ(bytes[3], 255);

    queue.advance(2.5);
    EXPECT_EQ(syphon->diagnostics().summary(),
              "on · \"Lumetra Program\" · receiving: yes · 4x2 · 1 frames · last 2.5 s ago");
    server.clients = false;
    syphon->feed(3, frame);
    EXPECT_FALSE(syphon->isReceiving());
}

TEST_F(PipeWireFrameSharingTest, BlackoutBeatsTheTestPatternWhichBeatsTheProgram) {
    auto syphon = make();
    syphon->setEnabled(true);
    FakeServer& server = *servers.back();
    server.clients = true;
    PipeWireFrameSharing::OutputState state;
    // Captures state by reference, so assigning to it changes what the next feed sees.
    syphon->outputState = [&] { return state; };
    const auto frame = frameOf(4, 2, {0, 0, 4, 2}, 200, 100, 50);
    struct Case {
        bool testPattern;
        bool blackout;
        // The blue byte tells the sources apart: 50 is the program, 30 the pattern and 0 black. It
        // comes first in BGRx, hence bytes[0] below.
        std::uint8_t blue;
    };
    std::int64_t tick = 0;
    for (const Case& c : {Case{false, false, 50}, Case{true, false, 30}, Case{true, true, 0},
                          Case{false, true, 0}}) {
        state = {c.testPattern, c.blackout};
        syphon->feed(++tick, frame);
        const auto bytes = server.copy(server.frames.size() - 1);
        EXPECT_EQ(bytes[0], c.blue) << c.testPattern << c.blackout;
        EXPECT_EQ(bytes[3], 255);
    }
    // The pattern is shown a second time at 4 x 2, yet the count stays at 1, so the first
    // rendering was reused.
    state = {true, false};
    syphon->feed(++tick, frame);
    EXPECT_EQ(patternRenders, 1);  // once per frame size
}

TEST_F(PipeWireFrameSharingTest, PixelSizeRoundsAndFallsBackToTheLastSize) {
    struct Case {
        Rect extent;
        std::optional<PixelSize> size;
    };
    // Sizes round to the nearest pixel before the limit applies: 16384.4 becomes 16384 and passes,
    // 16385 does not. Zero and infinite extents give no size.
    for (const Case& c :
         {Case{{0, 0, 1919.6, 1080.4}, PixelSize{1920, 1080}},
          Case{{0, 0, 16385, 10}, std::nullopt}, Case{{0, 0, 0, 10}, std::nullopt},
          Case{Rect::infinite(), std::nullopt}, Case{{0, 0, 16384.4, 1}, PixelSize{16384, 1}}}) {
        // The buffer is 1 x 1 throughout, so the expected sizes can only come from the extent.
        ProgramFrame frame = frameOf(1, 1, c.extent, 0, 0, 0);
        EXPECT_EQ(PipeWireFrameSharing::pixelSize(frame), c.size) << c.extent.width;
    }
    EXPECT_FALSE(PipeWireFrameSharing::pixelSize(std::nullopt));

    auto syphon = make();
    syphon->setEnabled(true);
    FakeServer& server = *servers.back();
    server.clients = true;
    // No frame and no earlier size: a frame still goes out, at the default width of 1920.
    syphon->feed(1, std::nullopt);
    EXPECT_EQ(server.frames.back().width, 1920);
    syphon->feed(2, frameOf(8, 6, {0, 0, 8, 6}, 9, 9, 9));
    // Too wide: black at the previous size.
    syphon->feed(3, frameOf(2, 2, {0, 0, 16385, 2}, 9, 9, 9));
    EXPECT_EQ(server.frames.back().width, 8);
    EXPECT_EQ(server.frames.back().height, 6);
    // The third frame's red byte is 0 although its source pixels hold 9, so the picture was
    // blacked out and not cropped.
    EXPECT_EQ(server.copy(2)[2], 0);
}

TEST_F(PipeWireFrameSharingTest, SwitchingOffWithAFrameInFlightStopsOnlyAfterTheCopyAndGrace) {
    auto syphon = make();
    syphon->setEnabled(true);
    // Stays valid after the second start, because the fixture's list keeps the old server alive.
    FakeServer& old = *servers.back();
    old.clients = true;
    syphon->feed(1, frameOf(2, 2, {0, 0, 2, 2}, 1, 2, 3));
    syphon->setEnabled(false);
    EXPECT_FALSE(syphon->isReceiving());
    EXPECT_EQ(syphon->diagnostics().summary(), "off");
    // Half a second is longer than the grace, but the uncopied frame still holds the stop back.
    queue.advance(0.5);
    EXPECT_EQ(old.stops, 0);
    // Switching on again meanwhile starts a fresh server with its own gate.
    syphon->setEnabled(true);
    // The old server's frame is still out, so a shared counter would show 1 here.
    EXPECT_EQ(syphon->inFlight(), 0);
    old.copy(0);
    // The grace counts from the copy, not from the switch-off: 0.14 s after it is too early, 0.20
    // s is enough.
    queue.advance(0.14);
    EXPECT_EQ(old.stops, 0);
    queue.advance(0.06);
    EXPECT_EQ(old.stops, 1);
    queue.advance(5);
    EXPECT_EQ(old.stops, 1);
}

TEST_F(PipeWireFrameSharingTest, AStuckLoopIsStoppedAfterTwoSeconds) {
    testing::LogCapture log;
    auto syphon = make();
    syphon->setEnabled(true);
    servers.back()->clients = true;
    // Even without a program frame something is published. It is never copied, so only the time
    // limit can end the wait.
    syphon->feed(1, std::nullopt);
    syphon->setEnabled(false);
    queue.advance(1.9);
    EXPECT_EQ(servers.back()->stops, 0);
    // Now 2.1 s after the switch-off: the server is stopped with the frame still out, and that is
    // logged once.
    queue.advance(0.2);
    EXPECT_EQ(servers.back()->stops, 1);
    EXPECT_EQ(log.count(LogCategory::render, "still in flight"), 1u);
}

TEST_F(PipeWireFrameSharingTest, FailedStartAndLostDaemon) {
    testing::LogCapture log;
    refuse = true;
    auto syphon = make();
    syphon->setEnabled(true);
    EXPECT_FALSE(syphon->hasServer());
    EXPECT_FALSE(syphon->wantsFrame(1));
    EXPECT_EQ(syphon->diagnostics().summary(), "on · server failed to start");
    EXPECT_EQ(log.count(LogCategory::render, "the server could not start"), 1u);
    // Off and on tries again.
    refuse = false;
    syphon->setEnabled(false);
    syphon->setEnabled(true);
    ASSERT_TRUE(syphon->hasServer());
    // Acts as the server reporting that its daemon is gone. The queue has to run before the effect
    // is checked.
    lostReports.back()();
    queue.runUntilIdle();
    EXPECT_FALSE(syphon->hasServer());
    EXPECT_EQ(log.count(LogCategory::render, "went away"), 1u);
    // A lost server is still stopped, exactly once, after some time has passed on the queue.
    queue.advance(1);
    EXPECT_EQ(servers.back()->stops, 1);
}

TEST(PipeWireVideoSourceFill, CropsTheSourceAndBlacksTheRest) {
    const std::uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // A 2 x 2 source in a 3 x 1 frame: one row of it, black beyond.
    PipeWireVideoSource::Frame frame{3, 1, rgba, 8, 2, 2};
    std::uint8_t out[12];
    PipeWireVideoSource::fill(frame, out, 12);
    // The pixels (1, 2, 3) and (5, 6, 7) come out with red and blue swapped and the fourth byte
    // set to 255 whatever the source alpha. The third column lies outside the source and is black;
    // the source's second row is not used.
    const std::uint8_t expected[] = {3, 2, 1, 255, 7, 6, 5, 255, 0, 0, 0, 255};
    EXPECT_EQ(std::memcmp(out, expected, 12), 0);
}

}  // namespace
}  // namespace lumetra
