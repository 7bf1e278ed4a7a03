/*
 * Runs the recording driver on a clock moved by hand and checks which ticks reach the recording,
 * the frame sharing and the stream. The outputs' change signals arm a repeating timer; each firing
 * takes the current tick, composes if an output wants it and hands the frame on. Simulated views
 * share the driver's FrameComposer, whose claimTap settles who feeds a tick to the recording. Most
 * tests build the driver from callbacks that count and record, while the last one uses live with a
 * real pipeline and GPU read-back.
 */
#include "Program/ProgramRecordingDriver.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "Program/FrameComposer.h"
#include "Render/DisplayTick.h"
#include "Styles/PipelineTestLooks.h"
#include "TestSupport/FakeCameraReceiver.h"
#include "TestSupport/FakeOutputs.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"

#include <gtest/gtest.h>

#include <set>

namespace lumetra {
namespace {

using testing::FakeFrameSharing;
using testing::FakeRecorder;
using testing::FakeStream;

class ProgramRecordingDriverTest : public ::testing::Test {
protected:
    void SetUp() override { queue->adoptCurrentThread(); }

    // The callbacks capture the fixture, so the driver must not outlive it; each test keeps it in
    // a local variable.
    std::unique_ptr<ProgramRecordingDriver> makeDriver() {
        ProgramRecordingDriver::Parts parts{
            .isRecordingOutput = [this] { return recorder->isRecordingOutput(); },
            .currentTick = [this] { return displayTick(queue->now()); },
            .composeShared = [this](std::int64_t tick) -> std::optional<ProgramFrame> {
                // Counted before the picture is looked at, so composed is the number of attempts,
                // including those that yield nothing.
                ++composed;
                if (!picture) {
                    return std::nullopt;
                }
                return ProgramFrame{nullptr, tick, {0, 0, 4, 4}};
            },
            .tap =
                [this](std::int64_t tick, const std::optional<ProgramFrame>& frame) {
                    tapped.push_back(tick);
                    // -1 marks a call without a frame. Real ticks are positive here because the
                    // clock starts at about 1000 s.
                    recorder->appended.push_back(frame ? frame->tick : -1);
                },
            .syphon = ProgramRecordingDriver::syphonTap(sharing),
            .stream = ProgramRecordingDriver::streamTap(stream),
            .schedule = [this](double interval,
                               std::function<void()> run) -> std::function<void()> {
                ++timersStarted;
                // The returned function holds the handle, and copies of that function share it, so
                // whichever copy is called stops the same timer.
                auto timer = std::make_shared<TimerHandle>(queue->scheduleRepeating(interval, run));
                return [timer] { timer->cancel(); };
            },
            .composer = &composer,
        };
        auto driver = std::make_unique<ProgramRecordingDriver>(std::move(parts));
        // These signals let setRecording, setEnabled and setOn arm the driver at once, with no
        // timer running beforehand.
        driver->bind(&recorder->changed, &sharing->changed, &stream->changed);
        return driver;
    }

