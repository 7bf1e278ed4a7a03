/*
 * Connects a Qt output window and Qt's screen signals to the stage coordinator, which knows
 * nothing of Qt. A show event posts windowReported, which attaches the window, applies a pending
 * restore and places the window; from then on moves, state changes, screen changes and closing are
 * passed on as they arrive. The power assertion is kept in step with whether the window is showing
 * on a screen. Work posted for a later turn holds its target through QPointer, so it does nothing
 * once that is gone.
 */
#include "UI/Output/Qt/OutputStageBridge.h"

#include "Concurrency/StagePowerAssertion.h"
#include "Platform/Runtime/MainQueue.h"
#include "UI/Kit/Qt/QtGeometry.h"
#include "UI/Output/OutputDisplayIdentity.h"
#include "UI/Output/OutputPresence.h"
#include "UI/Output/OutputStageCoordinator.h"
#include "UI/Output/Qt/OutputWindow.h"
#include "UI/Output/Qt/OutputWindowControls.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace lumetra {

namespace {

Rect toRect(const QRect& rect) {
    return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

// The system's screens, the primary first, as Qt lists them otherwise.
QList<QScreen*> orderedScreens() {
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        // Qt's own order need not start with the primary; it is moved to the front, not added, so
        // that it isn't listed twice.
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    return screens;
}

// The identifiers are worked out for the whole list at once, and callers read them by position:
// entry i belongs to screen i of the same list.
std::vector<DisplayID> screenIDs(const QList<QScreen*>& screens) {
    std::vector<OutputDisplayIdentity::ScreenFacts> facts;
    for (const QScreen* screen : screens) {
        facts.push_back({screen->manufacturer().toStdString(), screen->model().toStdString(),
                         screen->serialNumber().toStdString(), screen->name().toStdString()});
    }
    return OutputDisplayIdentity::identifiers(facts);
}

std::string screenName(const QScreen& screen) {
    return (screen.model().isEmpty() ? screen.name() : screen.model()).toStdString();
}

// The output window as the coordinator drives it.
class QtStageWindow final : public OutputStageWindow {
public:
    explicit QtStageWindow(OutputWindow& window) : window_(&window) {}

    bool isVisible() const override { return window_ && window_->isVisible(); }
    bool isMinimized() const override { return window_ && window_->isMinimized(); }
    bool isFullscreen() const override { return window_ && window_->isFullScreen(); }
    std::optional<OutputScreen> screen() const override {
        return window_ ? QtOutputStageScreens::describe(window_->screen()) : std::nullopt;
    }
    void setFrame(const Rect& frame) override {
        if (window_) {
            window_->setGeometry(toQRect(frame));
        }
    }
    void toggleFullscreen() override {
        if (window_) {
            window_->toggleFullscreen();
        }
    }

private:
    // Turns null when the window is destroyed; from then on the queries answer false or none and
    // the two commands do nothing.
    QPointer<OutputWindow> window_;
};

}  // namespace

std::optional<OutputScreen> QtOutputStageScreens::describe(QScreen* screen) {
    if (screen == nullptr) {
        return std::nullopt;
    }
    const auto screens = orderedScreens();
    const auto index = screens.indexOf(screen);
    // A screen no longer in Qt's list has no position to look its identifier up by, so it counts
    // as no screen.
    if (index < 0) {
        return std::nullopt;
    }
    return OutputScreen{screenIDs(screens)[std::size_t(index)], screenName(*screen),
                        toRect(screen->availableGeometry())};
}

std::vector<OutputScreen> QtOutputStageScreens::screens() const {
    const auto screens = orderedScreens();
    const auto ids = screenIDs(screens);
    std::vector<OutputScreen> result;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        result.push_back({ids[std::size_t(i)], screenName(*screens[i]),
                          toRect(screens[i]->availableGeometry())});
    }
    return result;
}

std::optional<OutputScreen> QtOutputStageScreens::focusedScreen() const {
    const QWindow* focused = QGuiApplication::focusWindow();
    return focused ? describe(focused->screen()) : std::nullopt;
}

std::vector<OutputConfig::DisplayInfo> QtOutputStageScreens::availableDisplays() {
    std::vector<OutputConfig::DisplayInfo> displays;
    for (const OutputScreen& screen : QtOutputStageScreens().screens()) {
        if (screen.id) {
            displays.push_back({*screen.id, screen.name.value_or(std::string())});
        }
    }
    return displays;
}

