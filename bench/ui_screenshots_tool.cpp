// Draws the header and the UI kit as PNG files, for looking at them without running a show.
//
//   ui_screenshots_tool <folder>
//
// Writes header-rest.png, header-live.png (pause, black and freeze on), header-busy.png (240 FPS
// and CPU 1600% in the narrowest header), rec-popover.png (with a
// stand-in list where the session picker goes), kit-gallery.png (cards, section labels, pulse
// dots, chips in a flow layout, an edge-fading strip), hud.png and the local server chip's
// server-missing.png, server-failed.png, server-starting.png and server-none.png, and prints each
// path. Runs on
// the window system there is (Xvfb), else on Qt's offscreen platform.

#include "UI/Header/HeaderShowControls.h"
#include "TestSupport/FakeShowReceiver.h"
#include "TestSupport/FakeShowRecordings.h"
#include "UI/Kit/Theme.h"
#include "UI/Kit/Qt/CardStyle.h"
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/EdgeFadeScrollView.h"
#include "UI/Kit/Qt/FlowLayout.h"
#include "UI/Header/Qt/HeaderActionButton.h"
#include "UI/Header/Qt/HeaderRow.h"
#include "UI/Header/Qt/HeaderShowControlsGrid.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/Preview/LocalServerBanner.h"
#include "UI/Preview/Qt/LocalServerChip.h"
#include "UI/Kit/Qt/PulseDot.h"
#include "UI/Recordings/Qt/RecordPopover.h"
#include "UI/Kit/Qt/SectionLabel.h"
#include "UI/Kit/Qt/TransientHUD.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace lumetra;

