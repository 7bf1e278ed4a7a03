// The live preview's pictures for the screenshot tool: preview-placeholder-qr-260.png and
// preview-placeholder-qr-160.png (a stand-in card where the pairing card goes),
// preview-placeholder-mark.png, preview-placeholder-wordmark.png, preview-placeholder-hint.png,
// preview-bottom-bar-playing.png, preview-bottom-bar-paused.png, preview-bottom-bar-tray.png,
// preview-audio-video-only.png, preview-audio-silenced.png, preview-audio-live.png,
// preview-panel-portrait.png (the panel at 9:16 with its placeholder and bottom bar), and the
// top bar's pictures over a stand-in picture: preview-bar-wide.png (a busy show) and the same at
// preview-bar-300.png, -200.png and -100.png, preview-rec-full.png, -compact.png and
// -minimal.png (with LOW DISK), preview-rec-failed.png, preview-save-issue.png (its popover
// open), preview-show-states.png, preview-output-off.png, preview-output-parked.png,
// preview-test.png, preview-sharing-receiving.png, preview-sharing-waiting.png,
// preview-camera-squeezed.png and preview-operator-chips.png.

#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "ProgramStandIn.h"
#include "Receiver/PreviewReceiver.h"
#include "TestSupport/TempDir.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Preview/Qt/AudioHUDChip.h"
#include "UI/Preview/Qt/LivePreview.h"
#include "UI/Preview/Qt/PersistenceHealthChip.h"
#include "UI/Preview/Qt/PreviewBottomBar.h"
#include "UI/Preview/Qt/PreviewPlaceholder.h"
#include "UI/Preview/Qt/PreviewPlaybackDouble.h"
#include "UI/Preview/Qt/PreviewTopBarRig.h"
#include "UI/Preview/Qt/RecordingStatusChip.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>
#include <filesystem>

namespace lumetra {

namespace {

// Shows the widget and runs pending events first, so that layout is done before the picture. Black
// stands behind whatever the widget leaves unpainted or translucent.
bool saveShot(QWidget& widget, const std::filesystem::path& path) {
    widget.show();
    QApplication::processEvents();
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const bool saved = image.save(QString::fromStdString(path.string()), "PNG");
    std::printf("%s%s\n", path.c_str(), saved ? "" : " (not written)");
    return saved;
}

// Stands in for the pairing card until it lands: a white square that says so.
QWidget* standInCard(int side, QWidget* parent) {
    // The signature is that of the placeholder's makeQRCard hook, which supplies the side. The
    // parent owns the label.
    auto* card = new QLabel("QR", parent);
    card->setAlignment(Qt::AlignCenter);
    card->setFixedSize(side, side);
    card->setStyleSheet("background: white; color: black; font-size: 40px; border-radius: 12px;");
    return card;
}

// Only the height is fixed, so the width is left to the layout of the bar that holds it.
QWidget* trayStandIn(QWidget* parent) {
    auto* tray = new QLabel("composition tray", parent);
    tray->setAlignment(Qt::AlignCenter);
    tray->setFixedHeight(44);
    tray->setStyleSheet("background: rgba(255,255,255,30); color: white; border-radius: 10px;");
    return tray;
}

// The readings are constants, so the pictures don't vary between runs, and setVolume ignores its
// argument. The flag is captured by value because the closures outlive this call.
AudioHUDChip::Source audioSource(bool running) {
    AudioHUDChip::Source source;
    source.isRunning = [running] { return running; };
    source.level = [] { return 0.55; };
    source.volume = [] { return 0.8; };
    source.setVolume = [](double) {};
    return source;
}

// The program picture the bar floats over: the demo camera's warm to cool sweep.
class PictureGround final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The gradient runs over the current width, so a narrow shot shows the same three colours as a
    // wide one, only closer together.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient sweep(0, 0, width(), 0);
        sweep.setColorAt(0, QColor(232, 132, 40));
        sweep.setColorAt(0.5, QColor(140, 160, 130));
        sweep.setColorAt(1, QColor(40, 190, 225));
        painter.fillRect(rect(), sweep);
    }
};