QScreen* QtOutputStageScreens::screen(DisplayID id) {
    const auto screens = orderedScreens();
    const auto ids = screenIDs(screens);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == id) {
            return screens[qsizetype(i)];
        }
    }
    return nullptr;
}

OutputStageBridge::OutputStageBridge(OutputWindow& window, std::shared_ptr<OutputConfig> output,
                                     OutputPresence& presence,
                                     std::unique_ptr<StagePowerAssertion> power, MainQueue& queue,
                                     std::function<bool()> isTerminating)
    : window_(&window),
      output_(std::move(output)),
      presence_(presence),
      power_(std::move(power)),
      queue_(queue),
      stageWindow_(std::make_shared<QtStageWindow>(window)),
      coordinator_(
          std::make_shared<OutputStageCoordinator>(queue, screens_, std::move(isTerminating))) {
    // Gone before the window's own destructor ends, while it is still an OutputWindow.
    window.keep(this);
    window.installEventFilter(this);
    window.onToggleFullscreen = [this] { toggleFullscreen(); };
    window.controls()->displays = [] { return QtOutputStageScreens::availableDisplays(); };
    window.controls()->onPick = [this](std::optional<DisplayID> id) { pick(id); };
    auto* app = qGuiApp;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        screensChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this] { screensChanged(); });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { screensChanged(); });
    // screenAdded reports only screens that come later; those already connected are watched from
    // here.
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
}

OutputStageBridge::~OutputStageBridge() {
    // The view goes: whatever assertion is held goes with it.
    if (power_) {
        power_->release();
    }
    // After a close event the coordinator has already been told; this covers a window destroyed
    // without one.
    if (!closed_) {
        coordinator_->windowWillClose();
    }
}

void OutputStageBridge::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { screensChanged(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { screensChanged(); });
}

// Qt still calls a minimized window visible, hence the separate test: minimizing counts as
// detaching.
bool OutputStageBridge::attached() const {
    return window_ && window_->isVisible() && !window_->isMinimized() &&
           window_->screen() != nullptr;
}

void OutputStageBridge::updatePower() {
    if (power_) {
        power_->setOutputWindowAttached(attached());
    }
}

bool OutputStageBridge::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Show:
                // The window has its platform window now; the report runs on the next turn.
                queue_.post([self = QPointer<OutputStageBridge>(this)] {
                    if (self) {
                        self->windowReported();
                    }
                });
                break;
            case QEvent::Move:
            case QEvent::Resize:
                // Kept once the window has been placed: its first frame is Qt's, not the
                // operator's.
                if (placed_ && window_->isVisible()) {
                    coordinator_->windowFrameChanged(toRect(window_->geometry()));
                }
                break;
            case QEvent::Close:
                // A close still asked about was stopped before it came here.
                if (power_) {
                    power_->release();
                }
                closed_ = true;
                coordinator_->windowWillClose();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void OutputStageBridge::windowReported() {
    // The post from the show event may run after the window was hidden again or destroyed; nothing
    // is attached then.
    if (!window_ || !window_->isVisible()) {
        return;
    }
    closed_ = false;
    // The platform window need not exist before the first show, so its signals are connected here
    // and not in the constructor. The flag keeps a second show from connecting again, which would
    // run each handler twice. The starting states are recorded so that the first signal is
    // compared with the state the window really had.
    if (QWindow* handle = window_->windowHandle(); handle && !windowHandleWatched_) {
        windowHandleWatched_ = true;
        wasFullscreen_ = window_->isFullScreen();
        wasMinimized_ = window_->isMinimized();
        connect(handle, &QWindow::windowStateChanged, this,
                [this](Qt::WindowState state) { windowStateChanged(state); });
        connect(handle, &QWindow::screenChanged, this, [this] {
            updatePower();
            coordinator_->publishPresence();
        });
    }
    // Set before applyRestore, so that the coordinator already holds the window, its output and
    // its presence when the restore runs.
    coordinator_->presence = &presence_;
    coordinator_->output = output_;
    coordinator_->attach(stageWindow_);
    // Taken and cleared in one step, so hiding and showing the window again does not replay the
    // restore.
    const auto restore = std::exchange(output_->pendingRestore, {});
    coordinator_->applyRestore(restore);
    // Opened by the operator: where it was last windowed on this screen, else centred.
    if (!placed_ && restore.kind == OutputRestorePolicy::Action::Kind::none) {
        coordinator_->placeWindowed();
    }
    // From here on eventFilter passes moves and resizes on to the coordinator, and a later show
    // skips placeWindowed.
    placed_ = true;
    coordinator_->publishPresence();
    placeOnPreferredDisplay();
    updatePower();
}

