// The cameras card's pictures for the screenshot tool: cameras-empty-demo-stopped.png and
// cameras-empty-demo-running.png, cameras-rows.png (program, mix, standby, paused, starting,
// waiting, offline, no frames, pinned, selected, weak and USB rows, with the battery variants),
// cameras-row-actions-below.png and cameras-row-two-lines.png (the narrow arrangements),
// cameras-health-popover.png, cameras-status-hint.png, cameras-sheet.png (tags and suggestions),
// cameras-blocked-collapsed.png and cameras-blocked-expanded.png, the alerts
// cameras-forget-alert.png (one camera, from its row), cameras-forget-selected-alert.png and
// cameras-readmit-alert.png.

#include "Media/DemoSource.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"
#include "ScreenshotSupport.h"
#include "TestSupport/FakeCameraPanelSource.h"
#include "TestSupport/TestReceiver.h"
#include "UI/Cameras/Qt/CameraMetadataSheet.h"
#include "UI/Cameras/Qt/CameraRowWidget.h"
#include "UI/Cameras/Qt/CamerasCard.h"
#include "UI/Cameras/Qt/StreamHealthDetailsView.h"
#include "UI/Cameras/Qt/USBExposureEntry.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Recordings/Qt/RecordPopover.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdio>
#include <filesystem>

