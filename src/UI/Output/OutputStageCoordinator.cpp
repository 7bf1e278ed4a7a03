/*
 * Keeps the output window on its stage display as screens come and go. Screen changes and a
 * full-screen restore lead, after a delay, to reconcile, which compares the wanted stage with the
 * displays present and then places the window, parks it, or starts a full-screen change. Such a
 * change ends in didEnterFullscreen or didExitFullscreen, or in the watchdog; until then
 * isTransitioning_ holds reconcile back. Results go out through publishPresence, which also stores
 * the stage for the next launch. The window has to be attached first, since most steps return
 * without one.
 */
#include "UI/Output/OutputStageCoordinator.h"

#include "Platform/Runtime/MainQueue.h"
#include "UI/Kit/WindowPlacement.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/OutputPresence.h"

#include <algorithm>

namespace lumetra {

OutputStageCoordinator::OutputStageCoordinator(MainQueue& mainQueue,
                                               const OutputStageScreens& screens,
                                               std::function<bool()> isTerminating)
    : mainQueue_(mainQueue), screens_(screens), isTerminating_(std::move(isTerminating)) {}

// The timer holds the coordinator weakly, so a body due after its destruction is skipped. This
// needs the coordinator to be owned by a shared_ptr; otherwise weak_from_this is empty and no body
// runs.
template <typename F>
TimerHandle OutputStageCoordinator::after(double seconds, F body) {
    return mainQueue_.scheduleOnce(seconds,
                                   [weak = weak_from_this(), body = std::move(body)]() mutable {
                                       if (auto self = weak.lock()) {
                                           body(*self);
                                       }
                                   });
}

// Half the area, at most 640 × 360, set 24 points in from the bottom right corner. An area of 1920
// × 1080 at the origin gives 640 × 360 at (1256, 696); one of 1000 × 600 gives 500 × 300.
Rect OutputStageCoordinator::parkedFrame(const Rect& v) {
    const double w = std::min(v.width * 0.5, 640.0);
    const double h = std::min(v.height * 0.5, 360.0);
    // y grows downward: the bottom edge is at maxY.
    return {v.maxX() - w - 24, v.maxY() - h - 24, w, h};
}

// The intent wins over the display preference, and a preference alone asks for a windowed output.
std::optional<OutputTopology::StageIntent> OutputStageCoordinator::target() const {
    if (intent) {
        return intent;
    }
    if (preferredDisplayID_) {
        return OutputTopology::StageIntent{*preferredDisplayID_, false};
    }
    return std::nullopt;
}

std::vector<DisplayID> OutputStageCoordinator::availableDisplayIDs() const {
    std::vector<DisplayID> ids;
    for (const OutputScreen& screen : screens_.screens()) {
        if (screen.id) {
            ids.push_back(*screen.id);
        }
    }
    return ids;
}

std::vector<OutputTopology::Display> OutputStageCoordinator::currentDisplays() const {
    std::vector<OutputTopology::Display> displays;
    const auto screens = screens_.screens();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].id) {
            // The index runs over all screens, so when the first screen has no identifier, no
            // display in the result is marked as first.
            displays.push_back({*screens[i].id, screens[i].name, i == 0});
        }
    }
    return displays;
}

std::optional<OutputScreen> OutputStageCoordinator::screenWithID(DisplayID id) const {
    for (const OutputScreen& screen : screens_.screens()) {
        if (screen.id == id) {
            return screen;
        }
    }
    return std::nullopt;
}

// None means either that the window is on no screen or that its screen has no identifier.
std::optional<DisplayID> OutputStageCoordinator::windowScreenID(
    const OutputStageWindow& window) const {
    const auto screen = window.screen();
    return screen ? screen->id : std::nullopt;
}

void OutputStageCoordinator::attach(const std::shared_ptr<OutputStageWindow>& window) {
    if (!window || window_.lock() == window) {
        return;
    }
    window_ = window;
}