// The bar at `width` over the picture, 12 px in; with `extraBelow` of picture under it for a
// popover.
bool barShot(testing::PreviewTopBarRig& rig, int width, const std::filesystem::path& path,
             int extraBelow = 0, const std::function<void(PreviewTopBar&)>& before = {}) {
    PictureGround ground;
    auto bar = rig.makeBar(width, &ground);
    bar->move(12, 12);
    // Leaves 12 px on each side: a bar 1400 wide gets a ground 1424 wide. Extra picture is added
    // to the height alone.
    ground.resize(width + 24, bar->height() + 24 + extraBelow);
    ground.show();
    rig.settle(*bar);
    QApplication::processEvents();
    // Runs on a settled bar but before the picture, so a pop-up opened here is already up when the
    // loop below looks for it.
    if (before) {
        before(*bar);
    }
    // No fill is needed here, since the ground paints its whole rectangle with opaque colours.
    QImage image(ground.size(), QImage::Format_ARGB32);
    ground.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Pop-ups are windows of their own: drawn where they stand over the ground.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Qt::Popup includes the Qt::Window bit, so the masked flags are compared with the whole
        // value. A non-zero test would also let ordinary windows through.
        if (top != &ground && top->isVisible() && (top->windowFlags() & Qt::Popup) == Qt::Popup) {
            QPainter painter(&image);
            // The difference of the two global origins is the pop-up's place in the image. Parts
            // beyond the ground are cut off, which is why a caller asks for extra picture below.
            top->render(&painter, top->mapToGlobal(QPoint(0, 0)) - ground.mapToGlobal(QPoint(0, 0)),
                        QRegion(), QWidget::DrawChildren);
        }
    }
    const bool saved = image.save(QString::fromStdString(path.string()), "PNG");
    std::printf("%s%s\n", path.c_str(), saved ? "" : " (not written)");
    return saved;
}

