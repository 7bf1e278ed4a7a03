#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Render/OutputFitMode.h"
#include "Render/ProgramFrame.h"
#include "Render/RenderPacingPolicy.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class CameraReceiver;
class CompositionProvider;
class FrameComposer;
class FrameSharingOutput;
class FrameTimeAggregator;
class MainQueue;
class StreamFrameOutput;
class StylePipeline;

// The logic behind one program view (the preview's or the stage output's): pacing, the per-tick
// road (the tick's program through the shared composer, the outputs that ride on the draw) and
// what the view then shows. The view itself only schedules draws and paints the frame it is
// given. Main thread.
class ProgramViewCoordinator {
public:
    // The hosted view.
    class Host {
    public:
        virtual ~Host() = default;
        // continuous60 / continuous30: draw on a timer at that rate; onNewFrame / paused: draw
        // only when marked.
        virtual void applyPacing(RenderPacingPolicy::Decision decision) = 0;
        // Draw once, soon.
        virtual void setNeedsDisplay() = 0;
    };

    // What the view is made and updated with.
    struct Inputs {
        std::shared_ptr<CameraReceiver> receiver;
        StylePipeline* styles = nullptr;
        CompositionProvider* compositions = nullptr;
        OutputFitMode fitMode = OutputFitMode::fit;
        // Where this view hands each tick's frame for the output recording; none when it does
        // not feed the recording.
        std::function<void(const std::optional<ProgramFrame>&)> outputFrameTap;
        bool outputRecordingActive = false;
        bool testPatternActive = false;
    };

    // Everything shared; each left empty is the process's own.
    struct Services {
        FrameComposer* composer = nullptr;
        std::shared_ptr<FrameSharingOutput> syphon;
        std::shared_ptr<StreamFrameOutput> stream;
        MainQueue* mainQueue = nullptr;
        FrameTimeAggregator* frameTimes = nullptr;
        // Media time, monotonic seconds: the display tick and the draw time come from it.
        MonotonicClock mediaTime;
        // Whether there is a GPU device: without one the view draws nothing.
        std::function<bool()> hasDevice;
    };

    explicit ProgramViewCoordinator(Host& host);
    ProgramViewCoordinator(Host& host, Services services);
    ~ProgramViewCoordinator();
    ProgramViewCoordinator(const ProgramViewCoordinator&) = delete;
    ProgramViewCoordinator& operator=(const ProgramViewCoordinator&) = delete;

    // The view was made: takes the inputs, installs the slot image provider when the pipeline has
    // none, registers the program-frame tap and starts the once-a-second pacing timer.
    void make(Inputs inputs);
    // New inputs, then pacing again.
    void update(Inputs inputs);
    // The view goes: stops the pacing timer and removes the program-frame tap.
    void dismantle();

    // Re-evaluates pacing; a change of content clears the per-tick keys where the view draws
    // only on demand.
    void evaluatePacing();

    // The per-tick road: the tick's program (none: black), after feeding the output recording
    // (once per tick), frame sharing (once per tick) and the stream (which takes what it will).
    // Nothing at all without a GPU device.
    std::optional<ProgramFrame> draw();

    RenderPacingPolicy::Decision currentPacing() const { return currentPacing_; }
    OutputFitMode fitMode() const { return inputs_.fitMode; }
    // Whether draw does anything (a GPU device exists).
    bool canDraw() const;

private:
    void registerProgramFrameTap();
    void startPacingTimer();
    void apply(RenderPacingPolicy::Decision decision);
    void invalidateForContentChange();
    bool drawsOnDemand() const;

    Host& host_;
    Services services_;
    FrameComposer& composer_;
    Inputs inputs_;
    RenderPacingPolicy::Decision currentPacing_ = RenderPacingPolicy::Decision::continuous60;
    TimerHandle pacingTimer_;
    std::optional<RenderPacingPolicy::Inputs> lastPacingInputs_;
    // The receiver the program-frame tap was registered with.
    std::weak_ptr<CameraReceiver> tappedReceiver_;
    // Captured weakly by the tap and the timer.
    std::shared_ptr<ProgramViewCoordinator*> self_;
};

}  // namespace lumetra
