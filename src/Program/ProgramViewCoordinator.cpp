/*
 * Decides how often one program view draws and carries out each draw. New inputs are reduced to a
 * pacing decision, and the host hears of it only when the decision itself has changed. A draw
 * settles pacing first, then asks the composer for the tick's program and hands that one frame to
 * the recording, frame sharing and the stream. The frame tap and the timer reach the coordinator
 * through a weak hold on self_, so neither keeps it alive.
 */
#include "Program/ProgramViewCoordinator.h"

#include "CameraBookkeeping/CameraReceiver.h"
#include "Compositions/CompositionProvider.h"
#include "Diagnostics/FrameTimeAggregator.h"
#include "LiveStack/StylePipeline.h"
#include "Output/FrameSharingOutput.h"
#include "Output/Stream/StreamFrameOutput.h"
#include "Platform/Runtime/MainQueue.h"
#include "Program/FrameComposer.h"
#include "Program/ProgramFrameSource.h"
#include "Render/DisplayTick.h"
#include "Render/GLRenderContext.h"

namespace lumetra {

using Decision = RenderPacingPolicy::Decision;

ProgramViewCoordinator::ProgramViewCoordinator(Host& host)
    : ProgramViewCoordinator(host, Services{}) {}

// composer_ reads services_, not the moved-from argument, which works because services_ is
// declared, and so initialised, before it.
ProgramViewCoordinator::ProgramViewCoordinator(Host& host, Services services)
    : host_(host),
      services_(std::move(services)),
      composer_(services_.composer ? *services_.composer : FrameComposer::shared()),
      self_(std::make_shared<ProgramViewCoordinator*>(this)) {
    if (!services_.mainQueue) {
        services_.mainQueue = &MainQueue::shared();
    }
    if (!services_.frameTimes) {
        services_.frameTimes = &FrameTimeAggregator::shared();
    }
    if (!services_.mediaTime) {
        services_.mediaTime = systemMonotonicClock();
    }
    if (!services_.hasDevice) {
        services_.hasDevice = [] { return GLRenderContext::device() != nullptr; };
    }
}

ProgramViewCoordinator::~ProgramViewCoordinator() {
    dismantle();
}

void ProgramViewCoordinator::make(Inputs inputs) {
    // Stored first, since the tap registration and the first pacing evaluation both read inputs_.
    inputs_ = std::move(inputs);
    if (inputs_.styles) {
        ProgramFrameSource::installSlotImageProvider(inputs_.receiver, *inputs_.styles);
    }
    registerProgramFrameTap();
    startPacingTimer();
}

void ProgramViewCoordinator::update(Inputs inputs) {
    inputs_ = std::move(inputs);
    evaluatePacing();
}

void ProgramViewCoordinator::dismantle() {
    pacingTimer_.cancel();
    // The receiver comes from tappedReceiver_, because update may have replaced inputs_.receiver
    // since the tap was set. The reset below makes a second run, such as the destructor's after an
    // explicit call, skip the removal.
    if (auto receiver = tappedReceiver_.lock()) {
        receiver->removeProgramFrameTap(this);
    }
    tappedReceiver_.reset();
}

bool ProgramViewCoordinator::drawsOnDemand() const {
    return currentPacing_ == Decision::onNewFrame || currentPacing_ == Decision::paused;
}

void ProgramViewCoordinator::registerProgramFrameTap() {
    if (!inputs_.receiver) {
        return;
    }
    std::weak_ptr<ProgramViewCoordinator*> weak = self_;
    inputs_.receiver->setProgramFrameTap(this, [weak] {
        if (auto self = weak.lock(); self && (*self)->drawsOnDemand()) {
            (*self)->host_.setNeedsDisplay();
        }
    });
    tappedReceiver_ = inputs_.receiver;
}

void ProgramViewCoordinator::startPacingTimer() {
    if (pacingTimer_.isActive()) {
        return;
    }
    // Evaluated at once, as the timer's first firing is a second away.
    evaluatePacing();
    pacingTimer_ = services_.mainQueue->scheduleRepeating(
        1.0, std::weak_ptr<ProgramViewCoordinator*>(self_),
        [](ProgramViewCoordinator* self) { self->evaluatePacing(); });
}

void ProgramViewCoordinator::evaluatePacing() {
    StylePipeline* styles = inputs_.styles;
    const CameraReceiver* receiver = inputs_.receiver.get();
    RenderPacingPolicy::Inputs in;
    // Without a pipeline the content counts as animated, while blackout, freeze and overload count
    // as off.
    in.hasTimeAnimatedContent = !styles || styles->hasTimeAnimatedContent() ||
                                (inputs_.compositions && inputs_.compositions->isEnabled());
    in.transitionInFlight = receiver && receiver->hasCameraTransition();
    in.programEmpty = !receiver || !receiver->hasProgramSignal();
    in.outputRecordingActive = inputs_.outputRecordingActive;
    in.testPattern = inputs_.testPatternActive;
    in.blackout = styles && styles->isBlackout();
    in.frozen = styles && styles->isFrozen();
    in.stackSignature = styles ? std::int64_t(styles->cachedLiveStackSignature()) : 0;
    in.overloadedAtFloor = styles && styles->renderScaleController().isOverloadedAtFloor();

    // Stays true on the first evaluation and when the program has turned empty or come back.
    // Otherwise only blackout, freeze, the test pattern or the stack signature count: a recording
    // that starts may change the pacing, yet it does not invalidate the composer.
    bool contentChanged = true;
    if (lastPacingInputs_ && lastPacingInputs_->programEmpty == in.programEmpty) {
        const auto& last = *lastPacingInputs_;
        contentChanged = last.blackout != in.blackout || last.frozen != in.frozen ||
                         last.testPattern != in.testPattern ||
                         last.stackSignature != in.stackSignature;
    }
    lastPacingInputs_ = in;

    const Decision decision = RenderPacingPolicy::decision(in);
    if (decision != currentPacing_) {
        currentPacing_ = decision;
        if (contentChanged) {
            composer_.invalidate();
        }
        apply(decision);
    } else if (contentChanged) {
        invalidateForContentChange();
    }
}

void ProgramViewCoordinator::apply(Decision decision) {
    host_.applyPacing(decision);
    // A paused view draws only when marked, so without this it would go on showing the picture
    // from before the change.
    host_.setNeedsDisplay();
}

void ProgramViewCoordinator::invalidateForContentChange() {
    // Continuous pacings compose the next tick anyway.
    if (drawsOnDemand()) {
        composer_.invalidate();
        host_.setNeedsDisplay();
    }
}

bool ProgramViewCoordinator::canDraw() const {
    return services_.hasDevice();
}

std::optional<ProgramFrame> ProgramViewCoordinator::draw() {
    // Comes before the frame is requested, so that an invalidation made here already applies to
    // this draw.
    evaluatePacing();
    if (!canDraw()) {
        return std::nullopt;
    }
    const double start = services_.mediaTime();
    const std::int64_t tick = displayTick(start);
    const std::optional<ProgramFrame> frame =
        composer_.programFrame(tick, inputs_.receiver, inputs_.styles, inputs_.compositions);
    // claimTap is asked last, so that a view with no tap, or with recording off, does not use up
    // the tick's single claim.
    if (inputs_.outputRecordingActive && inputs_.outputFrameTap && composer_.claimTap(tick)) {
        inputs_.outputFrameTap(frame);
    }
    if (services_.syphon) {
        services_.syphon->feed(tick, frame);
    }
    if (services_.stream) {
        services_.stream->feed(tick, frame);
    }
    // Read after the outputs were fed, so the recorded time includes their share as well as the
    // composing.
    const double end = services_.mediaTime();
    services_.frameTimes->record(end - start, tick, end);
    return frame;
}

}  // namespace lumetra