void OutputStageCoordinator::windowDidEnterFullscreen() {
    // Queued, so the handler runs from the main queue and not inside the window's own
    // notification.
    mainQueue_.post(weak_from_this(),
                    [](OutputStageCoordinator& self) { self.didEnterFullscreen(); });
}

void OutputStageCoordinator::windowDidExitFullscreen() {
    mainQueue_.post(weak_from_this(),
                    [](OutputStageCoordinator& self) { self.didExitFullscreen(); });
}

void OutputStageCoordinator::rememberStageIfPresent() {
    const auto stage = target();
    if (!stage) {
        return;
    }
    const auto ids = availableDisplayIDs();
    // The set is replaced only while the stage is present. After stage 7 leaves displays 1 and 7
    // and display 9 arrives, it still holds 1 and 7, and that is what replacementDisplay is given
    // to compare with the displays now present.
    if (std::ranges::find(ids, stage->displayID) != ids.end()) {
        knownDisplayIDs_ = std::set<DisplayID>(ids.begin(), ids.end());
    }
}

void OutputStageCoordinator::screenParametersChanged(std::optional<DisplayID> preferredDisplayID,
                                                     std::function<void()> placeOnPreferred) {
    preferredDisplayID_ = preferredDisplayID;
    placeOnPreferred_ = std::move(placeOnPreferred);
    // The displays are remembered at once, while the reaction waits for the debounce delay.
    rememberStageIfPresent();
    debounce_ = after(debounceSeconds, [](OutputStageCoordinator& self) { self.reconcile(); });
}

void OutputStageCoordinator::applyRestore(const OutputRestorePolicy::Action& action) {
    auto window = window_.lock();
    if (action.kind == OutputRestorePolicy::Action::Kind::none || !window) {
        return;
    }
    // Full screen is left to reconcile, which moves the window to the stage first; the windowed
    // case below sets its frame immediately.
    if (action.kind == OutputRestorePolicy::Action::Kind::openFullscreen) {
        intent = OutputTopology::StageIntent{action.display, true};
        rememberStageIfPresent();
        pendingEnter_ =
            after(restoreSeconds, [](OutputStageCoordinator& self) { self.reconcile(); });
        return;
    }
    intent = OutputTopology::StageIntent{action.display, false};
    rememberStageIfPresent();
    if (const auto screen = screenWithID(action.display)) {
        window->setFrame(windowedFrame(*screen));
    }
}

Rect OutputStageCoordinator::windowedFrame(const OutputScreen& screen) const {
    const Rect& area = screen.availableGeometry;
    const auto config = output.lock();
    // The stored frame is used when this screen holds it, and is then clamped to the screen's
    // area. In every other case the window gets the default size, centred.
    if (config && config->windowedFrame() &&
        WindowPlacement::screenHolding(*config->windowedFrame(), {area})) {
        if (const auto frame =
                WindowPlacement::clamped(*config->windowedFrame(), {area}, minimumWindowedSize)) {
            return *frame;
        }
    }
    return WindowPlacement::centred(defaultWindowedSize, area);
}

void OutputStageCoordinator::placeWindowed() {
    auto window = window_.lock();
    if (!window || window->isFullscreen()) {
        return;
    }
    auto screen = window->screen();
    if (!screen) {
        const auto all = screens_.screens();
        if (all.empty()) {
            return;
        }
        screen = all.front();
    }
    window->setFrame(windowedFrame(*screen));
}

void OutputStageCoordinator::windowFrameChanged(const Rect& frame) {
    auto window = window_.lock();
    auto config = output.lock();
    // A frame that arrives in one of these states does not describe where the operator keeps the
    // windowed output, so it must not replace the stored one.
    if (!window || !config || window->isFullscreen() || window->isMinimized() || isParked_ ||
        isTransitioning_) {
        return;
    }
    config->setWindowedFrame(frame);
}

