// The pairing views' pictures for the screenshot tool: pairing-sheet-web.png and
// pairing-sheet-native.png, and the card's states: pairing-card-ready.png (web, with the
// caption and the short fingerprint), pairing-card-native.png, pairing-card-waiting.png,
// pairing-card-no-network.png, pairing-card-unavailable.png (Retry and the red dot),
// pairing-card-rescan.png and pairing-card-no-phone.png.

#include "ScreenshotSupport.h"
#include "Pairing/QRGenerator.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/FakePairingSource.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Pairing/Qt/PairingQRCard.h"
#include "UI/Pairing/Qt/PairingSheet.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

namespace lumetra {

namespace {

using testing::FakePairingSource;
using Mode = PairingQRCardModel::Mode;

// Several passes, because handling one event can post another, such as a layout request. The main
// queue isn't run here, so callers settle first.
QImage drawn(QWidget& widget) {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(toQColor(Theme::bg));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

bool pairingShots(const std::filesystem::path& folder, ManualMainQueue& queue) {
    // Alternates the two sources of work, since a queued task can post Qt events and an event can
    // queue a task. Three rounds is a fixed count, not a test that both are idle.
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            queue.runUntilIdle();
            QApplication::processEvents();
        }
    };
    // Builds a new source for each shot, so facts changed for one picture can't carry into the
    // next.
    const auto fresh = [] {
        auto source = std::make_shared<FakePairingSource>();
        source->current = FakePairingSource::readyFacts();
        source->code = QRGenerator::make(
            "lumetra://pair?i=10.77.0.2&x=8443&c=q6bUwU1Jd0OQFmWUU0Xyrw&fp=AB%3ACD&spki=0f1e", 320);
        return source;
    };
    bool ok = true;
    for (const Mode mode : {Mode::web, Mode::native}) {
        auto source = fresh();
        QWidget window;
        window.resize(700, 480);
        auto* sheet = new PairingSheet(source, queue, &window);
        sheet->show();
        settle();
        // The sheet is switched through its card after a first settle, and the second settle lets
        // the change show. The card shots below set their mode at construction instead.
        if (mode == Mode::native) {
            sheet->card().chooseMode(Mode::native);
        }
        settle();
        ok &= save(drawn(*sheet), folder / (mode == Mode::web ? "pairing-sheet-web.png"
                                                                  : "pairing-sheet-native.png"));
    }
    // Each change edits the ready facts in place, so a row names only what differs from them. The
    // first two rows change nothing and differ in mode alone.
    const struct {
        const char* file;
        Mode mode;
        std::function<void(PairingFacts&)> change;
    } cards[] = {
        {"pairing-card-ready.png", Mode::web, [](PairingFacts&) {}},
        {"pairing-card-native.png", Mode::native, [](PairingFacts&) {}},
        {"pairing-card-waiting.png", Mode::web,
         [](PairingFacts& f) {
             f.listenerReady = false;
             f.isRunning = false;
         }},
        {"pairing-card-no-network.png", Mode::web,
         [](PairingFacts& f) {
             f.hasNetwork = false;
             f.lanIP = "\u2014";
         }},
        {"pairing-card-unavailable.png", Mode::web,
         [](PairingFacts& f) {
             // Unlike the waiting row, this one leaves listenerReady alone and sets a failure text
             // with no server.
             f.tlsFailure = "no usable LAN address for the TLS certificate";
             f.hasServer = false;
             f.isRunning = false;
         }},
        {"pairing-card-rescan.png", Mode::web,
         [](PairingFacts& f) { f.networkChangedHint = true; }},
        {"pairing-card-no-phone.png", Mode::web,
         [](PairingFacts& f) { f.reachability = PairingReachability::noContact({}); }},
    };
    for (const auto& shot : cards) {
        auto source = fresh();
        // The facts are altered before the card is built, so the card never sees the ready state
        // first.
        shot.change(source->current);
        PairingQRCard::Options options;
        options.initialMode = shot.mode;
        PairingQRCard card(source, queue, options);
        card.show();
        settle();
        // Sized only after settling, because the contents decide the size and drawn() makes its
        // image from widget.size().
        card.adjustSize();
        ok &= save(drawn(card), folder / shot.file);
    }
    return ok;
}

}  // namespace lumetra
