#pragma once

#include "UI/Output/OutputConfig.h"
#include "UI/Output/OutputStageWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace lumetra {

class MainQueue;
class OutputPresence;
class OutputStageCoordinator;
class OutputWindow;
class StagePowerAssertion;

// The application's screens for the stage display coordinator, the primary first.
class QtOutputStageScreens final : public OutputStageScreens {
public:
    std::vector<OutputScreen> screens() const override;
    std::optional<OutputScreen> focusedScreen() const override;

    // The screen as the coordinator sees it; its identifier is taken among all screens, so two
    // that would share one both use their connector names.
    static std::optional<OutputScreen> describe(QScreen* screen);
    // The displays the picker and the launch restore offer, in screen order.
    static std::vector<OutputConfig::DisplayInfo> availableDisplays();
    // The first screen with the identifier; none when no screen has it.
    static QScreen* screen(DisplayID id);
};

// Connects the output window to its stage display coordinator: reports the window when it is
// shown, follows the system's screen changes and the window's screen and state changes, places
// the window on the preferred display, handles display picks and the operator's full-screen
// toggle, and holds the display-sleep assertion while the window is on a screen. Kept by the
// window (OutputWindow::keep). Main thread.
class OutputStageBridge final : public QObject {
    Q_OBJECT
public:
    OutputStageBridge(OutputWindow& window, std::shared_ptr<OutputConfig> output,
                      OutputPresence& presence, std::unique_ptr<StagePowerAssertion> power,
                      MainQueue& queue, std::function<bool()> isTerminating);
    ~OutputStageBridge() override;

    OutputStageCoordinator& coordinator() const { return *coordinator_; }

    // The operator's pick in the display popover; none: "Follow window position".
    void pick(std::optional<DisplayID> id);
    // The full-screen button and F11.
    void toggleFullscreen();
    // Moves the windowed window onto the preferred display unless it already sits there.
    void placeOnPreferredDisplay();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowReported();
    void screensChanged();
    void watchScreen(QScreen* screen);
    void windowStateChanged(Qt::WindowStates states);
    bool attached() const;
    void updatePower();

    QPointer<OutputWindow> window_;
    std::shared_ptr<OutputConfig> output_;
    OutputPresence& presence_;
    std::unique_ptr<StagePowerAssertion> power_;
    MainQueue& queue_;
    QtOutputStageScreens screens_;
    std::shared_ptr<OutputStageWindow> stageWindow_;
    std::shared_ptr<OutputStageCoordinator> coordinator_;
    bool windowHandleWatched_ = false;
    bool wasFullscreen_ = false;
    bool wasMinimized_ = false;
    bool closed_ = false;
    // The window has been placed once: its frame changes are the operator's from then on.
    bool placed_ = false;
};

}  // namespace lumetra