// Each block starts a new rig, so one block's state can't show up in another's pictures. Within a
// block the state carries from shot to shot.
bool topBarShots(const std::filesystem::path& folder) {
    using Rig = testing::PreviewTopBarRig;
    bool ok = true;
    {
        Rig rig;
        rig.busyShow();
        ok &= barShot(rig, 1400, folder / "preview-bar-wide.png");
        // The same busy rig is used again, so these differ from the wide shot in width alone.
        for (int width : {300, 200, 100}) {
            ok &= barShot(rig, width, folder / ("preview-bar-" + std::to_string(width) + ".png"));
        }
    }
    {
        // Each form of the live chip at the widest width that shows it.
        Rig rig;
        // The shift turns mebibytes into bytes: 2300 << 20 is 2,411,724,800, more than a 32-bit
        // signed int holds, hence the LL.
        rig.record(RecordingTarget::output(), "Output", 3725, 2300LL << 20);
        rig.record(RecordingTarget::camera("phone-a"), "Stage left", 3600, 900LL << 20);
        rig.record(RecordingTarget::camera("phone-b"), "Drum cam", 3500, 870LL << 20);
        rig.lowDisk = "Only 3.1 GB left on the recordings disk.";
        using Variant = RecordingStatusChip::Model::LiveVariant;
        const std::pair<Variant, const char*> forms[] = {
            {Variant::full, "preview-rec-full.png"},
            {Variant::compact, "preview-rec-compact.png"},
            {Variant::minimal, "preview-rec-minimal.png"}};
        for (const auto& [variant, name] : forms) {
            PictureGround ground;
            auto* chip = new RecordingStatusChip(rig.recordingSource(), *rig.queue, &ground);
            int width = chip->sizeHint().width();
            chip->resize(width, chip->sizeHint().height());
            // Starts from the preferred width and narrows one pixel at a time, so the first match
            // is the widest. The limit of 20 ends the search if a form never appears.
            while (width > 20 && chip->shownVariant() != variant) {
                chip->resize(--width, chip->height());
            }
            chip->move(12, 12);
            // The ground can be sized only now, as the search has just settled the chip's width.
            ground.resize(width + 24, chip->height() + 24);
            ok &= saveShot(ground, folder / name);
        }
    }
    {
        Rig rig;
        rig.failures = {{RecordingTarget::output(), "the disk is full"},
                        {RecordingTarget::camera("phone-a"), "no frames for 10 s"}};
        ok &= barShot(rig, 700, folder / "preview-rec-failed.png");
    }
    {
        Rig rig;
        rig.health->record({"compositions", PersistenceHealth::Issue::Kind::corrupt,
                            "unexpected end of JSON at line 12", std::string("compositions.json.bad"),
                            {}});
        // The 120 px below make room for the popover. The chip is found by its object name, so
        // renaming it would leave the popover out of the picture.
        ok &= barShot(rig, 700, folder / "preview-save-issue.png", 120, [](PreviewTopBar& bar) {
            if (auto* save = bar.findChild<PersistenceHealthChip*>("chip.persistence")) {
                save->click();
                QApplication::processEvents();
            }
        });
    }
    {
        Rig rig;
        // All of these states are set on one rig, so a single picture shows how their chips sit
        // together.
        rig.pipeline->setBlackout(true);
        rig.pipeline->setFrozen(true);
        rig.show.currentMode = ShowReceiver::Mode::paused;
        rig.limitFlashes();
        ok &= barShot(rig, 900, folder / "preview-show-states.png");
    }
    {
        Rig rig;
        rig.receiver.connected = {"phone-a"};
        // The output goes full screen and then closes, so the bar is pictured after an output was
        // up, not before there was one.
        rig.presence.update(OutputPresence::State::fullscreen("Stage"));
        rig.presence.update(OutputPresence::State::closed());
        ok &= barShot(rig, 700, folder / "preview-output-off.png");
        rig.presence.update(OutputPresence::State::parked());
        ok &= barShot(rig, 700, folder / "preview-output-parked.png");
    }
    {
        Rig rig;
        rig.output.setTestPattern(true);
        ok &= barShot(rig, 700, folder / "preview-test.png");
        // Switched off again so that the sharing shots, taken with the same rig, don't carry the
        // test pattern.
        rig.output.setTestPattern(false);
        rig.sharing = PreviewTopBar::SharingState{true, true};
        ok &= barShot(rig, 700, folder / "preview-sharing-receiving.png");
        // Only the second flag differs from the receiving shot.
        rig.sharing = PreviewTopBar::SharingState{true, false};
        ok &= barShot(rig, 700, folder / "preview-sharing-waiting.png");
    }
    {
        Rig rig;
        // A long name in a narrow bar, to show how the camera's label gives way.
        rig.receiver.camera = "Front of house wide angle phone on the balcony rail";
        ok &= barShot(rig, 330, folder / "preview-camera-squeezed.png");
    }
    {
        Rig rig;
        // The identities count from 0 and the names from 1: cam0 is "Cam 0 + 1", that is "Cam 1",
        // and the last is cam3, "Cam 4".
        for (int i = 0; i < 4; ++i) {
            rig.receiver.departures.push_back({"cam" + std::to_string(i), std::to_string(i),
                                               "Cam " + std::to_string(i + 1), i});
        }
        rig.receiver.guests = 2;
        rig.receiver.pinnedMissing = true;
        // Counted back from the rig's own time, so the gap is five minutes by the clock the rig
        // goes by.
        rig.receiver.reachability = PairingReachability::noContact(rig.now - std::chrono::minutes(5));
        rig.localNetwork = LocalNetworkState::denied;
        rig.healthChip = SystemHealthAdvisory::Chip{"HOT", "Let the computer cool down."};
        ok &= barShot(rig, 1600, folder / "preview-operator-chips.png");
    }
    return ok;
}

}  // namespace

