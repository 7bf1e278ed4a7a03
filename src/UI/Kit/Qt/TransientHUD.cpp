/*
 * Shows a short message in a frameless window and takes it down after a delay. Each call first
 * cancels the pending hide and closes the current panel, so one message at most is up and a new
 * one gets its full duration. The panel is then built, measured from its label, placed on a screen
 * and shown before its hide task is scheduled. The panel and the task live in one shared state,
 * which the task checks before clearing it.
 */
#include "UI/Kit/Qt/TransientHUD.h"

#include "Platform/Runtime/MainQueue.h"
#include "UI/Kit/TransientHUDLayout.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

class HUDPanel final : public QWidget {
public:
    HUDPanel() : QWidget(nullptr, flags()) {
        setObjectName("transientHUD");
        // The message must not take the keyboard from the window being worked in; the flags below
        // ask the window system for the same.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        // Closing is the only way a panel is removed, and this makes it free the panel too.
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(background, QColor(0, 0, 0, 204));
    }

private:
    static Qt::WindowFlags flags() {
        Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput;
        // On X11 the window manager could still decorate, move or focus the panel, so it is
        // bypassed there. The hint has no meaning on other platforms.
        if (QGuiApplication::platformName() == "xcb") {
            flags |= Qt::X11BypassWindowManagerHint;
        }
        return flags;
    }
};

// The process's one panel and its hide task, kept until the process ends (never destroyed, so
// no timer is cancelled after its queue has gone).
struct HUDState {
    QPointer<QWidget> panel;
    TimerHandle hideTask;
};
// Created on first use and shared by all calls.
HUDState& state() {
    static auto* state = new HUDState;
    return *state;
}

// Null is accepted, for a panel already gone. close() deletes through the event loop, so the
// object still exists for a moment after this returns.
void takeDown(QWidget* panel) {
    if (panel) {
        panel->close();  // deletes it
    }
}

// Prefers the screen of the application's active window; with none active, as when another
// application is in front, the primary screen. Can be null when there is no screen.
QScreen* currentScreen() {
    if (QWidget* active = QApplication::activeWindow()) {
        if (QScreen* screen = active->screen()) {
            return screen;
        }
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace

void TransientHUD::show(const QString& message, double duration) {
    show(message, duration, MainQueue::shared());
}

void TransientHUD::show(const QString& message, double duration, MainQueue& queue) {
    HUDState& hud = state();
    hud.hideTask.cancel();
    takeDown(hud.panel);
    // Cleared by hand, because the QPointer stays set until the deferred deletion has run.
    hud.panel = nullptr;

    auto* panel = new HUDPanel;
    auto* label = new QLabel(message, panel);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    // Without a layout the label has no useful size until this call, and it must come after the
    // font is set or the old font would be measured.
    label->adjustSize();

    const Size labelSize{double(label->width()), double(label->height())};
    const Size panelSize = TransientHUDLayout::panelSize(labelSize);
    // Rounded up so that the label is not clipped: a width of 120.4 becomes 121. Positions are
    // rounded to the nearest pixel.
    panel->resize(int(std::ceil(panelSize.width)), int(std::ceil(panelSize.height)));
    const Point labelAt = TransientHUDLayout::labelOrigin(panelSize, labelSize);
    label->move(int(std::lround(labelAt.x)), int(std::lround(labelAt.y)));

    std::optional<Rect> area;
    if (const QScreen* screen = currentScreen()) {
        const QRect visible = screen->availableGeometry();
        area = Rect{double(visible.x()), double(visible.y()), double(visible.width()),
                    double(visible.height())};
    }
    const Point origin = TransientHUDLayout::panelOrigin(panelSize, area);
    panel->move(int(std::lround(origin.x)), int(std::lround(origin.y)));
    // A new window that stays on top shows above the others.
    panel->show();
    hud.panel = panel;

    // A weak pointer, as the panel may be closed and deleted by other means before the task runs.
    QPointer<QWidget> shown = panel;
    // A negative duration counts as 0, and the panel is then taken down as soon as the queue runs
    // the task.
    hud.hideTask = queue.scheduleOnce(std::max(duration, 0.0), [shown] {
        // Only the panel this task was made for is cleared, so a newer one would stay registered.
        if (state().panel == shown) {
            state().panel = nullptr;
        }
        takeDown(shown);
    });
}

// Null before the first message and again once the last one has been taken down.
QWidget* TransientHUD::panel() {
    return state().panel;
}

}  // namespace lumetra