// Brings the window one step closer to the wanted stage. A full-screen change finishes later, so a
// move between displays takes several passes through here.
void OutputStageCoordinator::reconcile() {
    auto window = window_.lock();
    if (!window || isTransitioning_) {
        return;
    }
    rememberStageIfPresent();
    if (const auto replacement =
            OutputTopology::replacementDisplay(intent, knownDisplayIDs_, currentDisplays());
        replacement && intent) {
        // The intent follows to the replacement display, and remembering again makes the known set
        // include it.
        intent->displayID = *replacement;
        rememberStageIfPresent();
    }
    const auto available = availableDisplayIDs();
    const auto stage = target();
    const bool fullscreen = window->isFullscreen();
    const auto onScreen = windowScreenID(*window);
    const auto place = [this] {
        if (placeOnPreferred_) {
            placeOnPreferred_();
        }
    };
    if (!stage) {
        // Without a stage, a window on no screen is brought back onto one by parking; a windowed
        // one goes to the preferred placement, and a full-screen one stays as it is.
        if (!onScreen && !available.empty()) {
            parkCompact();
        } else if (!fullscreen) {
            place();
        }
        return;
    }
    const bool present = std::ranges::find(available, stage->displayID) != available.end();
    if (present) {
        if (fullscreen) {
            if (onScreen != stage->displayID) {
                // Full screen on the wrong display is left first. Unless afterExit asks to park,
                // didExitFullscreen calls reconcile again, which now sees a windowed output and
                // can enter full screen on the stage.
                ownedExit(*window, false);
            }
            return;
        }
        // With a single display, a full-screen intent is not carried out, and the window is just
        // placed.
        if (stage->fullscreen && available.size() > 1) {
            const auto screen = screenWithID(stage->displayID);
            if (!screen) {
                return;
            }
            // toggleFullscreen takes no display, so the window is moved to the stage's screen
            // beforehand and given entrySeconds to arrive.
            window->setFrame(screen->availableGeometry);
            beginTransition();
            pendingEnter_ = after(
                entrySeconds, [weakWindow = std::weak_ptr(window)](OutputStageCoordinator& self) {
                    auto w = weakWindow.lock();
                    // The intent is read again when the timer fires, because it may have changed
                    // during the wait.
                    if (w && self.intent && self.intent->fullscreen) {
                        w->toggleFullscreen();
                    }
                });
            return;
        }
        place();
        return;
    }
    // The stage is gone: a full-screen window exits and parks afterwards, one left without a
    // screen parks now, and a windowed one still on a screen is only placed.
    if (fullscreen) {
        ownedExit(*window, true);
    } else if (!onScreen) {
        parkCompact();
    } else {
        place();
    }
}

void OutputStageCoordinator::ownedExit(OutputStageWindow& window, bool parkAfter) {
    // Both flags are set before the toggle, since didExitFullscreen tells this exit from the
    // operator's by them.
    ownedExit_ = true;
    parkAfterExit_ = parkAfter;
    beginTransition();
    window.toggleFullscreen();
}

void OutputStageCoordinator::beginTransition() {
    isTransitioning_ = true;
    // Where the platform never confirms the change, the flags clear; nothing reconciles.
    transitionWatchdog_ = after(watchdogSeconds, [](OutputStageCoordinator& self) {
        self.isTransitioning_ = false;
        self.ownedExit_ = false;
        self.parkAfterExit_ = false;
    });
}

void OutputStageCoordinator::parkCompact() {
    auto window = window_.lock();
    if (!window) {
        return;
    }
    auto screen = screens_.focusedScreen();
    if (!screen) {
        const auto all = screens_.screens();
        if (all.empty()) {
            return;
        }
        screen = all.front();
    }
    window->setFrame(parkedFrame(screen->availableGeometry));
    // Set before publishing, because publishPresence reads it to report the parked state and to
    // leave the stored stage alone.
    isParked_ = true;
    publishPresence();
}