// Reacts to changes of the two flags, not to each signal: from windowed to maximized neither flag
// changes and nothing is called, while from windowed to full screen only the entry is reported.
void OutputStageBridge::windowStateChanged(Qt::WindowStates states) {
    const bool fullscreen = states.testFlag(Qt::WindowFullScreen);
    const bool minimized = states.testFlag(Qt::WindowMinimized);
    if (fullscreen != wasFullscreen_) {
        wasFullscreen_ = fullscreen;
        if (fullscreen) {
            coordinator_->windowDidEnterFullscreen();
        } else {
            coordinator_->windowDidExitFullscreen();
        }
    }
    if (minimized != wasMinimized_) {
        wasMinimized_ = minimized;
        if (minimized) {
            if (power_) {
                power_->release();
            }
        } else {
            updatePower();
        }
    }
}

void OutputStageBridge::screensChanged() {
    // The coordinator runs the placement in its own time, after its debounce, so the callback
    // holds the bridge weakly. Presence and power are brought up to date at once.
    coordinator_->screenParametersChanged(output_->preferredDisplayID(),
                                          [self = QPointer<OutputStageBridge>(this)] {
                                              if (self) {
                                                  self->placeOnPreferredDisplay();
                                              }
                                          });
    coordinator_->publishPresence();
    updatePower();
}

void OutputStageBridge::placeOnPreferredDisplay() {
    if (!window_ || window_->isFullScreen()) {
        return;
    }
    const auto target = OutputConfig::resolveTargetDisplay(
        output_->preferredDisplayID(), QtOutputStageScreens::availableDisplays());
    if (!target) {
        return;
    }
    QScreen* targetScreen = QtOutputStageScreens::screen(target->id);
    if (targetScreen == nullptr) {
        return;
    }
    // A window without a screen is taken to be on the primary or, with no primary, on the target
    // itself, in which case the ids match and nothing moves.
    QScreen* current = window_->screen();
    if (current == nullptr) {
        current = QGuiApplication::primaryScreen();
    }
    if (current == nullptr) {
        current = targetScreen;
    }
    const auto currentID = QtOutputStageScreens::describe(current);
    // Only a window on another display is moved: on 3 with target 5, it gets its windowed frame on
    // 5. One already on the target keeps its position.
    if (!currentID || currentID->id != target->id) {
        if (const auto screen = QtOutputStageScreens::describe(targetScreen)) {
            window_->setGeometry(toQRect(coordinator_->windowedFrame(*screen)));
        }
    }
}

void OutputStageBridge::pick(std::optional<DisplayID> id) {
    output_->setPreferredDisplayID(id);
    // Picking none leaves the intent as it was. Picking a display changes where the stage is, not
    // whether it is full screen: an intent of {7, true} and a pick of 9 give {9, true}. Without an
    // earlier intent, full screen starts as false.
    if (id) {
        const bool fullscreen = coordinator_->intent && coordinator_->intent->fullscreen;
        coordinator_->intent = OutputTopology::StageIntent{*id, fullscreen};
        coordinator_->rememberStageIfPresent();
    }
    placeOnPreferredDisplay();
}

void OutputStageBridge::toggleFullscreen() {
    if (!window_) {
        return;
    }
    // Told before the toggle, so the coordinator knows the coming change is the operator's by the
    // time the window reports it.
    coordinator_->noteOperatorToggledFullscreen();
    window_->raise();
    window_->activateWindow();
    // The toggle waits for a later turn, after the raise and activation have been requested; the
    // window may be gone by then, so it is held weakly.
    queue_.post([window = QPointer<OutputWindow>(window_)] {
        if (window) {
            window->toggleFullscreen();
        }
    });
}

}  // namespace lumetra
