#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "UI/Output/OutputRestorePolicy.h"
#include "UI/Output/OutputStageWindow.h"
#include "UI/Output/OutputTopology.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lumetra {

class MainQueue;
class OutputConfig;
class OutputPresence;

// Keeps the output window on the stage display: restores the stage at launch, follows display
// changes after a 1 s debounce, enters full screen on the stage display on its own (only with
// more than one display), parks the window in a corner of the main screen when the stage
// display is lost, takes a single newly attached display as its replacement, and publishes the
// window's state. Its timers hold it weakly. Main thread; made with std::make_shared.
class OutputStageCoordinator : public std::enable_shared_from_this<OutputStageCoordinator> {
public:
    static constexpr double debounceSeconds = 1.0;
    static constexpr double restoreSeconds = 0.5;
    static constexpr double entrySeconds = 0.3;
    static constexpr double watchdogSeconds = 4.0;
    // The windowed size on a screen where the window has no saved frame.
    static constexpr Size defaultWindowedSize{960, 540};
    static constexpr Size minimumWindowedSize{640, 360};

    OutputStageCoordinator(MainQueue& mainQueue, const OutputStageScreens& screens,
                           std::function<bool()> isTerminating);

    // Set by the owning view each time it learns its window.
    OutputPresence* presence = nullptr;
    std::weak_ptr<OutputConfig> output;
    // The stage display the operator wants; the view sets it on a display pick.
    std::optional<OutputTopology::StageIntent> intent;

    void attach(const std::shared_ptr<OutputStageWindow>& window);
    void applyRestore(const OutputRestorePolicy::Action& action);
    void publishPresence();
    void screenParametersChanged(std::optional<DisplayID> preferredDisplayID,
                                 std::function<void()> placeOnPreferred);
    void noteOperatorToggledFullscreen();
    void windowWillClose();
    void rememberStageIfPresent();
    // The windowed frame on that screen: the saved one, kept inside the screen, when it lies
    // on it, otherwise 960 x 540 centred.
    Rect windowedFrame(const OutputScreen& screen) const;
    // Places a windowed window at its windowed frame on the screen it is on (the first screen
    // when on none).
    void placeWindowed();
    // The window's frame moved or resized: kept as its windowed frame unless it is full screen,
    // parked or on its way into or out of full screen.
    void windowFrameChanged(const Rect& frame);

    // The platform's reports that the window entered or left full screen; each runs its
    // handling on the next turn of the main queue.
    void windowDidEnterFullscreen();
    void windowDidExitFullscreen();

    bool isParked() const { return isParked_; }
    bool isTransitioning() const { return isTransitioning_; }
    const std::set<DisplayID>& knownDisplayIDs() const { return knownDisplayIDs_; }

    // The parked frame on a screen's available area: at most half of it and 640 x 360, 24
    // points in from its bottom-right corner.
    static Rect parkedFrame(const Rect& available);

private:
    std::optional<OutputTopology::StageIntent> target() const;
    std::vector<DisplayID> availableDisplayIDs() const;
    std::vector<OutputTopology::Display> currentDisplays() const;
    std::optional<OutputScreen> screenWithID(DisplayID id) const;
    std::optional<DisplayID> windowScreenID(const OutputStageWindow& window) const;
    void didEnterFullscreen();
    void didExitFullscreen();
    void reconcile();
    void parkCompact();
    void beginTransition();
    void ownedExit(OutputStageWindow& window, bool parkAfter);
    void persistStage(const OutputStageWindow& window);
    template <typename F>
    TimerHandle after(double seconds, F body);

    MainQueue& mainQueue_;
    const OutputStageScreens& screens_;
    std::function<bool()> isTerminating_;
    std::weak_ptr<OutputStageWindow> window_;
    std::optional<DisplayID> preferredDisplayID_;
    std::function<void()> placeOnPreferred_;
    bool isParked_ = false;
    TimerHandle debounce_;
    TimerHandle transitionWatchdog_;
    bool isTransitioning_ = false;
    bool ownedExit_ = false;
    bool parkAfterExit_ = false;
    TimerHandle pendingEnter_;
    std::set<DisplayID> knownDisplayIDs_;
};

}  // namespace lumetra
