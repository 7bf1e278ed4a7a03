#pragma once

#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"
#include "Render/ProgramFrame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class CameraReceiver;
class CompositionProvider;
class FrameComposer;
class FrameSharingOutput;
class OutputRecorder;
class StreamFrameOutput;
class StylePipeline;

// Keeps the output recording, frame sharing and the stream fed when no program view draws: while
// any of them is on, a 30 Hz timer asks each whether it wants the current display tick and, if
// one does, takes the tick's program through the same per-tick cache as the views and feeds each
// at most once per tick. While a view draws (the composer's newest program is a view's, at most
// viewDrawTicks old) the views feed them and the timer composes nothing. Idle (no timer) while
// all are off. Main thread.
class ProgramRecordingDriver {
public:
    using FrameFeed = std::function<void(std::int64_t tick, const std::optional<ProgramFrame>&)>;

    // An output as the driver sees it.
    struct OutputTap {
        std::function<bool()> isEnabled;
        std::function<bool(std::int64_t tick)> wantsFrame;
        FrameFeed feed;
    };
    using FrameSharingTap = OutputTap;
    using StreamTap = OutputTap;
    // Functions over the output held weakly: off, wanting nothing and feeding nothing once gone.
    static FrameSharingTap syphonTap(std::weak_ptr<FrameSharingOutput> output);
    static StreamTap streamTap(std::weak_ptr<StreamFrameOutput> output);

    // The output recording's tap, as the driver and the program views feed it, over the recorder
    // held weakly: a tick without a picture records black; a picture is appended with the
    // program's unscaled size at the media time; then the free-space check when due. Nothing
    // once the recorder is gone.
    using RecorderTap = std::function<void(const std::optional<ProgramFrame>&)>;
    static RecorderTap recorderTap(std::weak_ptr<OutputRecorder> recorder, StylePipeline* styles,
                                   MonotonicClock mediaTime);

    // Runs the function every interval seconds on the main thread; returns its cancel.
    using Scheduler =
        std::function<std::function<void()>(double interval, std::function<void()> run)>;
    // A repeating timer of the main queue (which keeps firing while menus are open).
    static Scheduler runLoopScheduler();

    struct Parts {
        std::function<bool()> isRecordingOutput;
        // The display tick now; floor(media time × 60) by default.
        std::function<std::int64_t()> currentTick;
        // The tick's program through the per-tick cache and composite.
        std::function<std::optional<ProgramFrame>(std::int64_t tick)> composeShared;
        // Feeds the output recording.
        FrameFeed tap;
        std::optional<FrameSharingTap> syphon;
        std::optional<StreamTap> stream;
        Scheduler schedule;
        // The shared composer unless another is given.
        FrameComposer* composer = nullptr;
    };

    explicit ProgramRecordingDriver(Parts parts);
    ~ProgramRecordingDriver();
    ProgramRecordingDriver(const ProgramRecordingDriver&) = delete;
    ProgramRecordingDriver& operator=(const ProgramRecordingDriver&) = delete;

    // The application's driver: the recorder, frame sharing and the stream held weakly, the
    // program composed from the receiver, the pipeline and the compositions (which live for the
    // process) through the shared composer; bound to the outputs' changes.
    static std::unique_ptr<ProgramRecordingDriver> live(
        std::shared_ptr<OutputRecorder> recorder, std::shared_ptr<CameraReceiver> receiver,
        StylePipeline* styles, CompositionProvider* compositions,
        std::shared_ptr<FrameSharingOutput> syphon = nullptr,
        std::shared_ptr<StreamFrameOutput> stream = nullptr,
        MonotonicClock mediaTime = systemMonotonicClock());

    // Re-arms on every change of the recording targets, frame sharing's switch and the stream's
    // state (each optional), then once now.
    void bind(Signal<>* activeTargets, Signal<>* syphonEnabled, Signal<>* streamState);

    // Starts the 30 Hz timer when anything is on, stops it when nothing is.
    void update();
    // One timer firing.
    void tick();

    bool isArmed() const { return static_cast<bool>(cancelTimer_); }

    static constexpr double interval = 1.0 / 30;
    // A view whose newest program is older than this (one second of ticks) no longer draws.
    static constexpr std::int64_t viewDrawTicks = 60;

private:
    bool viewIsDrawing(std::int64_t tick) const;

    Parts parts_;
    FrameComposer& composer_;
    std::function<void()> cancelTimer_;
    std::optional<std::int64_t> lastComposedTick_;
    Subscription observation_;
    Subscription syphonObservation_;
    Subscription streamObservation_;
};

}  // namespace lumetra
