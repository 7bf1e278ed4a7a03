/*
 * Checks when a program view draws and how its draws feed the outputs. Each coordinator takes its
 * receiver, pipeline and recording state through Inputs, sends pacing and redraw requests to a
 * FakeHost, and looks at its pacing again as the hand-moved queue advances. Views share one
 * FrameComposer, which keeps the composition of the current tick, so several views and a driver
 * can use it without composing again. A host is declared before its view because the view is given
 * a reference to it.
 */
#include "Program/ProgramViewCoordinator.h"

#include "Diagnostics/FrameTimeAggregator.h"
#include "Program/FrameComposer.h"
#include "Program/ProgramRecordingDriver.h"
#include "Render/DisplayTick.h"
#include "Styles/PipelineTestLooks.h"
#include "TestSupport/FakeCameraReceiver.h"
#include "TestSupport/FakeOutputs.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Decision = RenderPacingPolicy::Decision;

class FakeHost final : public ProgramViewCoordinator::Host {
public:
    void applyPacing(Decision decision) override { pacing = decision; }
    void setNeedsDisplay() override { ++needsDisplay; }
    // Empty until the coordinator first reports a pacing, so a test can tell "nothing reported"
    // from a decision.
    std::optional<Decision> pacing;
    // Making a view may already raise this, so tests note the value first and compare against it.
    int needsDisplay = 0;
};

class CoordinatorTest : public testing::PipelineFixture {
protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        looks.style(makeStyle("passthrough"));
        looks.visualizer(makeVisualizer("viz"));
        pipeline = build(looks.catalogue);
        receiver->latest = Image::constantColor({1, 0, 0, 1}).cropped({0, 0, 4, 4});
    }

    // The view is ready to draw on return: make hands it the inputs and settles its first pacing,
    // so flags such as recording and device must be set before this call.
    std::unique_ptr<ProgramViewCoordinator> makeView(FakeHost& host, bool feedsRecording) {
        auto view = std::make_unique<ProgramViewCoordinator>(
            host, ProgramViewCoordinator::Services{
                      .composer = &composer,
                      .syphon = sharing,
                      .stream = stream,
                      .mainQueue = queue.get(),
                      .frameTimes = &frameTimes,
                      .mediaTime = [this] { return queue->now(); },
                      .hasDevice = [this] { return device; },
                  });
        view->make(inputs(feedsRecording));
        return view;
    }

    // The recording flag is copied when this runs. A later change reaches an existing view only
    // through update with fresh inputs.
    ProgramViewCoordinator::Inputs inputs(bool feedsRecording) {
        ProgramViewCoordinator::Inputs in{
            .receiver = receiver, .styles = pipeline.get(), .outputRecordingActive = recording};
        if (feedsRecording) {
            in.outputFrameTap = [this](const std::optional<ProgramFrame>&) {
                // Notes the clock's tick and not the frame's, so a call without a frame is
                // recorded too.
                recorded.push_back(displayTick(queue->now()));
            };
        }
        return in;
    }

    testing::TestCatalogue looks;
    std::unique_ptr<StylePipeline> pipeline;
    std::shared_ptr<testing::FakeCameraReceiver> receiver =
        std::make_shared<testing::FakeCameraReceiver>();
    FrameComposer composer{[] { return nullptr; }};
    std::shared_ptr<testing::FakeFrameSharing> sharing =
        std::make_shared<testing::FakeFrameSharing>();
    std::shared_ptr<testing::FakeStream> stream = std::make_shared<testing::FakeStream>();
    FrameTimeAggregator frameTimes{240};
    // Asked for through a callback, so the views see the field's current value.
    bool device = true;
    bool recording = false;
    std::vector<std::int64_t> recorded;
};

TEST_F(CoordinatorTest, TwoViewsAndTheDriverInOneTickComposeOnceAndFeedEachOutputOnce) {
    recording = true;
    sharing->enabled = true;
    stream->on = true;
    // A moving look is one of the reasons to draw continuously, which the pacing check below
    // relies on.
    pipeline->setVisualizerEnabled("viz", true);
    FakeHost previewHost, stageHost;
    auto preview = makeView(previewHost, true);
    auto stage = makeView(stageHost, true);
    EXPECT_EQ(preview->currentPacing(), Decision::continuous60);
    ProgramRecordingDriver driver({
        .isRecordingOutput = [] { return true; },
        .currentTick = [this] { return displayTick(queue->now()); },
        .composeShared =
            [this](std::int64_t tick) {
                // Goes through the views' composer, so a tick they already composed is taken from
                // there.
                return composer.programFrame(tick, receiver, pipeline.get(), nullptr);
            },
        .tap = [this](std::int64_t tick,
                      const std::optional<ProgramFrame>&) { recorded.push_back(tick); },
        .syphon = ProgramRecordingDriver::syphonTap(sharing),
        .stream = ProgramRecordingDriver::streamTap(stream),
        .schedule = [](double, std::function<void()>) { return std::function<void()>([] {}); },
        .composer = &composer,
    });

    for (int tick = 0; tick < 4; ++tick) {
        preview->draw();
        stage->draw();
        driver.tick();
        queue->advance(1.0 / 60);
    }
    // Two views and a driver, each composing for itself, would make 12 over these four ticks.
    EXPECT_EQ(composer.compositionCount(), 4u) << "one composition per tick";
    EXPECT_EQ(recorded.size(), 4u) << "the recording gets each tick once";
    EXPECT_EQ(sharing->published.size(), 4u);
    // Two views times four ticks; the driver, coming last in each tick, adds no offer of its own.
    EXPECT_EQ(stream->offered, 8) << "the stream is offered every draw";
    EXPECT_LE(stream->taken.size(), 2u) << "and takes at most every second tick";
    EXPECT_GT(frameTimes.effectiveFPS(queue->now()), 0);
}

