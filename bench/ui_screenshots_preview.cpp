// The live preview's pictures for the screenshot tool: preview-placeholder-qr-260.png and
// preview-placeholder-qr-160.png (a stand-in card where the pairing card goes),
// preview-placeholder-mark.png, preview-placeholder-wordmark.png, preview-placeholder-hint.png,
// preview-bottom-bar-playing.png, preview-bottom-bar-paused.png, preview-bottom-bar-tray.png,
// preview-audio-video-only.png, preview-audio-silenced.png, preview-audio-live.png and
// preview-panel-portrait.png (the panel at 9:16 with its placeholder and bottom bar).

#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "ProgramStandIn.h"
#include "Room/PreviewReceiver.h"
#include "TestSupport/TempDir.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Preview/Qt/AudioHUDChip.h"
#include "UI/Preview/Qt/LivePreview.h"
#include "UI/Preview/Qt/PreviewBottomBar.h"
#include "UI/Preview/Qt/PreviewPlaceholder.h"
#include "UI/Preview/Qt/PreviewPlaybackDouble.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>
#include <filesystem>

namespace lumetra {

namespace {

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
    auto* card = new QLabel("QR", parent);
    card->setAlignment(Qt::AlignCenter);
    card->setFixedSize(side, side);
    card->setStyleSheet("background: white; color: black; font-size: 40px; border-radius: 12px;");
    return card;
}

QWidget* trayStandIn(QWidget* parent) {
    auto* tray = new QLabel("composition tray", parent);
    tray->setAlignment(Qt::AlignCenter);
    tray->setFixedHeight(44);
    tray->setStyleSheet("background: rgba(255,255,255,30); color: white; border-radius: 10px;");
    return tray;
}

AudioHUDChip::Source audioSource(bool running) {
    AudioHUDChip::Source source;
    source.isRunning = [running] { return running; };
    source.level = [] { return 0.55; };
    source.volume = [] { return 0.8; };
    source.setVolume = [](double) {};
    return source;
}

}  // namespace

bool previewShots(const std::filesystem::path& folder, ManualMainQueue& queue) {
    bool ok = true;
    auto receiver = std::make_shared<NeutralPreviewReceiver>();
    const auto placeholderShot = [&](int width, int height, bool qr, const char* name,
                                     bool wordmark = true) {
        PreviewPlaceholder::Inputs inputs;
        inputs.receiver = receiver;
        if (qr) {
            inputs.makeQRCard = standInCard;
        }
        if (!wordmark) {
            inputs.artwork.wordmark.reset();
        }
        PreviewPlaceholder placeholder(inputs);
        placeholder.resize(width, height);
        placeholder.refresh();
        return saveShot(placeholder, folder / name);
    };
    ok &= placeholderShot(1100, 188 + 700, true, "preview-placeholder-qr-260.png");
    ok &= placeholderShot(320, 188 + 400, true, "preview-placeholder-qr-160.png");
    ok &= placeholderShot(900, 188 + 420, false, "preview-placeholder-mark.png");
    ok &= placeholderShot(900, 188 + 160, false, "preview-placeholder-wordmark.png");
    ok &= placeholderShot(900, 188 + 60, false, "preview-placeholder-hint.png");

    const auto barShot = [&](bool active, bool paused, bool recording, const char* name) {
        PreviewBottomBar::Inputs inputs;
        auto playback = std::make_unique<testing::PreviewPlaybackDouble>();
        playback->active = active;
        playback->paused = paused;
        playback->at = 75;
        playback->length = 312;
        playback->name = "Friday set · camera 2";
        inputs.playback = std::move(playback);
        inputs.isRecordingOutput = [recording] { return recording; };
        inputs.outputHasAudioTrack = [] { return true; };
        inputs.audio = audioSource(true);
        inputs.makeTray = trayStandIn;
        PreviewBottomBar bar(std::move(inputs), queue);
        bar.resize(900, bar.sizeHint().height());
        return saveShot(bar, folder / name);
    };
    ok &= barShot(true, false, true, "preview-bottom-bar-playing.png");
    ok &= barShot(true, true, false, "preview-bottom-bar-paused.png");
    ok &= barShot(false, false, false, "preview-bottom-bar-tray.png");

    const auto audioShot = [&](bool track, bool running, const char* name) {
        QWidget ground;
        ground.setAutoFillBackground(true);
        QPalette palette = ground.palette();
        palette.setColor(QPalette::Window, QColor(30, 30, 36));
        ground.setPalette(palette);
        auto* chip = new AudioHUDChip(audioSource(running), track, queue, &ground);
        chip->move(12, 12);
        ground.resize(chip->sizeHint() + QSize(24, 24));
        return saveShot(ground, folder / name);
    };
    ok &= audioShot(false, true, "preview-audio-video-only.png");
    ok &= audioShot(true, false, "preview-audio-silenced.png");
    ok &= audioShot(true, true, "preview-audio-live.png");

    {
        testing::TempDir dir;
        UserDefaults defaults((dir.path() / "defaults.json").string());
        OutputConfig output(defaults);
        output.setAspect(OutputConfig::Aspect::portrait);
        LivePreview::Inputs inputs;
        inputs.programView = new ProgramStandIn;
        inputs.receiver = receiver;
        inputs.output = &output;
        inputs.makeBottomBar = [&queue](QWidget* parent) -> QWidget* {
            PreviewBottomBar::Inputs bar;
            bar.makeTray = trayStandIn;
            return new PreviewBottomBar(std::move(bar), queue, parent);
        };
        LivePreview preview(std::move(inputs), queue);
        preview.resize(1000, 700);
        preview.refresh();
        ok &= saveShot(preview, folder / "preview-panel-portrait.png");
    }
    return ok;
}

}  // namespace lumetra