    // Half a tick in, so that 30 Hz firings land on every second tick exactly.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(1000.0 + 1.0 / 120);
    FrameComposer composer{[] { return nullptr; }};
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    std::shared_ptr<FakeFrameSharing> sharing = std::make_shared<FakeFrameSharing>();
    std::shared_ptr<FakeStream> stream = std::make_shared<FakeStream>();
    bool picture = true;
    int composed = 0;
    int timersStarted = 0;
    std::vector<std::int64_t> tapped;
};

TEST_F(ProgramRecordingDriverTest, RecordingWithoutAViewGetsThirtyFramesASecondOncePerTick) {
    auto driver = makeDriver();
    EXPECT_FALSE(driver->isArmed()) << "nothing on: no timer";
    recorder->setRecording(true);
    EXPECT_TRUE(driver->isArmed());
    queue->advance(1.0);
    EXPECT_EQ(tapped.size(), 30u);
    // A set drops repeats, so equal sizes mean that no tick came twice.
    EXPECT_EQ(std::set<std::int64_t>(tapped.begin(), tapped.end()).size(), tapped.size());
    EXPECT_EQ(composed, 30);

    // No picture: the recording still gets its tick, as black.
    picture = false;
    recorder->appended.clear();
    queue->advance(1.0 / 30);
    EXPECT_EQ(recorder->appended, (std::vector<std::int64_t>{-1}));
}

TEST_F(ProgramRecordingDriverTest, WithAViewDrawingTheRecordingStillGetsEachTickOnce) {
    auto driver = makeDriver();
    recorder->setRecording(true);
    // A view drawing at 60 frames a second.
    TimerHandle view = queue->scheduleRepeating(1.0 / 60, [&] {
        const auto t = displayTick(queue->now());
        // Only the first to claim a tick gets true, so the view and the timer can meet on one tick
        // without both feeding it.
        if (composer.claimTap(t)) {
            tapped.push_back(t);
        }
    });
    queue->advance(1.0);
    EXPECT_EQ(std::set<std::int64_t>(tapped.begin(), tapped.end()).size(), tapped.size())
        << "each tick reached the recording once";
    // The view fires 60 times and the timer 30 times in this second; without the claim the
    // recording would get 90.
    EXPECT_EQ(tapped.size(), 60u);
}

TEST_F(ProgramRecordingDriverTest, ASlowViewFeedsEveryOutputAloneUntilItStopsDrawing) {
    auto driver = makeDriver();
    // A view composing 8 frames a second, slower than the timer.
    std::vector<std::int64_t> drawn;
    const auto draw = [&] {
        const auto t = displayTick(queue->now());
        // Tells the composer that a view composed this tick, even though it yields no picture. The
        // driver stands back because of this, not because of the claim alone.
        composer.programImage(t, [] { return std::optional<Image>(); });
        drawn.push_back(t);
        if (composer.claimTap(t)) {
            tapped.push_back(t);
        }
    };
    // Drawn once before anything is switched on, so the driver already finds a view at work when
    // it is armed.
    draw();
    TimerHandle view = queue->scheduleRepeating(1.0 / 8, draw);
    recorder->setRecording(true);
    stream->setOn(true);
    // The view draws about every 7.5 ticks and the timer fires every second one, so the timer
    // meets many ticks the view never drew and has to pass them by.
    queue->advance(2.0);
    EXPECT_EQ(composed, 0) << "no tick composed beside the view's";
    EXPECT_EQ(tapped, drawn);
    // The simulated view offers the stream nothing, so an empty list shows that the driver did not
    // step in for it either.
    EXPECT_TRUE(stream->taken.empty());

    // Once the view has stopped for a second of ticks, the timer feeds the outputs again.
    view.cancel();
    // Even with the 1/8 s between draws added, the last draw is less than a second old, so the
    // driver still waits.
    queue->advance(0.8);
    EXPECT_EQ(composed, 0);
    queue->advance(1.2);
    // Of the two seconds since the view stopped, about one is left after the wait, good for some
    // 30 firings; 25 leaves room for where the wait ends.
    EXPECT_GE(composed, 25);
    EXPECT_EQ(std::set<std::int64_t>(tapped.begin(), tapped.end()).size(), tapped.size());
}

TEST_F(ProgramRecordingDriverTest, TheStreamAloneIsComposedForOnlyTheTicksItTakes) {
    auto driver = makeDriver();
    stream->setOn(true);
    ASSERT_TRUE(driver->isArmed());
    queue->advance(1.0);
    EXPECT_EQ(stream->taken.size(), 30u);
    EXPECT_EQ(composed, 30);
    EXPECT_TRUE(tapped.empty());

    // With three frames waiting for the encoder, nothing is composed.
    stream->pending = 3;
    // Reset so that the next half second, about 15 firings, is judged by itself.
    composed = 0;
    queue->advance(0.5);
    EXPECT_EQ(composed, 0);
}

TEST_F(ProgramRecordingDriverTest, FrameSharingWithoutClientsKeepsTheTimerAndComposesNothing) {
    auto driver = makeDriver();
    sharing->clients = false;
    sharing->setEnabled(true);
    // Being enabled is enough to arm. The timer has to keep running, since its firings are what
    // ask for clients and notice a new one.
    ASSERT_TRUE(driver->isArmed());
    queue->advance(1.0);
    EXPECT_EQ(composed, 0);
    EXPECT_GT(sharing->clientChecks, 0);
    EXPECT_TRUE(sharing->published.empty());

    sharing->clients = true;
    queue->advance(1.0 / 30);
    EXPECT_EQ(sharing->published.size(), 1u);
    EXPECT_TRUE(sharing->receiving);
}

TEST_F(ProgramRecordingDriverTest, DisarmsOnTheFirstTickWithEverythingOffAndReArmsAtOnce) {
    auto driver = makeDriver();
    recorder->setRecording(true);
    queue->advance(0.1);
    // Switched off without a notification: the next firing notices and stops the timer.
    recorder->recording = false;
    // The field was written directly, so no signal was sent and only the firing's own check can
    // disarm the driver.
    queue->advance(1.0 / 30);
    EXPECT_FALSE(driver->isArmed());
    const int before = composed;
    queue->advance(1.0);
    EXPECT_EQ(composed, before);

    sharing->setEnabled(true);
    EXPECT_TRUE(driver->isArmed());
    // One start for the recording and one for the frame sharing: the driver arms again with a new
    // timer.
    EXPECT_EQ(timersStarted, 2);
}

TEST_F(ProgramRecordingDriverTest, OutputsThatAreGoneCountAsOff) {
    auto driver = makeDriver();
    sharing->setEnabled(true);
    stream->setOn(true);
    // The fixture drops its pointers while both outputs are on. The taps must hold them weakly, or
    // they would still count as on and keep the timer alive.
    sharing.reset();
    stream.reset();
    queue->advance(1.0 / 30);
    EXPECT_FALSE(driver->isArmed());
    EXPECT_EQ(composed, 0);
}

class LiveDriverTest : public testing::PipelineFixture {};

TEST_F(LiveDriverTest, TheRecordingGetsBlackWithoutAPictureAndTheFrameWithTheUnscaledSize) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    shared.main->adoptCurrentThread();
    testing::TestCatalogue looks;
    auto pipeline = build(looks.catalogue);
    auto recorder = std::make_shared<FakeRecorder>();
    auto receiver = std::make_shared<testing::FakeCameraReceiver>();
    // live is given a clock but no queue, and its timer still fires when shared.main advances, so
    // shared has to be in place before this call.
    auto driver = ProgramRecordingDriver::live(recorder, receiver, pipeline.get(), nullptr, nullptr,
                                               nullptr, [&] { return shared.main->now(); });
    EXPECT_FALSE(driver->isArmed());
    recorder->setRecording(true);
    ASSERT_TRUE(driver->isArmed());
    shared.main->advance(1.0 / 30);
    EXPECT_EQ(recorder->appended, (std::vector<std::int64_t>{-1}));
    EXPECT_EQ(recorder->freeSpaceChecks, 1);

    receiver->latest = Image::constantColor({1, 0, 0, 1}).cropped({0, 0, 8, 6});
    // The read-back's rows are copied on a queue of their own; a tick takes the copies finished
    // before it.
    for (int i = 0; i < 4; ++i) {
        shared.deliver();
        shared.main->advance(1.0 / 30);
        // Waiting here makes the next round's tick find the copy finished, whatever the timing of
        // the copying thread.
        FrameComposer::shared().waitForCopies();
    }
    ASSERT_GT(recorder->appended.back(), 0) << "a read-back frame reached the recording";
    ASSERT_TRUE(recorder->sourceExtent);
    EXPECT_EQ(recorder->sourceExtent->width, 8);

    // A recorder that is gone counts as off.
    recorder.reset();
    // The driver must not own the recorder: if it did, the recorder would still report that it
    // records and the timer would stay.
    shared.main->advance(1.0 / 30);
    EXPECT_FALSE(driver->isArmed());
}

}  // namespace
}  // namespace lumetra