namespace lumetra {

namespace {

using testing::FakeCameraPanelSource;

// Paints the widget at its current size, so callers resize and settle it first. DrawChildren alone
// leaves out the widget's own window background, and a new QImage starts with undefined pixels;
// the fill supplies the backdrop for both.
QImage grab(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(toQColor(Theme::bg));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Alternates between the two event sources because work run by one can post work to the other.
// Three rounds bound the wait, so a repeating timer cannot keep it here forever; a longer chain of
// hand-overs needs another call.
void settle(ManualMainQueue& queue) {
    for (int i = 0; i < 3; ++i) {
        queue.runUntilIdle();
        QApplication::processEvents();
    }
}

// A popover with the row it hangs from, on one picture.
QImage withPopover(QWidget& row, QWidget& popover) {
    // A top-level popover's geometry is in screen coordinates, so the row is mapped there too
    // before the rectangles are united. For a 900 × 60 row at (100, 100) and a 320 × 200 popover
    // at (300, 160), the union with its 8-pixel margin starts at (92, 92) and measures 916 × 276;
    // the row is drawn at (8, 8) and the popover at (208, 68).
    const QRect rowFrame(row.mapToGlobal(QPoint()), row.size());
    const QRect all = rowFrame.united(popover.geometry()).adjusted(-8, -8, 8, 8);
    QImage image(all.size(), QImage::Format_ARGB32);
    image.fill(toQColor(Theme::bg));
    row.render(&image, rowFrame.topLeft() - all.topLeft(), QRegion(), QWidget::DrawChildren);
    // Painted after the row, so the popover covers it wherever the two overlap.
    popover.render(&image, popover.geometry().topLeft() - all.topLeft(), QRegion(),
                   QWidget::DrawChildren);
    return image;
}

// The USB row's exposure entry over a store that holds manual exposure for it.
struct ManualExposure final : CameraExposureControls {
    void probe(const std::string&) override {}
    bool autoExposure(const std::string&) const override { return false; }
    QWidget* makePopoverContent(const std::string&, const std::string&, QWidget*) override {
        return nullptr;
    }
    // The callback is dropped and the subscription is empty; the answers above are constant, so
    // there is no change to announce.
    Subscription observe(std::function<void()>) override { return {}; }
};

}  // namespace

// Takes the pictures in a fixed sequence over one shared source: the empty card first, then the
// filled one, its popovers, the alerts and the sheet. A failed save turns the result false but
// does not stop the later pictures. A picture whose widget is not found is passed over and leaves
// the result as it was.
bool camerasShots(const std::filesystem::path& folder) {
    bool ok = true;
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    // The clock is pinned to the epoch, so nothing the demo derives from it varies between runs.
    DemoSource demo{queue.get(), [] { return std::chrono::system_clock::time_point{}; }};
    auto receiver = testing::makeTestReceiver();
    // Declared ahead of both cards, like the queue, demo and receiver, and so destroyed after
    // them.
    FakeCameraPanelSource source;
    {
        // The inner scope ends this card before the source is filled, so it only ever shows the
        // empty state.
        CamerasCard card(source, demo, receiver, *queue);
        card.resize(460, 360);
        card.show();
        settle(*queue);
        ok &= save(grab(card), folder / "cameras-empty-demo-stopped.png");
        demo.start(receiver);
        card.refresh();
        settle(*queue);
        ok &= save(grab(card), folder / "cameras-empty-demo-running.png");
        // Stopped here so that the demo is not running behind the rows pictures.
        demo.stop();
    }

    using Kind = CameraSourceKind;
    // The identity strings tie a slot to its entries in the collections below, so renaming one
    // means changing it everywhere, including the row lookups further down. The first slot is also
    // the one the metadata sheet edits at the end.
    source.slotList = {
        FakeCameraPanelSource::makeSlot("camera-1", "Stage left", Kind::wifi, {"wide", "stage"}),
        FakeCameraPanelSource::makeSlot("camera-2", "Drummer", Kind::android),
        FakeCameraPanelSource::makeSlot("camera-3", "Crowd", Kind::wifi),
        FakeCameraPanelSource::makeSlot("camera-4", "Keys", Kind::wifi),
        FakeCameraPanelSource::makeSlot("camera-5", "Booth", Kind::wifi),
        FakeCameraPanelSource::makeSlot("camera-6", "Side fill", Kind::wifi),
        FakeCameraPanelSource::makeSlot("camera-7", "Backstage", Kind::android),
        FakeCameraPanelSource::makeSlot("camera-8", "Balcony", Kind::wifi),
        FakeCameraPanelSource::makeSlot("camera-9", "Singer", Kind::wifi, {"close"}),
        FakeCameraPanelSource::makeSlot("camera-10", "Old phone", Kind::wifi),
        FakeCameraPanelSource::makeSlot("usb-1", "C922", Kind::usb, {"desk"}),
        FakeCameraPanelSource::makeSlot("mac-1", "Built-in", Kind::macHost)};
    // Being connected and having a status are set separately: camera-5, camera-6 and camera-8 are
    // listed here, and the statuses below tell them apart.
    source.connected = {"camera-1", "camera-2", "camera-3", "camera-4",  "camera-5",
                        "camera-6", "camera-8", "camera-9", "camera-10", "usb-1"};
    source.active = "camera-1";             // program
    source.mix = {"camera-1", "camera-2"};  // camera-2 in the mix
    source.paused = {"camera-4"};
    source.statuses["camera-5"] = SourceStatus::connecting();  // starting
    source.statuses["camera-6"] = SourceStatus::idle();        // waiting
    source.statuses["camera-8"] = SourceStatus::offline("No frames");
    source.pinned = "camera-9";
    source.weak = {"camera-10"};
    // camera-3 stands by; camera-7 and mac-1 are offline.
    const std::pair<const char*, CameraBatteryInfo> batteries[] = {
        {"camera-1", CameraBatteryInfo{82, false, 0, "nominal", {}}},
        {"camera-2", CameraBatteryInfo{45, true, 1, "fair", {}}},
        {"camera-3", CameraBatteryInfo{15, false, 2, "serious", {}}},
        {"camera-9", CameraBatteryInfo{8, false, 3, "critical", {}}}};
    for (const auto& [identity, battery] : batteries) {
        source.batteries[identity] = battery;
    }
    CameraStreamHealth health;
    health.identity = "camera-1";
    health.bitrateKbps = 2400;
    health.frameWidth = 1280;
    health.frameHeight = 720;
    health.decodedFPS = 30;
    health.appDeliveredFPS = 30;
    health.coalescedFPS = 3;
    health.packetLossPercent = 0.4;
    health.jitterMs = 12.5;
    health.roundTripMs = 18;
    health.framesDroppedDelta = 2;
    health.framesDroppedTotal = 57;
    health.decoderImplementation = "avdec_h264";
    source.healths["camera-1"] = health;
    // The same record is reused, so camera-10 keeps camera-1's bitrate, frame size, jitter and
    // round trip, and differs only in identity, packet loss and decoded rate.
    health.identity = "camera-10";
    health.packetLossPercent = 6;
    health.decodedFPS = 11;
    source.healths["camera-10"] = health;
    // None of these is a slot's identity, so no camera is both a row and blocked; camera-3b is a
    // different string from camera-3.
    source.blocked = {"camera-21", "camera-3b", "camera-100"};
    ManualExposure exposure;
    // The source keeps a plain pointer, so the object must live as long as the card may ask for
    // it; it is declared before the card for that.
    source.exposure = &exposure;

    CamerasCard card(source, demo, receiver, *queue);
    card.resize(900, 1100);
    card.show();
    settle(*queue);
    // A Ctrl-click on a row adds it to the selection.
    const auto ctrlClick = [&](const char* identity) {
        if (auto* row = card.row(identity)) {
            const QPoint inside(row->width() / 2, 12);
            // Only the release is sent, with no press before it. The button is named as the cause
            // while the held buttons are empty, as Qt reports a release. sendEvent delivers before
            // it returns, so the event can live on the stack.
            QMouseEvent release(QEvent::MouseButtonRelease, inside, row->mapToGlobal(inside),
                                Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
            QApplication::sendEvent(row, &release);
            settle(*queue);
        }
    };
    ctrlClick("camera-3");
    card.adjustSize();
    // The picture is as tall as the card, so the height comes from the size hint once the rows
    // exist; the earlier 1100 is provisional.
    card.resize(900, card.sizeHint().height());
    settle(*queue);
    ok &= save(grab(card), folder / "cameras-rows.png");
    auto* blockedToggle = card.findChild<QPushButton*>("cameras.blockedToggle");
    if (auto* blocked = card.findChild<QWidget*>("cameras.blocked")) {
        ok &= save(grab(*blocked), folder / "cameras-blocked-collapsed.png");
        if (blockedToggle) {
            blockedToggle->click();
            settle(*queue);
            // Expanding changes the height the section needs, and grab uses the current size, so
            // it is resized before the second picture.
            blocked->adjustSize();
            ok &= save(grab(*blocked), folder / "cameras-blocked-expanded.png");
        }
    }

    // The narrow arrangements of the program row.
    if (auto* program = card.row("camera-1")) {
        // A separate widget over the same model can take any width without the card's layout
        // setting it back.
        CameraRowWidget row(program->model(), {}, *queue);
        for (const auto& [width, file] : {std::pair{420, "cameras-row-actions-below.png"},
                                          {280, "cameras-row-two-lines.png"}}) {
            row.resize(width, 60);
            row.show();
            settle(*queue);
            // The arrangement, and with it the height, depends on the width. The width is
            // therefore applied and settled at a provisional height of 60 before the hint is read.
            row.resize(width, row.sizeHint().height());
            settle(*queue);
            ok &= save(grab(row), folder / file);
        }
        row.resize(900, row.sizeHint().height());
        settle(*queue);
        row.openHealthDetails();
        settle(*queue);
        // The details are the popover's content, so their parent widget is what gets captured and
        // closed.
        if (auto* details = row.healthDetails()) {
            ok &= save(withPopover(row, *details->parentWidget()),
                       folder / "cameras-health-popover.png");
            details->parentWidget()->close();
        }
    }
    if (auto* offline = card.row("mac-1")) {
        offline->openStatusHint();
        settle(*queue);
        if (auto* hint = offline->statusHint()) {
            ok &= save(withPopover(*offline, *hint->parentWidget()),
                       folder / "cameras-status-hint.png");
            hint->parentWidget()->close();
        }
    }

    // The alerts, each answered with Cancel: one camera's forget from its row, the selection's
    // forget, and re-admitting every blocked camera.
    if (auto* row = card.row("camera-2")) {
        ok &= alertShot(
            [row] {
                row->confirmForget("Forget camera?",
                                   QString::fromStdString(row->model().forgetMessage()));
            },
            folder / "cameras-forget-alert.png");
    }
    // Joins camera-3, selected before the rows picture, so the forget alert covers two cameras.
    ctrlClick("camera-4");
    if (auto* forget = card.findChild<QPushButton*>("cameras.selection")) {
        ok &=
            alertShot([forget] { forget->click(); }, folder / "cameras-forget-selected-alert.png");
    }
    if (auto* readmit = card.findChild<QPushButton*>("cameras.readmitAll")) {
        ok &= alertShot([readmit] { readmit->click(); }, folder / "cameras-readmit-alert.png");
    }

    // Camera-1 carries the tags wide and stage, so the sheet opens with tags already set.
    CameraMetadataSheet sheet(source.slotList[0], source.allTags());
    sheet.show();
    settle(*queue);
    ok &= save(grab(sheet), folder / "cameras-sheet.png");
    sheet.close();
    return ok;
}

}  // namespace lumetra
