#pragma once

#include "Platform/Image/Image.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Receiver/CameraPanelSource.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

// The program picture: the picture shown now, the dissolve or flash from the picture shown at
// a switch, the 1/60 s ticker that runs only while one does (timed on the monotonic clock it is
// given), and the program frame taps told after each new picture. Main thread only.
class ProgramPicture {
public:
    static constexpr double dissolveDuration = 0.42;
    static constexpr double flashDuration = 0.28;
    static constexpr double flashPeakAlpha = 0.72;
    static constexpr double transitionTickInterval = 1.0 / 60;

    // signalChanges runs before the picture appears or goes.
    ProgramPicture(std::shared_ptr<MainQueue> mainQueue, MonotonicClock now,
                   std::function<void()> signalChanges);

    const std::optional<Image>& picture() const { return picture_; }
    bool hasSignal() const { return hasSignal_; }
    void setPicture(std::optional<Image> picture);

    // A dissolve or flash from the picture shown at the switch, when there was one; a cut ends
    // any that runs. tick runs on each ticker beat until the transition ends.
    void beginTransition(CameraTransition mode, std::optional<Image> from,
                         std::function<void()> tick);
    void endTransition();
    bool hasTransition() const { return transition_.has_value(); }
    bool tickerRunning() const { return ticker_.has_value(); }
    // The composed program picture, blended while a transition runs; without one a transition
    // keeps its last blended picture. Tells the taps.
    void show(std::optional<Image> composed);

    // The target over the source aspect-filled to the target's extent: with alpha p (dissolve),
    // then white at 0.72 × sin(πp) on top (flash); the target itself for a cut.
    static Image applyTransition(const Image& from, const Image& to, double progress,
                                 CameraTransition mode);

    void setFrameTap(const void* owner, std::function<void()> tap);
    void removeFrameTap(const void* owner);
    void tellFrameTaps();

private:
    struct Transition {
        CameraTransition mode = CameraTransition::cut;
        double startedAt = 0;  // monotonic
        double duration = 0;
        Image fromImage;
    };

    std::shared_ptr<MainQueue> mainQueue_;
    MonotonicClock now_;
    std::function<void()> signalChanges_;
    std::optional<Image> picture_;
    bool hasSignal_ = false;
    std::optional<Transition> transition_;
    std::optional<TimerHandle> ticker_;
    std::map<const void*, std::function<void()>> taps_;
    std::vector<const void*> tapOwners_;
};

}  // namespace lumetra
