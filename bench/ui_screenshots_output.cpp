// The stage output window's pictures for the screenshot tool: output-program-16x9.png,
// output-program-9x16.png, output-test-pattern.png, output-controls.png,
// output-display-popover.png, output-parked.png (the parked window on a scaled main screen)
// and output-close-question.png (the question on closing in full screen).

#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "ProgramStandIn.h"
#include "TestSupport/TempDir.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/OutputStageCoordinator.h"
#include "UI/Output/Qt/OutputWindow.h"
#include "UI/Output/Qt/OutputWindowControls.h"
#include "UI/Recordings/Qt/RecordPopover.h"
#include "UI/Show/Qt/ShowLivenessAlerts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace lumetra {

namespace {

bool savePicture(const QImage& image, const std::filesystem::path& path) {
    const bool saved = image.save(QString::fromStdString(path.string()), "PNG");
    std::printf("%s%s\n", path.c_str(), saved ? "" : " (not written)");
    return saved;
}

// Lets the controls' fade run its course.
void settle(int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The window as the screen shows it (render() leaves out the controls' opacity effect), else
// as drawn off screen.
QImage picture(QWidget& widget) {
    settle(100);
    if (QScreen* screen = widget.screen(); screen && QGuiApplication::platformName() == "xcb") {
        return screen->grabWindow(widget.winId()).toImage();
    }
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

bool outputShots(const std::filesystem::path& folder, ManualMainQueue& queue) {
    lumetra::testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    auto config = std::make_shared<OutputConfig>(defaults);
    OutputWindow window(config, {}, new ProgramStandIn, nullptr, &queue);
    window.controls()->displays = [] {
        return std::vector<OutputConfig::DisplayInfo>{{1, "MAIN"}, {2, "STAGE"}};
    };
    window.resize(960, 540);
    window.show();
    bool ok = savePicture(picture(window), folder / "output-program-16x9.png");
    config->setAspect(OutputConfig::Aspect::portrait);
    window.relayout();
    ok &= savePicture(picture(window), folder / "output-program-9x16.png");
    config->setAspect(OutputConfig::Aspect::widescreen);

    QEnterEvent enter(QPointF(900, 30), QPointF(900, 30), QPointF(900, 30));
    QApplication::sendEvent(&window, &enter);
    settle(300);
    window.relayout();
    ok &= savePicture(picture(window), folder / "output-controls.png");

    config->setPreferredDisplayID(2);
    window.controls()->togglePicker();
    if (RecordPopover* popover = window.controls()->picker()) {
        QImage image(popover->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        popover->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The popover under its button, over the window.
        QImage composed = picture(window);
        QPainter painter(&composed);
        painter.drawImage(window.mapFromGlobal(popover->pos()), image);
        painter.end();
        ok &= savePicture(composed, folder / "output-display-popover.png");
        popover->close();
    } else {
        std::printf("output-display-popover.png (no popover)\n");
        ok = false;
    }

    // Parked: the window at its parked frame on a 1920 x 1080 main screen, drawn at a third.
    {
        const Rect frame = OutputStageCoordinator::parkedFrame({0, 0, 1920, 1080});
        window.resize(int(frame.width), int(frame.height));
        QApplication::sendEvent(&window, &enter);
        QImage screen(640, 360, QImage::Format_ARGB32);
        screen.fill(toQColor(Theme::bg));
        QPainter painter(&screen);
        painter.drawImage(QRectF(frame.x / 3, frame.y / 3, frame.width / 3, frame.height / 3),
                          picture(window));
        painter.setPen(QColor(255, 255, 255, 90));
        painter.drawText(QRectF(12, 8, 300, 20), Qt::AlignLeft, "MAIN (1920 x 1080, at 1/3)");
        painter.end();
        ok &= savePicture(screen, folder / "output-parked.png");
    }

    // The test pattern over the whole window (its first image is slow on a software GPU).
    window.resize(960, 540);
    config->setAspect(OutputConfig::Aspect::portrait);
    config->setTestPattern(true);
    window.relayout();
    ok &= savePicture(picture(window), folder / "output-test-pattern.png");
    config->setTestPattern(false);

    // Closing in full screen asks; the picture is taken while the question waits.
    window.showFullScreen();
    bool grabbed = false;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->adjustSize();
            grabbed = savePicture(box->grab().toImage(), folder / "output-close-question.png");
            box->reject();
        }
    });
    ShowLiveness liveness;
    liveness.outputOnDisplay = "STAGE";
    liveness.camerasReceiving = 2;
    ShowLivenessAlerts::confirmCloseOutput(liveness);
    if (!grabbed) {
        std::printf("output-close-question.png (no question)\n");
    }
    return ok && grabbed;
}

}  // namespace lumetra