TEST_F(CoordinatorTest, AnEmptyStillProgramPausesUntilANewFrameArrives) {
    receiver->signal = false;
    FakeHost host;
    auto view = makeView(host, false);
    // No signal and nothing moving leaves nothing to draw.
    EXPECT_EQ(host.pacing, Decision::paused);
    const int marked = host.needsDisplay;
    receiver->deliverProgramFrame();
    // Even a paused view has to ask for a draw here, or the first picture after a pause would not
    // appear.
    EXPECT_EQ(host.needsDisplay, marked + 1);

    // With a picture and nothing moving, it draws on new frames only.
    receiver->signal = true;
    // No call tells the view that the signal is back; it finds out when it looks at its pacing
    // again while the queue runs.
    queue->advance(1.0);
    EXPECT_EQ(host.pacing, Decision::onNewFrame);

    // In the continuous pacings a new frame marks nothing.
    pipeline->setVisualizerEnabled("viz", true);
    queue->advance(1.0);
    EXPECT_EQ(host.pacing, Decision::continuous60);
    const int before = host.needsDisplay;
    receiver->deliverProgramFrame();
    EXPECT_EQ(host.needsDisplay, before);

    view->dismantle();
    // A tap left on the receiver would go on calling a view that has been taken down.
    EXPECT_TRUE(receiver->taps.empty());
}

TEST_F(CoordinatorTest, AnEmptyProgramWhileRecordingKeepsDrawingAndFeedsNothingEachTick) {
    receiver->signal = false;
    // Neither signal nor picture is left, so the recording alone keeps the view from pausing.
    receiver->latest.reset();
    recording = true;
    FakeHost host;
    std::vector<bool> frames;
    auto view = makeView(host, false);
    auto in = inputs(false);
    in.outputFrameTap = [&](const std::optional<ProgramFrame>& frame) {
        frames.push_back(frame.has_value());
    };
    // The view was made without a tap; update swaps in inputs that have one, before the first
    // draw.
    view->update(in);
    EXPECT_EQ(view->currentPacing(), Decision::continuous60);
    for (int i = 0; i < 3; ++i) {
        view->draw();
        queue->advance(1.0 / 60);
    }
    // One call for each draw, each with no frame: the recording keeps its ticks although there is
    // nothing to show.
    EXPECT_EQ(frames, (std::vector<bool>{false, false, false}));
}

TEST_F(CoordinatorTest, ATransitionDrawsContinuouslyWithAStillLook) {
    receiver->transition = true;
    FakeHost host;
    auto view = makeView(host, false);
    EXPECT_EQ(view->currentPacing(), Decision::continuous60);
    // The host is told only of changes, and continuous60 is where a view starts, so the value is
    // read from currentPacing instead.
    EXPECT_FALSE(host.pacing) << "the view starts drawing at 60 frames a second";
}

TEST_F(CoordinatorTest, BlackoutWhileDrawingOnDemandClearsTheTickAndDrawsAtOnce) {
    FakeHost host;
    auto view = makeView(host, true);
    // There is a picture but nothing moves, so without a new frame nothing would cause a redraw;
    // the blackout below has to ask for one itself.
    ASSERT_EQ(host.pacing, Decision::onNewFrame);
    view->draw();
    ASSERT_TRUE(composer.cachedKey());
    const int marked = host.needsDisplay;
    pipeline->setBlackout(true);
    queue->advance(1.0);
    // With the old key kept, a redraw in that tick would reuse the picture from before the
    // blackout.
    EXPECT_FALSE(composer.cachedKey());
    EXPECT_FALSE(composer.textureKey());
    EXPECT_EQ(host.needsDisplay, marked + 1);
    view->draw();
    EXPECT_EQ(composer.compositionCount(), 2u) << "composed again within the same tick";
}

TEST_F(CoordinatorTest, WithoutADeviceNothingIsDrawnFedOrMeasured) {
    device = false;
    recording = true;
    sharing->enabled = true;
    // Recording, frame sharing and stream are all on, so the zeros below can come only from the
    // absent device.
    stream->on = true;
    FakeHost host;
    auto view = makeView(host, true);
    EXPECT_FALSE(view->draw());
    EXPECT_EQ(composer.compositionCount(), 0u);
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(stream->offered, 0);
    EXPECT_TRUE(sharing->published.empty());
}

}  // namespace
}  // namespace lumetra