// Takes the placeholder, bottom bar, audio chip, panel and top bar shots in turn. Each helper
// builds its widget anew, while the receiver and the queue are shared. A failed shot makes the
// result false but doesn't stop the rest.
bool previewShots(const std::filesystem::path& folder, ManualMainQueue& queue) {
    bool ok = true;
    auto receiver = std::make_shared<NeutralPreviewReceiver>();
    const auto placeholderShot = [&](int width, int height, bool qr, const char* name,
                                     bool wordmark = true) {
        PreviewPlaceholder::Inputs inputs;
        inputs.receiver = receiver;
        // Without this hook the placeholder has no card to make, which leaves it to its mark,
        // wordmark or hint.
        if (qr) {
            inputs.makeQRCard = standInCard;
        }
        if (!wordmark) {
            inputs.artwork.wordmark.reset();
        }
        PreviewPlaceholder placeholder(inputs);
        placeholder.resize(width, height);
        // Comes after resize(), so that the placeholder is refreshed at the size it will be
        // pictured at.
        placeholder.refresh();
        return saveShot(placeholder, folder / name);
    };
    ok &= placeholderShot(1100, 188 + 700, true, "preview-placeholder-qr-260.png");
    ok &= placeholderShot(320, 188 + 400, true, "preview-placeholder-qr-160.png");
    // From here the width stays at 900 and no card is offered, so height alone separates the
    // three: 608, 348 and 248 px.
    ok &= placeholderShot(900, 188 + 420, false, "preview-placeholder-mark.png");
    ok &= placeholderShot(900, 188 + 160, false, "preview-placeholder-wordmark.png");
    ok &= placeholderShot(900, 188 + 60, false, "preview-placeholder-hint.png");

    // Within this function the name hides the barShot() above: this one pictures the bottom bar,
    // not the top bar.
    const auto barShot = [&](bool active, bool paused, bool recording, const char* name) {
        PreviewBottomBar::Inputs inputs;
        auto playback = std::make_unique<testing::PreviewPlaybackDouble>();
        playback->active = active;
        playback->paused = paused;
        // 75 of 312 puts the position at about 24 percent, clear of both ends.
        playback->at = 75;
        playback->length = 312;
        playback->name = "Friday set · camera 2";
        inputs.playback = std::move(playback);
        inputs.isRecordingOutput = [recording] { return recording; };
        inputs.outputHasAudioTrack = [] { return true; };
        inputs.audio = audioSource(true);
        inputs.makeTray = trayStandIn;
        // The inputs own the playback through a unique_ptr, so they can't be copied and have to be
        // moved into the bar.
        PreviewBottomBar bar(std::move(inputs), queue);
        bar.resize(900, bar.sizeHint().height());
        return saveShot(bar, folder / name);
    };
    ok &= barShot(true, false, true, "preview-bottom-bar-playing.png");
    ok &= barShot(true, true, false, "preview-bottom-bar-paused.png");
    // With playback inactive, this is the shot where the bar shows its tray.
    ok &= barShot(false, false, false, "preview-bottom-bar-tray.png");

    const auto audioShot = [&](bool track, bool running, const char* name) {
        QWidget ground;
        // A plain QWidget fills itself with the palette's Window colour only when asked. Otherwise
        // saveShot's black would show around the chip.
        ground.setAutoFillBackground(true);
        QPalette palette = ground.palette();
        palette.setColor(QPalette::Window, QColor(30, 30, 36));
        ground.setPalette(palette);
        auto* chip = new AudioHUDChip(audioSource(running), track, queue, &ground);
        chip->move(12, 12);
        ground.resize(chip->sizeHint() + QSize(24, 24));
        return saveShot(ground, folder / name);
    };
    // The first flag says whether there is an audio track and the second whether audio is running;
    // the three shots go from no track, to a track not running, to both.
    ok &= audioShot(false, true, "preview-audio-video-only.png");
    ok &= audioShot(true, false, "preview-audio-silenced.png");
    ok &= audioShot(true, true, "preview-audio-live.png");

    {
        testing::TempDir dir;
        // Kept in a temporary folder, so the portrait setting below doesn't reach any saved
        // settings outside it.
        UserDefaults defaults((dir.path() / "defaults.json").string());
        // The preview is handed a plain pointer to this, so it must stay declared before the
        // preview and thus be destroyed after it.
        OutputConfig output(defaults);
        output.setAspect(OutputConfig::Aspect::portrait);
        LivePreview::Inputs inputs;
        inputs.programView = new ProgramStandIn;
        inputs.receiver = receiver;
        inputs.output = &output;
        inputs.makeBottomBar = [&queue](QWidget* parent) -> QWidget* {
            PreviewBottomBar::Inputs bar;
            // Only the tray is supplied, so this bar has no playback to show.
            bar.makeTray = trayStandIn;
            return new PreviewBottomBar(std::move(bar), queue, parent);
        };
        LivePreview preview(std::move(inputs), queue);
        preview.resize(1000, 700);
        preview.refresh();
        ok &= saveShot(preview, folder / "preview-panel-portrait.png");
    }
    ok &= topBarShots(folder);
    // Stays after topBarShots(), whose rigs bring queues of their own, so that the caller's queue
    // is the last to adopt this thread.
    queue.adoptCurrentThread();
    return ok;
}

}  // namespace lumetra