void OutputStageCoordinator::didEnterFullscreen() {
    isTransitioning_ = false;
    transitionWatchdog_.cancel();
    isParked_ = false;
    auto window = window_.lock();
    if (const auto id = window ? windowScreenID(*window) : std::nullopt) {
        // Whatever display the window went full screen on becomes the stage display.
        intent = OutputTopology::StageIntent{*id, true};
    } else if (intent) {
        // The window's display is unknown, so the intent keeps its own and only turns full screen.
        intent->fullscreen = true;
    }
    publishPresence();
}

void OutputStageCoordinator::didExitFullscreen() {
    // Cleared first, as reconcile below returns at once while a transition is marked. The two exit
    // flags are taken and reset for the same reason: reconcile may begin a new transition that
    // sets them again.
    isTransitioning_ = false;
    transitionWatchdog_.cancel();
    const bool owned = std::exchange(ownedExit_, false);
    const bool parkAfter = std::exchange(parkAfterExit_, false);
    const auto answer = OutputTopology::afterExit(owned, intent, availableDisplayIDs());
    const bool park = answer.action.kind == OutputTopology::Action::Kind::park;
    if (owned) {
        if (parkAfter || park) {
            parkCompact();
        } else {
            reconcile();
        }
    } else {
        // An exit the coordinator did not start cancels the waiting timers, so that they do not
        // put the window back into full screen.
        debounce_.cancel();
        pendingEnter_.cancel();
        if (intent) {
            intent->fullscreen = answer.intentFullscreen;
        }
        if (park) {
            parkCompact();
        }
    }
    publishPresence();
}

void OutputStageCoordinator::noteOperatorToggledFullscreen() {
    ownedExit_ = false;
    parkAfterExit_ = false;
    debounce_.cancel();
    pendingEnter_.cancel();
    auto window = window_.lock();
    // Still full screen here means the operator is leaving it, so the intent becomes windowed and
    // a later reconcile does not re-enter.
    if (window && window->isFullscreen() && intent) {
        intent->fullscreen = false;
    }
}

void OutputStageCoordinator::publishPresence() {
    if (presence == nullptr) {
        return;
    }
    auto window = window_.lock();
    // A minimised window still counts as open.
    if (!window || (!window->isVisible() && !window->isMinimized())) {
        presence->update(OutputPresence::State::closed());
        return;
    }
    if (isParked_) {
        const auto stage = target();
        const auto ids = availableDisplayIDs();
        // Parking ends here once the stage is listed again. It also ends when neither an intent
        // nor a preference exists, so a window parked without a stage is published as windowed.
        if (stage && std::ranges::find(ids, stage->displayID) != ids.end()) {
            isParked_ = false;
        } else if (intent || preferredDisplayID_) {
            presence->update(OutputPresence::State::parked());
            return;
        } else {
            isParked_ = false;
        }
    }
    persistStage(*window);
    const auto screen = window->screen();
    auto name = screen ? screen->name : std::nullopt;
    presence->update(window->isFullscreen() ? OutputPresence::State::fullscreen(std::move(name))
                                            : OutputPresence::State::windowed(std::move(name)));
}

void OutputStageCoordinator::persistStage(const OutputStageWindow& window) {
    auto config = output.lock();
    if (!config || isParked_) {
        return;
    }
    // The intent is stored first of all; without it the preferred display, then the window's
    // current screen, both as windowed. With none of them, the earlier record stays.
    if (intent) {
        config->recordOutputOpen(*intent);
    } else if (const auto preferred = config->preferredDisplayID()) {
        config->recordOutputOpen({*preferred, false});
    } else if (const auto id = windowScreenID(window)) {
        config->recordOutputOpen({*id, false});
    }
}

void OutputStageCoordinator::windowWillClose() {
    if (presence != nullptr) {
        presence->update(OutputPresence::State::closed());
    }
    auto config = output.lock();
    if (!config) {
        return;
    }
    // Quitting with the output open reopens it at the next launch.
    if (isTerminating_ && isTerminating_()) {
        return;
    }
    config->recordOutputClosed();
}

}  // namespace lumetra
