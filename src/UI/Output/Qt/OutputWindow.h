#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "UI/Output/OutputWindowControlsModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace lumetra {

class MainQueue;
class OutputConfig;
class OutputWindowControls;
class StylePipeline;
class TestPatternView;

// The stage output window's content: black, the program view in the output's aspect box
// (fit or fill inside it), or the test pattern over the whole window while it is on and
// blackout is off. At least 640 x 360; F11 toggles full screen; Escape and the close disc leave
// full screen first and close the window when it is windowed. The row of controls at the top
// right shows while the pointer is over the window and fades 0.4 s after it leaves; in full
// screen the cursor then hides until the mouse moves. Main thread.
class OutputWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 360;

    // program: the window's program view, which the window takes over. queue: the controls'
    // hide delay and the relayout after a change; the shared queue when none.
    OutputWindow(std::shared_ptr<OutputConfig> output, std::weak_ptr<StylePipeline> styles,
                 QWidget* program, QWidget* parent = nullptr, MainQueue* queue = nullptr);
    ~OutputWindow() override;

    QWidget* programView() const { return program_; }
    TestPatternView* testPatternView() const { return testPattern_; }
    OutputWindowControls* controls() const { return controls_; }
    bool controlsVisible() const { return visibility_.visible(); }
    // The controls' opacity as drawn now (0 hidden, 1 shown; between while fading).
    double controlsOpacity() const;
    bool cursorHidden() const { return cursorHidden_; }

    // The operator's full-screen toggle (F11 and the full-screen button); the plain toggle when
    // none is set.
    std::function<void()> onToggleFullscreen;

    // Takes a child that serves the window and must go while the window is still whole: it is
    // deleted first in the window's destructor.
    void keep(QObject* companion);

    // Windowed into full screen, full screen back to windowed.
    void toggleFullscreen();
    // Out of full screen when in it, else closed (a close the application may still refuse).
    void leaveOrClose();
    // Shows the program or the test pattern and places them; on every change of the settings
    // or the live stack.
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void controlsVisibilityChanged(bool visible);
    void operatorToggle();
    // The full-screen state as the window system reports it.
    void windowStateChanged(Qt::WindowState state);

    std::shared_ptr<OutputConfig> output_;
    std::weak_ptr<StylePipeline> styles_;
    QWidget* program_;
    TestPatternView* testPattern_;
    OutputWindowControls* controls_;
    QGraphicsOpacityEffect* controlsOpacity_;
    QPropertyAnimation* controlsFade_;
    OutputControlsVisibility visibility_;
    bool cursorHidden_ = false;
    bool stateWatched_ = false;
    std::vector<QPointer<QObject>> companions_;
    Subscription outputObservation_;
    Subscription stylesObservation_;
};

}  // namespace lumetra
