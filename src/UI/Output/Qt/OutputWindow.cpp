/*
 * Builds the stage window's child widgets and keeps their layout, the fading controls and the
 * full-screen state in step. Pointer enter and leave go to the visibility object, whose callback
 * starts the fade and may hide the cursor. Changes of the settings or the live stack are posted to
 * the queue and end in relayout(), which reads its inputs afresh and so can be repeated freely.
 * F11 and the full-screen disc, like Escape and the close disc in full screen, all pass through
 * operatorToggle(), so a handler set there sees each of them.
 */
#include "UI/Output/Qt/OutputWindow.h"

#include "LiveStack/StylePipeline.h"
#include "Platform/Runtime/MainQueue.h"
#include "UI/Output/OutputAspectBox.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/Qt/OutputWindowControls.h"
#include "UI/Program/Qt/TestPatternView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeySequence>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QWindow>

namespace lumetra {

OutputWindow::OutputWindow(std::shared_ptr<OutputConfig> output,
                           std::weak_ptr<StylePipeline> styles, QWidget* program, QWidget* parent,
                           MainQueue* queue)
    : QWidget(parent, Qt::Window),
      output_(std::move(output)),
      styles_(std::move(styles)),
      program_(program),
      testPattern_(new TestPatternView(this)),
      controls_(new OutputWindowControls(output_, this)),
      controlsOpacity_(new QGraphicsOpacityEffect(controls_)),
      controlsFade_(new QPropertyAnimation(controlsOpacity_, "opacity", this)),
      visibility_(queue != nullptr ? *queue : MainQueue::shared(),
                  [this](bool visible) { controlsVisibilityChanged(visible); }) {
    // Reparenting hides the program view and stacks it above the older children; the relayout() at
    // the end shows it again and lifts the controls over it.
    program_->setParent(this);
    testPattern_->setObjectName("outputTestPattern");
    setMinimumSize(minimumWidth, minimumHeight);
    // Without tracking, the window gets move events only while a button is held, and
    // mouseMoveEvent() could not bring the cursor back.
    setMouseTracking(true);
    // The controls start hidden.
    controlsOpacity_->setOpacity(0);
    controls_->setGraphicsEffect(controlsOpacity_);
    controls_->onToggleFullscreen = [this] { operatorToggle(); };
    controls_->onClose = [this] { leaveOrClose(); };
    // The pointer may have left over the popover: the delay starts when it closes.
    controls_->onPickerClosed = [this] {
        if (!underMouse()) {
            visibility_.pointerLeft();
        }
    };
    controlsFade_->setDuration(int(OutputWindowControlsModel::fadeSeconds * 1000));
    controlsFade_->setEasingCurve(QEasingCurve::InOutQuad);
    auto* fullscreen = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(fullscreen, &QShortcut::activated, this, &OutputWindow::operatorToggle);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &OutputWindow::leaveOrClose);
    // Changes are announced before they land: the layout follows on the next turn.
    const auto later = [self = QPointer<OutputWindow>(this), queue = &visibility_.queue()] {
        // The window may be gone by the time the posted call runs, so the pointer is tested then
        // and not when posting.
        queue->post([self] {
            if (self) {
                self->relayout();
            }
        });
    };
    outputObservation_ = output_->objectWillChange().connect(later);
    if (auto pipeline = styles_.lock()) {
        stylesObservation_ = pipeline->objectWillChange().connect(later);
    }
    relayout();
}

OutputWindow::~OutputWindow() {
    // The pending hide delay goes first, so that its callback cannot reach controls that are being
    // torn down. The companions are deleted by hand because QObject would delete its children only
    // after this class's members are gone; one that was already deleted reads as null, and
    // deleting null does nothing.
    visibility_.cancel();
    for (const auto& companion : companions_) {
        delete companion.data();
    }
}

void OutputWindow::keep(QObject* companion) {
    companion->setParent(this);
    companions_.emplace_back(companion);
}

double OutputWindow::controlsOpacity() const {
    return controlsOpacity_->opacity();
}

void OutputWindow::operatorToggle() {
    if (onToggleFullscreen) {
        onToggleFullscreen();
    } else {
        toggleFullscreen();
    }
}

void OutputWindow::toggleFullscreen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

void OutputWindow::leaveOrClose() {
    if (isFullScreen()) {
        operatorToggle();
    } else {
        close();
    }
}

void OutputWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native handle does not exist before the window is first created, so the connection waits
    // for a show. The flag keeps later shows from connecting again, which would run the slot twice
    // per change.
    if (QWindow* handle = windowHandle(); handle != nullptr && !stateWatched_) {
        stateWatched_ = true;
        connect(handle, &QWindow::windowStateChanged, this, &OutputWindow::windowStateChanged);
    }
}

void OutputWindow::windowStateChanged(Qt::WindowState state) {
    controls_->refresh(state == Qt::WindowFullScreen);
}

void OutputWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void OutputWindow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    visibility_.pointerEntered();
}

void OutputWindow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // The open display popover is a window of its own: the pointer over it is still here.
    if (controls_->picker() == nullptr) {
        visibility_.pointerLeft();
    }
}

void OutputWindow::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    // The flag spares the cursor call on the many moves made while the cursor is already shown.
    if (cursorHidden_) {
        cursorHidden_ = false;
        unsetCursor();
    }
}

void OutputWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        controls_->refresh(isFullScreen());
    }
}

void OutputWindow::controlsVisibilityChanged(bool visible) {
    controlsFade_->stop();
    // The fade starts from the opacity drawn now, so turning round midway does not jump: a pointer
    // that returns at 0.3 runs from 0.3 to 1.
    controlsFade_->setStartValue(controlsOpacity_->opacity());
    controlsFade_->setEndValue(visible ? 1.0 : 0.0);
    controlsFade_->start();
    // Hidden controls take no clicks.
    controls_->setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    if (visible) {
        controls_->refresh(isFullScreen());
        controls_->raise();
    } else if (isFullScreen()) {
        // Windowed, the cursor stays. Once hidden here it comes back only in mouseMoveEvent(), not
        // when the controls show again.
        cursorHidden_ = true;
        setCursor(Qt::BlankCursor);
    }
}

void OutputWindow::relayout() {
    // A pipeline that no longer exists counts as no blackout.
    const auto pipeline = styles_.lock();
    const bool blackout = pipeline && pipeline->isBlackout();
    // Blackout wins over the test pattern.
    const bool pattern = output_->testPattern() && !blackout;
    testPattern_->setVisible(pattern);
    program_->setVisible(!pattern);
    testPattern_->setGeometry(rect());
    const Rect box = outputAspectBox({double(width()), double(height())},
                                     OutputConfig::ratio(output_->aspect()));
    program_->setGeometry(
        QRect(qRound(box.x), qRound(box.y), qRound(box.width), qRound(box.height)));
    controls_->refresh(isFullScreen());
    controls_->adjustSize();
    const int inset = OutputWindowControlsModel::inset;
    // The row's width must be settled by adjustSize() before this line, as the left edge is
    // counted back from the right: a 150 wide row with an inset of 10 would start at 480 in a 640
    // wide window.
    controls_->move(width() - inset - controls_->width(), inset);
    controls_->raise();
}

}  // namespace lumetra
