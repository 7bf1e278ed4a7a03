/*
 * Keeps the recording, the frame sharing output and the stream fed when no program view is
 * drawing. Change signals lead to update(), which runs a repeating timer just as long as one of
 * the three is on. Each timer call takes the current tick, gives way to views that are drawing,
 * asks which outputs still want that tick, and composes one frame for all of them. The composer is
 * shared with the views: its cached key shows whether they draw, and its tap claim keeps a tick
 * from being recorded twice.
 */
#include "Program/ProgramRecordingDriver.h"

#include "LiveStack/StylePipeline.h"
#include "Output/FrameSharingOutput.h"
#include "Output/Stream/StreamFrameOutput.h"
#include "Platform/Runtime/RepeatingScheduler.h"
#include "Program/FrameComposer.h"
#include "Recording/OutputRecorder.h"
#include "Render/DisplayTick.h"

namespace lumetra {

namespace {

// The output held weakly: off, wanting nothing and feeding nothing once it is gone.
template <typename Output, typename IsOn>
ProgramRecordingDriver::OutputTap tapOver(std::weak_ptr<Output> output, IsOn isOn) {
    // Each closure has its own weak reference and locks it for the length of one call. The output
    // may go between wantsFrame and feed, so feed checks again.
    return {
        .isEnabled =
            [output, isOn] {
                auto o = output.lock();
                return o && isOn(*o);
            },
        .wantsFrame =
            [output](std::int64_t tick) {
                auto o = output.lock();
                return o && o->wantsFrame(tick);
            },
        .feed =
            [output](std::int64_t tick, const std::optional<ProgramFrame>& frame) {
                if (auto o = output.lock()) {
                    o->feed(tick, frame);
                }
            },
    };
}

}  // namespace

ProgramRecordingDriver::FrameSharingTap ProgramRecordingDriver::syphonTap(
    std::weak_ptr<FrameSharingOutput> output) {
    return tapOver(std::move(output), [](const FrameSharingOutput& o) { return o.isEnabled(); });
}

ProgramRecordingDriver::StreamTap ProgramRecordingDriver::streamTap(
    std::weak_ptr<StreamFrameOutput> output) {
    return tapOver(std::move(output), [](const StreamFrameOutput& o) { return o.isOn(); });
}

ProgramRecordingDriver::Scheduler ProgramRecordingDriver::runLoopScheduler() {
    return mainQueueRepeatingScheduler();
}

// composer_ is initialised from parts_, so parts_ must be declared before it in the class. The
// composer is held by reference and must outlive the driver. The clock and the scheduler get
// defaults; composeShared gets none and is called unchecked once an output wants a frame.
ProgramRecordingDriver::ProgramRecordingDriver(Parts parts)
    : parts_(std::move(parts)),
      composer_(parts_.composer ? *parts_.composer : FrameComposer::shared()) {
    if (!parts_.currentTick) {
        parts_.currentTick = [] { return displayTick(systemUptime()); };
    }
    if (!parts_.schedule) {
        parts_.schedule = runLoopScheduler();
    }
}

ProgramRecordingDriver::~ProgramRecordingDriver() {
    if (cancelTimer_) {
        std::exchange(cancelTimer_, {})();
    }
}

// The recorder is held weakly, but styles is a plain pointer that must stay valid as long as the
// returned closure can run.
ProgramRecordingDriver::RecorderTap ProgramRecordingDriver::recorderTap(
    std::weak_ptr<OutputRecorder> recorder, StylePipeline* styles, MonotonicClock mediaTime) {
    return [recorder = std::move(recorder), styles,
            mediaTime = std::move(mediaTime)](const std::optional<ProgramFrame>& frame) {
        auto r = recorder.lock();
        if (!r) {
            return;
        }
        // A tick without a picture is recorded as black rather than left out.
        if (!frame) {
            r->appendOutputBlackFrame();
        } else {
            std::optional<OutputRecorder::Size> source;
            // Stays empty without a pipeline or a known extent; the recorder then gets no source
            // size.
            if (auto extent = styles ? styles->unscaledProgramExtent() : std::nullopt) {
                source = OutputRecorder::Size{extent->width, extent->height};
            }
            r->appendOutputFrame(*frame, source, mediaTime());
        }
        r->checkFreeSpaceIfDue();
    };
}

// The closures own the receiver but hold the recorder and both outputs weakly, so the driver does
// not keep those three alive. styles and compositions are plain pointers and must outlive it.
// Ticks and recording times both come from mediaTime.
std::unique_ptr<ProgramRecordingDriver> ProgramRecordingDriver::live(
    std::shared_ptr<OutputRecorder> recorder, std::shared_ptr<CameraReceiver> receiver,
    StylePipeline* styles, CompositionProvider* compositions,
    std::shared_ptr<FrameSharingOutput> syphon, std::shared_ptr<StreamFrameOutput> stream,
    MonotonicClock mediaTime) {
    std::weak_ptr<OutputRecorder> weakRecorder = recorder;
    FrameComposer& composer = FrameComposer::shared();
    Parts parts{
        .isRecordingOutput =
            [weakRecorder] {
                auto r = weakRecorder.lock();
                return r && r->isRecordingOutput();
            },
        .currentTick = [mediaTime] { return displayTick(mediaTime()); },
        .composeShared =
            [&composer, receiver, styles, compositions](std::int64_t tick) {
                return composer.programFrame(tick, receiver, styles, compositions);
            },
        .tap = [tap = recorderTap(weakRecorder, styles, mediaTime)](
                   std::int64_t, const std::optional<ProgramFrame>& frame) { tap(frame); },
        .composer = &composer,
    };
    if (syphon) {
        parts.syphon = syphonTap(syphon);
    }
    if (stream) {
        parts.stream = streamTap(stream);
    }
    auto driver = std::make_unique<ProgramRecordingDriver>(std::move(parts));
    // A missing output passes a null signal, which bind() skips.
    driver->bind(recorder ? &recorder->activeTargetsChanged() : nullptr,
                 syphon ? &syphon->enabledChanged() : nullptr,
                 stream ? &stream->stateChanged() : nullptr);
    return driver;
}

void ProgramRecordingDriver::bind(Signal<>* activeTargets, Signal<>* syphonEnabled,
                                  Signal<>* streamState) {
    // The subscriptions go with the driver, so their listeners never outlive it.
    if (activeTargets) {
        observation_ = activeTargets->connect([this] { update(); });
    }
    if (syphonEnabled) {
        syphonObservation_ = syphonEnabled->connect([this] { update(); });
    }
    if (streamState) {
        streamObservation_ = streamState->connect([this] { update(); });
    }
    // Catches outputs that were already on before their signals were connected.
    update();
}

// Safe to call repeatedly: it changes something only when the need for a timer and its presence
// differ.
void ProgramRecordingDriver::update() {
    const bool recording = parts_.isRecordingOutput && parts_.isRecordingOutput();
    const bool syphonOn = parts_.syphon && parts_.syphon->isEnabled();
    const bool streamOn = parts_.stream && parts_.stream->isEnabled();
    if (!recording && !syphonOn && !streamOn) {
        if (cancelTimer_) {
            // The exchange empties cancelTimer_ before the cancel function runs, so the member
            // already reads as stopped during that call.
            std::exchange(cancelTimer_, {})();
        }
        return;
    }
    // A running timer is kept, so a second output switching on does not start another.
    if (!cancelTimer_) {
        // The timer is cancelled when the driver goes, so it never runs on a driver that is gone.
        cancelTimer_ = parts_.schedule(interval, [this] { tick(); });
    }
}

void ProgramRecordingDriver::tick() {
    const bool recording = parts_.isRecordingOutput && parts_.isRecordingOutput();
    const bool syphonOn = parts_.syphon && parts_.syphon->isEnabled();
    const bool streamOn = parts_.stream && parts_.stream->isEnabled();
    // The states are read afresh on each call, so an output that went away without a signal still
    // stops the timer here.
    if (!recording && !syphonOn && !streamOn) {
        update();
        return;
    }
    const std::int64_t t = parts_.currentTick();
    if (viewIsDrawing(t)) {
        // The views feed every output from their own draws; composing here would render the
        // program a second time on this thread for ticks no view shows.
        return;
    }
    // This only looks at the claim. The tick is claimed after composing, so a tick nobody wants
    // costs no composition.
    const bool recordingWants = recording && !composer_.isTapClaimed(t);
    const bool syphonWants = syphonOn && parts_.syphon->wantsFrame(t);
    const bool streamWants = streamOn && parts_.stream->wantsFrame(t);
    if (!recordingWants && !syphonWants && !streamWants) {
        return;
    }
    // The frame may be none, or show an earlier tick because read-backs finish later; t remains
    // the tick being served.
    const std::optional<ProgramFrame> frame = parts_.composeShared(t);
    // Lets viewIsDrawing() tell the driver's own cache entry from one made by a view.
    lastComposedTick_ = t;
    // The order matters: claimTap() marks the tick as taken, so it must not run when the recording
    // does not want it.
    if (recordingWants && composer_.claimTap(t) && parts_.tap) {
        parts_.tap(t, frame);
    }
    if (syphonWants) {
        parts_.syphon->feed(t, frame);
    }
    if (streamWants) {
        parts_.stream->feed(t, frame);
    }
}

// Suppose viewDrawTicks were 2 and the tick 100: a cached key of 98 counts as a view's, while 97
// is too old and 101 lies ahead. If the driver itself composed 98, that key does not count either.
// Once the views stop, the driver therefore takes over after the window has passed.
bool ProgramRecordingDriver::viewIsDrawing(std::int64_t tick) const {
    const auto& key = composer_.cachedKey();
    if (!key || key->context != FrameComposer::programContext) {
        return false;
    }
    // The composer's newest program is the driver's own, or too old to be a view's.
    return key->tick != lastComposedTick_ && key->tick <= tick && tick - key->tick <= viewDrawTicks;
}

}  // namespace lumetra