// The picture of a widget on the window background.
QImage onBackground(QWidget& widget) {
    widget.adjustSize();
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(toQColor(Theme::bg));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool save(const QImage& image, const std::filesystem::path& path) {
    const bool saved = image.save(QString::fromStdString(path.string()), "PNG");
    std::printf("%s%s\n", path.c_str(), saved ? "" : " (not written)");
    return saved;
}

// The session picker's place in the popover, until the recordings UI brings it.
QWidget* pickerStandIn(const SessionPickerBindings& bindings, QWidget* parent) {
    auto* list = new QWidget(parent);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(14, 14, 14, 14);
    column->addWidget(new SectionLabel("Session setup", list));
    for (const auto& camera : bindings.cameras) {
        column->addWidget(new QLabel(QString::fromStdString(camera.displayLabel), list));
    }
    list->setFixedWidth(260);
    return list;
}

QWidget* kitGallery(MainQueue& queue) {
    auto* gallery = new QWidget;
    auto* column = new QVBoxLayout(gallery);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    for (const bool elevated : {false, true}) {
        auto* card = new CardStyle(elevated, gallery);
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(14, 12, 14, 14);
        inside->addWidget(new SectionLabel(elevated ? "Elevated card" : "Card", card));
        auto* dots = new QHBoxLayout;
        dots->addWidget(new PulseDot(Theme::live, queue, false, card));
        dots->addWidget(new PulseDot(Theme::warn, queue, true, card));
        dots->addWidget(new PulseDot(Theme::danger, queue, false, card));
        dots->addStretch();
        inside->addLayout(dots);
        auto* chips = new QWidget(card);
        auto* flow = new FlowLayout(chips, 8);
        int index = 0;
        for (const char* label : {"Fit", "Fill", "Stretch", "Main display", "Second display",
                                  "Follow the beat", "Off"}) {
            auto* chip = new ChipButton(
                label, false, [] {}, chips);
            chip->setSelected(index++ == 1);
            flow->addWidget(chip);
        }
        chips->setFixedSize(320, flow->heightForWidth(320));
        inside->addWidget(chips);
        auto* strip = new QWidget;
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        for (int i = 1; i <= 12; ++i) {
            row->addWidget(new ChipButton(
                QString("Look %1").arg(i), true, [] {}, strip));
        }
        auto* fading = new EdgeFadeScrollView(24, strip, card);
        fading->setFixedWidth(320);
        inside->addWidget(fading);
        column->addWidget(card);
    }
    return gallery;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_screenshots_tool <folder>\n");
        return 2;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication application(argc, argv);
    applyDarkAppearance(application);
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    lumetra::testing::LiveStack stack;
    stack.queue->adoptCurrentThread();
    StylePipeline& pipeline = stack.buildPipeline();
    lumetra::testing::FakeShowReceiver receiver;
    receiver.cameras = {"phone-1", "phone-2"};
    receiver.slotNames["phone-1"] = "Stage left";
    receiver.connected = true;
    receiver.receiveFPS = 30;
    lumetra::testing::FakeShowRecordings recordings;
    HeaderShowControls controls(pipeline, &receiver, &recordings);
    HeaderStats readings;
    readings.renderFPS = 59.7;
    readings.processCPUPercent = 44.5;
    HeaderRow header(controls, [&] { return readings; }, *stack.queue, {&pipeline});
    header.setFixedWidth(460);
    bool ok = save(onBackground(header), folder / "header-rest.png");

    receiver.pause();
    pipeline.setBlackout(true);
    pipeline.setFrozen(true);
    header.refresh();
    header.showControls().refresh();
    ok &= save(onBackground(header), folder / "header-live.png");
    receiver.resume();
    pipeline.setBlackout(false);
    pipeline.setFrozen(false);
    header.showControls().refresh();

    // The widest stats line, in the narrowest header of the control panel.
    readings.renderFPS = 240;
    readings.processCPUPercent = 1600;
    header.setFixedWidth(380);
    header.refresh();
    ok &= save(onBackground(header), folder / "header-busy.png");
    readings.renderFPS = 59.7;
    readings.processCPUPercent = 44.5;
    header.setFixedWidth(460);
    header.refresh();

    header.showControls().setSessionPicker(pickerStandIn);
    header.show();
    header.showControls().button(HeaderShowControls::Button::record)->click();
    if (RecordPopover* popover = header.showControls().recordPopover()) {
        QImage image(popover->size(), QImage::Format_ARGB32);
        image.fill(toQColor(Theme::bg));
        popover->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        ok &= save(image, folder / "rec-popover.png");
        popover->hide();
    }

    std::unique_ptr<QWidget> gallery(kitGallery(*stack.queue));
    gallery->show();
    stack.queue->advance(0.3);  // the pulse dots part way through their pulse
    ok &= save(onBackground(*gallery), folder / "kit-gallery.png");

    TransientHUD::show("Diagnostics copied", 1.5, *stack.queue);
    if (QWidget* hud = TransientHUD::panel()) {
        QImage image(hud->size(), QImage::Format_ARGB32);
        image.fill(toQColor(Theme::surfaceHi));
        hud->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        ok &= save(image, folder / "hud.png");
    }
    // The server chip over a strip of the preview's black, as it sits along the preview's top.
    using State = ServerProcessManager::State;
    const struct {
        const char* file;
        State state;
        std::optional<double> startingSince;
    } chips[] = {
        {"server-missing.png", State::notFound(std::string(ServerProcessManager::notFoundHint)),
         std::nullopt},
        {"server-failed.png",
         State::failed("Port 7885 (WebSocket API) is used by another program \u2014 quit it (ss "
                       "-ltnp 'sport = :7885'), then Retry"),
         std::nullopt},
        {"server-starting.png", State::starting(), 0.0},
        {"server-none.png", State::running(4242), std::nullopt},
    };
    for (const auto& chip : chips) {
        QWidget strip;
        strip.setFixedSize(320, 44);
        strip.setAutoFillBackground(true);
        QPalette palette = strip.palette();
        palette.setColor(QPalette::Window, Qt::black);
        strip.setPalette(palette);
        auto* content = new LocalServerChipContent({}, {}, &strip);
        content->setBanner(
            LocalServerBannerPresenter::banner(chip.state, chip.startingSince, 10.5));
        content->adjustSize();
        content->move((strip.width() - content->width()) / 2, 8);
        strip.show();
        QImage image(strip.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        strip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        ok &= save(image, folder / chip.file);
    }
    return ok ? 0 : 1;
}
