// Draws the header and the UI kit as PNG files, for looking at them without running a show.
//
//   ui_screenshots_tool <folder>
//
// Writes header-rest.png, header-live.png (pause, black and freeze on), header-busy.png (240 FPS
// and CPU 1600% in the narrowest header), rec-popover.png (with a
// stand-in list where the session picker goes), kit-gallery.png (cards, section labels, pulse
// dots, chips in a flow layout, an edge-fading strip), hud.png and the local server chip's
// server-missing.png, server-failed.png, server-starting.png and server-none.png, the stream
// chip's stream-connecting.png, stream-live.png, stream-reconnecting.png and stream-failed.png,
// the STREAM section's stream-off.png, stream-key-saved.png, stream-custom-warning.png,
// stream-section-live.png and stream-start-error.png, settings-sheet.png and the sheet's states
// (ui_screenshots_settings.cpp), the USB
// exposure popover's exposure-probing.png (earlier controls under the progress row),
// exposure-unavailable.png, exposure-auto.png, exposure-manual.png, exposure-ae-only.png and
// exposure-none.png, the Auto Smart card's autosmart-off.png, autosmart-audio-off.png,
// autosmart-listening.png, autosmart-locked.png, autosmart-denied.png, autosmart-tuning.png,
// autosmart-pool-filters.png, autosmart-pool-effects.png and autosmart-pool-no-matches.png,
// the pipeline controls' bar-empty.png, bar-full.png, pills-on-off.png,
// panel-style.png, panel-effect-bare.png, panel-no-parameters.png, panel-custom.png,
// panel-ten.png, browser-filters.png (with the stack hint), browser-camera.png,
// browser-effects-no-matches.png, browser-presets-current.png, browser-presets-none.png,
// presets-menu.png, dialog-save.png and dialog-rename.png, the session picker's picker-all.png,
// picker-output-off.png and picker-no-cameras.png, recordings-strip.png, session-idle.png,
// session-playing.png, recording-rows.png, banner-clip.png and banner-session.png,
// recordings-empty.png, confirm-delete-recording.png and confirm-delete-session.png, the output
// window's pictures (ui_screenshots_output.cpp), the library card's library-*.png (sections,
// searches, presets, media, rows and the three text prompts; the delete
// confirmations are the confirm-delete pictures), the cameras card's cameras-*.png
// (ui_screenshots_cameras.cpp), the pairing sheet's and card's pairing-*.png
// (ui_screenshots_pairing.cpp), and prints each path. Runs on the window
// system there is (Xvfb), else on Qt's offscreen platform.

#include "Diagnostics/DiagnosticsActions.h"
#include "LiveStack/AutoSmartModeDirector.h"
#include "MediaServer/ServerCredentialsStore.h"
#include "MediaServer/ServerProcessManager.h"
#include "Output/Stream/FakeStreamPublisher.h"
#include "Pairing/QRGenerator.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Files/UserDefaults.h"
#include "Recording/RecordingStore.h"
#include "ScreenshotSupport.h"
#include "Styles/Style.h"
#include "TestSupport/FakePairingSource.h"
#include "TestSupport/FakeShowReceiver.h"
#include "TestSupport/FakeShowRecordings.h"
#include "TestSupport/FakeUVCCamera.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "TestSupport/TempDir.h"
#include "UI/AutoSmart/Qt/AutoSmartModeCard.h"
#include "UI/Cameras/Qt/USBExposurePopover.h"
#include "UI/Diagnostics/CrashReportPrompt.h"
#include "UI/Diagnostics/Qt/CrashReportAlert.h"
#include "UI/Diagnostics/Qt/DiagnosticsWindowDefaults.h"
#include "UI/Diagnostics/SupportContact.h"
#include "UI/Header/HeaderShowControls.h"
#include "UI/Header/Qt/HeaderActionButton.h"
#include "UI/Header/Qt/HeaderRow.h"
#include "UI/Header/Qt/HeaderShowControlsGrid.h"
#include "UI/Kit/Qt/CardStyle.h"
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/EdgeFadeScrollView.h"
#include "UI/Kit/Qt/FlowLayout.h"
#include "UI/Kit/Qt/PulseDot.h"
#include "UI/Kit/Qt/SectionLabel.h"
#include "UI/Kit/Qt/TransientHUD.h"
#include "UI/Kit/Theme.h"
#include "UI/Output/Qt/StreamChipView.h"
#include "UI/Output/Qt/StreamSettingsSection.h"
#include "UI/Preview/LocalServerBanner.h"
#include "UI/Preview/Qt/LocalServerChip.h"
#include "UI/Recordings/Qt/RecordPopover.h"
#include "UI/Settings/Qt/SettingsSheet.h"
#include "USBCameras/USBCameraControlsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <QLineEdit>
#include <QMenu>
#include <cstdio>
#include "Library/TemplateStore.h"
#include "LiveStack/BuiltInCatalogue.h"
#include "Styles/PipelineTestLooks.h"
#include "Styles/TunableDefaults.h"
#include "UI/Controls/PipelineControlActions.h"
#include "UI/Controls/PipelineControlRules.h"
#include "UI/Controls/Qt/BrowserParts.h"
#include "UI/Controls/Qt/PipelineBrowsers.h"
#include "UI/Controls/Qt/PipelinePills.h"
#include "UI/Controls/Qt/PresetButtons.h"
#include "UI/Controls/Qt/StylesBar.h"
#include "UI/Controls/Qt/TunablePanel.h"
#include "UI/Controls/Qt/TunablePopover.h"
#include "UI/Library/PipelineCategoryClassifier.h"
#include "UI/Library/PipelineMatching.h"
#include "UI/Library/Qt/MediaFolderChips.h"
#include "UI/Library/RecentPipelineTracker.h"

#include "Library/MediaStore.h"
#include "Recording/RecordingSessionGroup.h"
#include "UI/Library/Qt/CompactLibraries.h"
#include "UI/Library/Qt/MediaLibrarySection.h"
#include "UI/Library/Qt/PipelineLibraryCard.h"
#include "UI/Recordings/Qt/ActiveRecordingsStrip.h"
#include "UI/Recordings/Qt/PickerCheckbox.h"
#include "UI/Recordings/Qt/PlaybackBanner.h"
#include "UI/Recordings/Qt/RecordPopover.h"
#include "UI/Recordings/Qt/RecordingDeletePrompts.h"
#include "UI/Recordings/Qt/RecordingRows.h"
#include "UI/Recordings/Qt/RecordingsSection.h"
#include "UI/Recordings/Qt/SessionPicker.h"

#include <QMenu>
#include <QToolButton>
#include <fstream>

#include "Audio/ProgramAudioEngine.h"
#include "Receiver/ReceiverSettings.h"
#include "Render/RenderScaleController.h"
#include "UI/Onboarding/OnboardingState.h"
#include "UI/Onboarding/Qt/OnboardingSheet.h"
#include "UI/Output/OutputConfig.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace lumetra {
// The stage output window's pictures (ui_screenshots_output.cpp).
bool outputShots(const std::filesystem::path& folder, ManualMainQueue& queue);
bool compositionShots(const std::filesystem::path& folder, ManualMainQueue& queue);
bool previewShots(const std::filesystem::path& folder, ManualMainQueue& queue);
bool camerasShots(const std::filesystem::path& folder);
bool pairingShots(const std::filesystem::path& folder, ManualMainQueue& queue);
bool settingsStateShots(const std::filesystem::path& folder);

// Prints the path whether or not the write worked, so the output lists each picture that was
// tried, and the result feeds the exit status of the tool. It does not create folders; main makes
// the target first. An image without any size cannot be saved and comes back as false.
bool save(const QImage& image, const std::filesystem::path& path) {
    const bool saved = image.save(QString::fromStdString(path.string()), "PNG");
    std::printf("%s%s\n", path.c_str(), saved ? "" : " (not written)");
    return saved;
}

// A dialog drawn whole, scrolled to a place of its scroll area (0 top, 1 bottom).
QImage dialogImage(QWidget& dialog, double scrolled) {
    // Shown and given a round of events first, because the scroll bar has no useful range until
    // the layout has run. A dialog without a scroll area ignores `scrolled`.
    dialog.show();
    QApplication::processEvents();
    if (auto* area = dialog.findChild<QScrollArea*>()) {
        QScrollBar* bar = area->verticalScrollBar();
        // Maps the fraction onto the bar's range and cuts off the decimals: with a range of 0 to
        // 400, 0.75 gives 300.
        bar->setValue(int(bar->minimum() + scrolled * (bar->maximum() - bar->minimum())));
    }
    // Lets the widgets react to the new scroll position before they are drawn.
    QApplication::processEvents();
    QImage image(dialog.size(), QImage::Format_ARGB32);
    // DrawChildren leaves out the dialog's own window background, so the theme colour has to be
    // laid down first.
    image.fill(toQColor(Theme::bg));
    dialog.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The alert that `ask` brings up, drawn while it runs, then dismissed.
bool alertShot(const std::function<void()>& ask, const std::filesystem::path& path) {
    bool saved = false;
    // Needs an `ask` that blocks in the alert's own event loop: the timer fires inside that loop,
    // and its lambda refers to the locals of this call.
    QTimer::singleShot(50, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible()) {
                QApplication::processEvents();
                saved = save(alert->grab().toImage(), path);
                // Ends the alert's loop and lets `ask` return with the answer of a dismissed
                // alert, so none of these shots accepts what it is offered. The picture has been
                // taken by then.
                alert->reject();
            }
        }
    });
    ask();
    return saved;
}

}  // namespace lumetra

namespace {

using namespace lumetra;

// The picture of a widget on the window background.
QImage onBackground(QWidget& widget) {
    // Fits the widget to its contents. A width the caller has fixed stays as it is, so in that
    // case only the height follows. Callers that want a set size, such as the look-pool sheet,
    // render by themselves.
    widget.adjustSize();
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(toQColor(Theme::bg));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The stream chip in each state over a strip of the preview's black, and the STREAM section and
// the settings sheet over a front end with fake publishers.
bool saveStreamStates(const std::filesystem::path& folder) {
    // Three parts: chips drawn straight from a made-up state, then the STREAM section over one
    // shared StreamOutput that is taken from off to live step by step, then the whole sheet. The
    // order of the middle part matters, since each shot shows what the earlier lines left in the
    // output.
    bool ok = true;
    using State = StreamPublisherState;
    StreamStats stats;
    // 754 seconds are 12 minutes and 34 seconds, long enough for both parts of the time to have
    // two digits.
    stats.uptimeSeconds = 754;
    stats.bitrateKbps = 4512;
    stats.audioSource = StreamAudioSource::program;
    // The four chips get the same figures and host, so the differences between the pictures come
    // from the state alone.
    const struct {
        const char* file;
        State state;
    } chips[] = {
        {"stream-connecting.png", State::connecting()},
        {"stream-live.png", State::live({})},
        {"stream-reconnecting.png", State::reconnecting(2)},
        {"stream-failed.png", State::failed("NetStream.Publish.BadName")},
    };
    for (const auto& chip : chips) {
        QWidget strip;
        strip.setFixedSize(160, 44);
        auto* view = new StreamChipView(&strip);
        view->setModel(StreamChipModel(chip.state, stats, "a.rtmps.youtube.com"));
        // The strip has no layout, so the chip is sized to its hint once the model has set its
        // text, and then centred by hand: a chip 100 wide lands at x = (160 - 100) / 2 = 30.
        view->resize(view->sizeHint());
        view->move((strip.width() - view->width()) / 2, 8);
        strip.show();
        QImage image(strip.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        strip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        ok &= save(image, folder / chip.file);
    }

    // The queue, the folder, the defaults and the publisher factory come before the output that is
    // built on them, so they are destroyed after it.
    ManualMainQueue queue;
    lumetra::testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    lumetra::testing::FakePublisherFactory publishers;
    auto output = StreamOutput::make(
        lumetra::testing::smallStreamEnvironment(queue, defaults, dir / "data", publishers));
    // Puts a new section over the shared output for each picture. `set` acts on the section once
    // it is shown; the queue then runs so that its effects arrive, and refresh() picks them up
    // before the drawing.
    const auto shoot = [&](const char* file,
                           const std::function<void(StreamSettingsSection&)>& set) {
        QWidget frame;
        frame.setFixedWidth(SettingsSheet::sheetWidth - 32);
        auto* layout = new QVBoxLayout(&frame);
        // Owned by `frame`, which is a local of this call, so the section is gone before the
        // output changes for the next shot.
        auto* section = new StreamSettingsSection(output, false, &frame, &queue);
        layout->addWidget(section);
        frame.show();
        set(*section);
        queue.runUntilIdle();
        section->refresh();
        ok &= save(onBackground(frame), folder / file);
    };
    // Taken before the key is saved on the next line, so this is the section without one.
    shoot("stream-off.png", [](StreamSettingsSection&) {});
    (void)output->keyStore().save("a-saved-key");
    shoot("stream-key-saved.png", [](StreamSettingsSection&) {});
    // A custom service with an http address and not an rtmp one is the case the warning picture is
    // after.
    output->setSettings({StreamService::custom, "http://example.com/live", StreamPreset::p720_30});
    shoot("stream-custom-warning.png", [](StreamSettingsSection&) {});
    // With the address empty, the toggle in the next shot tries to start and runs into the error.
    // Going through the presenter takes the path of the section's own button, so the message ends
    // up where the section shows it.
    output->setSettings({StreamService::custom, "", StreamPreset::p720_30});
    shoot("stream-start-error.png",
          [](StreamSettingsSection& section) { section.presenter().toggle(); });
    output->setSettings({StreamService::custom, "rtmp://127.0.0.1/live", StreamPreset::p720_30});
    (void)output->start();
    std::int64_t tick = 0;
    // Feeds frames until the output asks the factory for a publisher, and gives up after 40 turns,
    // which is 40 / 30 or about 1.3 seconds of queue time. The tick rises by 2 per frame (2, 4, 6
    // and so on), and drain() lets the session finish its work before the condition is checked
    // again.
    for (int i = 0; i < 40 && !publishers.last(); ++i) {
        queue.advance(1.0 / 30);
        output->feed(tick += 2, std::nullopt);
        output->session()->drain();
    }
    // The fake publisher has no server to answer it, so the live state is reported by hand. The
    // queue has to run afterwards for the report to reach the output before the section is drawn.
    if (auto publisher = publishers.last()) {
        publisher->report(State::live({}));
    }
    queue.runUntilIdle();
    shoot("stream-section-live.png", [](StreamSettingsSection&) {});
    // Stopped before the sheet is built, so the sheet's picture shows a stream that is not
    // running.
    output->stop();

    SettingsSheet sheet(output, true, nullptr, &queue);
    sheet.show();
    queue.runUntilIdle();
    QApplication::processEvents();
    QImage image(sheet.size(), QImage::Format_ARGB32);
    image.fill(toQColor(Theme::bg));
    sheet.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    ok &= save(image, folder / "settings-sheet.png");
    return ok;
}

// The settings sheet over small owners, and the four onboarding steps.
bool settingsShots(const std::filesystem::path& folder) {
    // One set of owners serves two sheets: the first is drawn at the top, at the bottom and with
    // audio on, the second with a server that was not found. The onboarding part shares only the
    // defaults and the queue with them.
    bool ok = true;
    ManualMainQueue queue;
    lumetra::testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    OutputConfig output(defaults);
    RenderScaleController scale(RenderScaleController::Mode::automatic,
                                HardwareProfile::Tier::standard);
    auto engine = ProgramAudioEngine::create(0.8, &queue);
    // Makes the start of the capture succeed without touching the sound system, so the audio
    // toggle can be switched on on a machine with no audio at all.
    engine->captureStartOverride = [] { return true; };
    SettingsSheet::Owners owners;
    // Bare pointers to locals of this function. They stay valid because the sheets live in inner
    // blocks that end first.
    owners.output = &output;
    owners.renderScale = &scale;
    owners.programAudio = engine;
    owners.defaults = &defaults;
    owners.queue = &queue;
    // Two fixed devices, and below two fixed networks, so the lists look the same whatever
    // hardware the machine has.
    owners.listDevices = [](auto done) {
        done(
            {{"a.monitor", "Monitor of Null Output A"}, {"b.monitor", "Monitor of Null Output B"}});
    };
    owners.networkCandidates = [] {
        return std::vector<LANCandidate>{{"enp3s0", "192.168.1.20"}, {"wlp2s0", "192.168.1.31"}};
    };
    owners.installWarning = std::optional<std::string>();
    {
        SettingsSheet sheet(owners);
        sheet.resize(SettingsSheet::sheetWidth, 640);
        queue.runUntilIdle();
        ok &= save(dialogImage(sheet, 0), folder / "settings-top.png");
        ok &= save(dialogImage(sheet, 1), folder / "settings-bottom.png");
        // Looked up by object name. Without a match the next picture is still written, only with
        // the audio left off, so a renamed toggle shows up in the picture and not in the result.
        if (auto* toggle = sheet.findChild<QCheckBox*>("settings.toggle.audioOut")) {
            toggle->click();
        }
        queue.runUntilIdle();
        ok &= save(dialogImage(sheet, 0.7), folder / "settings-audio-on.png");
        // The sheet in the next block gets the same engine, so it is stopped here and the audio
        // turned on above does not carry on behind it.
        engine->stop();
    }
    {
        // LOCAL SERVER under the real supervisor with no janus on its search path.
        auto serverQueue = std::make_shared<ManualMainQueue>();
        auto store = std::make_shared<ServerCredentialsStore>(
            dir.path(), ServerCredentialsStore::Environment{},
            PersistenceHealth::create(serverQueue));
        ServerProcessManager::Settings settings;
        // Nothing is ever created at this path in the temporary folder, so the search comes up
        // empty even on a machine where janus is installed.
        settings.searchPaths = {(dir / "no-janus-here").string()};
        ServerProcessManager::Collaborators collaborators;
        collaborators.mainQueue = serverQueue;
        // The log is null because this run finds no program to start and so has no output to keep.
        auto server =
            std::make_shared<ServerProcessManager>(store, nullptr, settings, collaborators);
        server->start();
        // The supervisor reports on a queue of its own, apart from the one the sheet uses. It has
        // to run before the sheet is built, or the sheet would be drawn from a state that is still
        // on its way.
        serverQueue->runUntilIdle();
        // A copy, so the server is added for this sheet only.
        auto withServer = owners;
        withServer.serverProcess = server;
        SettingsSheet sheet(withServer);
        sheet.resize(SettingsSheet::sheetWidth, 640);
        queue.runUntilIdle();
        ok &= save(dialogImage(sheet, 1), folder / "settings-server-not-found.png");
        // The rotation alert, drawn while it runs, then dismissed.
        ok &= alertShot([&sheet] { SettingsSheet::confirmRotation(&sheet); },
                        folder / "settings-rotate-alert.png");
    }

    // The smallest receiver the onboarding sheet can work with. The answers are fixed apart from
    // `connected`, which the last shot fills, and the setters do nothing.
    struct Room final : ReceiverSettings, ObservableObject {
        std::set<std::string, std::less<>> connected;
        std::vector<CameraCaptureOption> availableCaptureOptions() const override { return {}; }
        std::optional<CameraCaptureOption> selectedCapture() const override { return {}; }
        void setSelectedCapture(std::optional<CameraCaptureOption>) override {}
        void handleNetworkChange() override {}
        std::set<std::string, std::less<>> connectedIdentities() const override {
            return connected;
        }
        std::optional<std::string> pairedName(const std::string&) const override { return {}; }
        std::optional<std::string> lanIP() const override { return "192.168.1.20"; }
    } room;
    {
        OnboardingState state(defaults);
        OnboardingSheet::Inputs inputs;
        inputs.state = &state;
        inputs.receiver = &room;
        inputs.queue = &queue;
        // Step 4's pairing card over a ready server.
        auto pairing = std::make_shared<lumetra::testing::FakePairingSource>();
        // Both the facts and the code are in place before the sheet is built, so its pairing card
        // starts out over a ready server.
        pairing->current = lumetra::testing::FakePairingSource::readyFacts();
        pairing->code = QRGenerator::make(
            "lumetra://pair?i=192.168.1.20&x=8443&c=q6bUwU1Jd0OQFmWUU0Xyrw&fp=AB%3ACD&spki=0f1e",
            320);
        inputs.pairing = pairing;
        OnboardingSheet sheet(inputs);
        // Steps count from 0 and file names from 1, so step 0 becomes onboarding-1.png. The fourth
        // step is handled apart, since its card needs time and is drawn in three variants.
        for (int step = 0; step < 3; ++step) {
            sheet.setStep(step);
            ok &= save(dialogImage(sheet),
                       folder / ("onboarding-" + std::to_string(step + 1) + ".png"));
        }
        sheet.setStep(3);
        // The card makes the browser's code off the main thread: wait for it.
        const auto settled = [&] {
            // Waits a fixed 50 turns of at least 10 ms, about half a second, without checking
            // whether the code has arrived. Each turn runs both the queue and Qt's events, since
            // the finished code may need either to reach the card. Returning the sheet lets the
            // wait sit inside the call that draws it.
            for (int turn = 0; turn < 50; ++turn) {
                queue.runUntilIdle();
                QApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return &sheet;
        };
        ok &= save(dialogImage(*settled()), folder / "onboarding-4-web.png");
        sheet.setPairingMode(OnboardingSteps::PairingMode::native);
        ok &= save(dialogImage(*settled()), folder / "onboarding-4-native.png");
        // Filling the set tells nobody. Switching the mode back to web right after it is what
        // makes the sheet look again, and the wait then gives the card time to settle.
        room.connected = {"demo-source", "bench-1"};
        sheet.setPairingMode(OnboardingSteps::PairingMode::web);
        ok &= save(dialogImage(*settled()), folder / "onboarding-4-live.png");
    }
    // The step's earlier cards go on a deferred delete and post to this queue as they go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    queue.runUntilIdle();
    return ok;
}

// The session picker's place in the popover, until the recordings UI brings it.
QWidget* pickerStandIn(const SessionPickerBindings& bindings, QWidget* parent) {
    // Lists the cameras as plain labels and reports nothing back through the bindings, so it only
    // shows how a list sits in the popover. `parent` owns the result. recordingsShots later puts
    // the real SessionPicker in its place.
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

// The exposure popover over a store whose one camera is a scripted UVC device, in the states a
// person checks by eye.
bool exposureShots(const std::filesystem::path& folder) {
    // Takes one store and one popover through the states in a fixed order. Between the shots only
    // the fake device's answers or the settings change, followed by a new probe, so each picture
    // also shows the popover coming from the state before it.
    lumetra::testing::TempDir dir;
    auto queue = std::make_shared<ManualMainQueue>();
    auto device = lumetra::testing::FakeUVCDevice::webcam();
    // The opener below captures this flag and the two sets of bits by reference, so a change takes
    // effect at the next probe. They are declared before the store, whose opener uses them, and so
    // outlive it.
    bool plugged = true;
    std::uint32_t cameraBits = 0x0A, processingBits = 0x0301;
    USBCameraControlsStore::Configuration c;
    c.directory = dir.path();
    c.health = PersistenceHealth::create(queue);
    c.mainQueue = queue;
    c.backgroundSaves = false;
    // A null camera is how an unplugged device looks to the store; it leads to the unavailable
    // picture.
    c.openCamera = [&](const std::string&) -> std::unique_ptr<UVCCamera> {
        return plugged ? device->open(cameraBits, processingBits) : nullptr;
    };
    auto store = USBCameraControlsStore::make(std::move(c));
    const std::string identity = "usb-0011223344556677";
    USBExposurePopover popover(identity, "Stage left", store);
    popover.show();
    // The order matters: first the store's device work finishes, then the queue delivers its
    // results, then Qt handles what that caused, and only then does the popover read the store
    // again.
    auto settle = [&] {
        store->drainIO();
        queue->runUntilIdle();
        QApplication::processEvents();
        popover.refresh();
    };
    // The states show different numbers of controls, so the popover is fitted again for each
    // picture. It is laid over the raised surface colour and not over the window background, which
    // is why onBackground is not used.
    auto shot = [&](const char* name) {
        popover.adjustSize();
        QImage image(popover.size(), QImage::Format_ARGB32);
        image.fill(toQColor(Theme::surfaceHi));
        popover.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return save(image, folder / name);
    };
    // No probe has been asked for yet, so the store knows nothing about this camera.
    bool ok = shot("exposure-none.png");
    plugged = false;
    store->probe(identity);
    settle();
    ok &= shot("exposure-unavailable.png");
    plugged = true;
    store->probe(identity);
    settle();
    ok &= shot("exposure-auto.png");
    // The earlier shot had automatic exposure on. Turning it off and giving a time and a gain is
    // what brings up the manual controls with values in them.
    store->update(identity, [](USBCameraControlSettings& s) {
        s.autoExposure = false;
        s.exposureTime = 333;
        s.gain = 96;
    });
    settle();
    ok &= shot("exposure-manual.png");
    // Not settled on purpose: the queue is not run, so the result of this probe cannot arrive and
    // the popover is caught with the progress row over the controls of the last shot.
    store->probe(identity);
    QApplication::processEvents();
    popover.refresh();
    ok &= shot("exposure-probing.png");
    // Finishes the probe still under way before the bits change, so that probe does not see a mix
    // of old and new values.
    settle();
    // 0x02 keeps one of the two bits set in 0x0A, and the processing bits are cleared, so the
    // device offers automatic exposure and nothing else.
    cameraBits = 0x02;
    processingBits = 0;
    store->probe(identity);
    settle();
    ok &= shot("exposure-ae-only.png");
    return ok;
}

// Returns a widget without a parent, which the caller owns; everything inside hangs off it. The
// pulse dots run on `queue`, so the queue has to outlive the gallery, and moving its clock moves
// the pulse.
QWidget* kitGallery(MainQueue& queue) {
    auto* gallery = new QWidget;
    auto* column = new QVBoxLayout(gallery);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // The same contents twice, first in a plain card and then in an elevated one, so the two can
    // be compared in one picture.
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
            // Selects the second chip only: `index` is 1 when "Fill" comes round.
            chip->setSelected(index++ == 1);
            flow->addWidget(chip);
        }
        // The height of a flow layout depends on its width, because the chips wrap. It is asked
        // for at 320 and both are fixed together, so no wrapped line is cut off.
        chips->setFixedSize(320, flow->heightForWidth(320));
        inside->addWidget(chips);
        auto* strip = new QWidget;
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        // Twelve chips are far wider than the 320 the scroll view gets, so the row runs over its
        // edge and the fade can be seen.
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

// A look that only has a name, for the Auto Smart sheets.
template <typename Base>
class NamedLook final : public Base {
public:
    // `Base` says what the look does with a picture, and this class adds what the sheets list: the
    // id, the name, the cost and whether it needs the person mask. One template can thus serve
    // filters and visualizers alike.
    NamedLook(std::string id, std::string name, PerformanceCost cost, bool mask)
        : id_(std::move(id)), name_(std::move(name)), cost_(cost), mask_(mask) {}
    // A view into the member, so it is good only for as long as the look exists; the same goes for
    // name().
    std::string_view id() const override { return id_; }
    std::string_view name() const override { return name_; }
    PerformanceCost performanceCost() const override { return cost_; }
    bool usesPersonMask() const override { return mask_; }

private:
    std::string id_, name_;
    PerformanceCost cost_;
    bool mask_;
};

// Passes the picture through unchanged. It leaves id() and name() to NamedLook.
class ShotStyle : public Style {
public:
    Image apply(const Image& image, const StyleContext&) override { return image; }
};

// Hands back no picture, since the sheets only list these looks and do not run them.
class ShotVisualizer : public Visualizer {
public:
    VisualizerBlend blend() const override { return VisualizerBlend::sourceOver; }
    std::optional<Image> render(const VisualizerFrame&) override { return std::nullopt; }
};

// Audio control without a microphone or beat tracking. The switch on the card flips `running`
// through start() and stop(), while the shots set the other flags themselves to reach states such
// as locked or denied.
struct ShotAudio final : AutoSmartAudioControl {
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    bool isStarting() const override { return false; }
    bool permissionDenied() const override { return denied; }
    bool hasStableGrid() const override { return stable; }
    double bpm() const override { return tempo; }
    bool running = false, denied = false, stable = false;
    double tempo = 0;
};

// The Auto Smart card in each state, its tuning sheet and its look-pool sheet.
bool autoSmartShots(const std::filesystem::path& folder) {
    // Builds a small catalogue, then one card that is walked from off to denied by its switches
    // and by the audio flags. The tuning sheet and the look-pool sheet follow over the same
    // pipeline.
    lumetra::testing::LiveStack stack;
    // Time comes from the manual queue and each draw gives 0.5, so whatever the director picks is
    // the same on every run.
    auto director = std::make_shared<AutoSmartModeDirector>(
        AutoSmartModeDirector::Dependencies{.queue = stack.queue.get(),
                                            .now = stack.queue->clock(),
                                            .draw = [] { return 0.5; },
                                            .defaults = &stack.defaults});
    // The factory returns the director made above and does not build one of its own, so the
    // pipeline works with the instance that got these dependencies. It has to be in the catalogue
    // before buildPipeline() reads it.
    stack.catalogue.effects.push_back(
        {"auto-smart-mode", "AutoSmartModeDirector", {}, [director](const EffectArguments&) {
             return director;
         }});
    struct Row {
        const char* id;
        const char* name;
        PerformanceCost cost;
        bool mask;
    };
    // The factory lambdas copy `row`, because the list in this loop is a temporary and the
    // factories run later. The names it points to are string literals and last for the whole
    // program.
    for (const Row& row : {Row{"passthrough", "None", PerformanceCost::low, false},
                           Row{"bloom", "Bloom", PerformanceCost::low, false},
                           Row{"film-grain", "Film Grain", PerformanceCost::low, false},
                           Row{"palette-map", "Palette Map", PerformanceCost::low, false},
                           Row{"strobe", "Strobe", PerformanceCost::low, false},
                           Row{"person-blur", "Person Blur", PerformanceCost::high, true}}) {
        stack.catalogue.styles.push_back({row.id, "NamedLook", row.name, {}, [row] {
                                              return std::make_shared<NamedLook<ShotStyle>>(
                                                  row.id, row.name, row.cost, row.mask);
                                          }});
    }
    for (const Row& row :
         {Row{"viz-ghost-echo-wall", "Ghost Echo Wall", PerformanceCost::low, false},
          Row{"viz-silhouette-corona", "Silhouette Corona", PerformanceCost::medium, true},
          Row{"viz-bands", "Bands", PerformanceCost::high, false}}) {
        stack.catalogue.visualizers.push_back(
            {VisualizerGroup::firstSingles, row.id, "NamedLook", [row] {
                 return std::make_shared<NamedLook<ShotVisualizer>>(row.id, row.name, row.cost,
                                                                    row.mask);
             }});
    }
    stack.queue->adoptCurrentThread();
    StylePipeline& pipeline = stack.buildPipeline();
    // The card takes ownership of the audio control. The reference kept here is for setting its
    // flags between shots and is good only while the card exists.
    auto owned = std::make_unique<ShotAudio>();
    ShotAudio& audio = *owned;
    AutoSmartModeCard card(pipeline, std::move(owned), stack.defaults, *stack.queue, {&pipeline},
                           [] { return 0.0; });
    card.setFixedWidth(360);
    card.show();
    bool ok = save(onBackground(card), folder / "autosmart-off.png");
    // Clicked and not set, so the change goes through the same path as a person's click. With the
    // audio not yet running, the card comes to its audio-off state.
    card.autoSmartSwitch()->click();
    ok &= save(onBackground(card), folder / "autosmart-audio-off.png");
    // This calls start() on the audio control. `stable` is still false, so the card listens
    // without having found a beat.
    card.audioSwitch()->click();
    ok &= save(onBackground(card), folder / "autosmart-listening.png");
    // Plain fields notify nobody, so the card has to be refreshed after they change. A stable grid
    // together with a tempo gives the locked picture.
    audio.stable = true;
    audio.tempo = 127.5;
    card.refresh();
    ok &= save(onBackground(card), folder / "autosmart-locked.png");
    // The flags of the locked state are cleared as well, so that the refusal is the only thing the
    // card has to show.
    audio.stable = false;
    audio.running = false;
    audio.denied = true;
    card.refresh();
    ok &= save(onBackground(card), folder / "autosmart-denied.png");

    std::unique_ptr<QDialog> tuning(card.makeTuningSheet());
    // The unique_ptr deletes the sheet, so it must not delete itself on closing too; otherwise it
    // would be deleted twice.
    tuning->setAttribute(Qt::WA_DeleteOnClose, false);
    ok &= save(onBackground(*tuning), folder / "autosmart-tuning.png");

    AutoSmartLibrarySheet pool(pipeline, stack.defaults);
    // Given a set size, since the sheet would otherwise shrink or grow with its list. This is also
    // why `shot` renders by itself and does not use onBackground, which would fit the sheet again.
    pool.resize(620, 640);
    const auto shot = [&](const char* file) {
        QImage image(pool.size(), QImage::Format_ARGB32);
        image.fill(toQColor(Theme::bg));
        pool.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return save(image, folder / file);
    };
    pool.show();
    ok &= shot("autosmart-pool-filters.png");
    pool.sectionPicker()->setCurrentIndex(1);
    ok &= shot("autosmart-pool-effects.png");
    // Goes back from the effects to the filters, so the search without a match is shown on the
    // same list as the first picture.
    pool.sectionPicker()->setCurrentIndex(0);
    pool.searchField()->setText("no such look");
    ok &= shot("autosmart-pool-no-matches.png");
    pool.hide();
    return ok;
}

}  // namespace

// The crash prompt after a crash and after a stall, the export failure and the no-mail alert.
bool supportShots(const std::filesystem::path& folder, ManualMainQueue& queue) {
    // Raises each alert through the code that shows it in the program, with made-up outcomes, then
    // finds the message box and draws it. No crash, export or mail takes place.
    lumetra::testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    QWidget window;
    window.resize(720, 480);
    window.show();
    bool ok = true;
    // A missing box counts as a failure and is printed by name, so an alert that no longer appears
    // is not passed over in silence. done(0) closes the box before the next alert comes up.
    auto grabBox = [&](QMessageBox* box, const char* file) {
        if (box == nullptr) {
            std::printf("%s (no alert)\n", file);
            return false;
        }
        box->show();
        box->adjustSize();
        const bool saved = save(box->grab().toImage(), folder / file);
        box->done(0);
        return saved;
    };
    using Outcome = CrashCapture::PreviousSessionOutcome;
    for (const auto& [outcome, file] :
         {std::pair{Outcome::crashed("crash-2026-12-17T02-41-21.000Z.log"),
                    "crash-prompt-crashed.png"},
          std::pair{Outcome::stalled("crash-2026-12-17T02-41-22.000Z.log"),
                    "crash-prompt-stalled.png"}}) {
        // Both rounds use the same defaults, so the mark of an acknowledged prompt is cleared
        // first and each outcome starts as one that nobody has answered.
        defaults.remove(CrashReportPrompt::acknowledgedKey);
        auto prompt = CrashReportPrompt::make(outcome, defaults, queue);
        CrashReportAlert alert(prompt, window);
        prompt->windowAppeared([] { return false; }, {});
        ok &= grabBox(alert.alert(), file);
    }
    auto actions = DiagnosticsActions::make(queue);
    installDiagnosticsWindowDefaults(*actions, queue, [&]() -> QWidget* { return &window; });
    // Calls the announcer directly with the text of a failed export, so the alert is shown without
    // zipping anything.
    actions->failureAnnouncer("The support bundle could not be zipped (zipFailed(1))");
    // Found by object name among the children of `window`. If the name or the parent changes, the
    // lookup gives null and grabBox reports the alert as missing.
    ok &= grabBox(window.findChild<QMessageBox*>("exportFailedAlert"), "export-failed.png");
    SupportContact::defaultActions().alert(SupportContact::noMailMessage());
    ok &= grabBox(window.findChild<QMessageBox*>("noMailAlert"), "no-mail.png");
    // The default actions are shared by the whole program, while the window used for these alerts
    // is local to this function, so they are cleared before it goes.
    SupportContact::setDefaultActions({});
    return ok;
}

// An effect with no parameters, for the panel that has nothing to adjust.
class ShotBareEffect final : public lumetra::testing::TestEffect {
public:
    using TestEffect::TestEffect;
    std::vector<TunableParameter> parameters() override { return {}; }
};

// A filter with ten sliders, to see how a long panel is laid out.
class ShotTenStyle final : public lumetra::testing::TestStyle {
public:
    using TestStyle::TestStyle;
    std::vector<TunableParameter> parameters() override {
        std::vector<TunableParameter> list;
        // Ids count from 0 and titles from 1, so `p0` is "Parameter 1". The getters and setters
        // capture `this`, so a list must not be used after the style it came from is gone.
        for (int i = 0; i < 10; ++i) {
            list.push_back({.id = "p" + std::to_string(i),
                            .title = "Parameter " + std::to_string(i + 1),
                            .range = {0, 1},
                            .format = "%.2f",
                            .originalDefault = 0.5,
                            .get = [this, i] { return values[std::size_t(i)]; },
                            .set = [this, i](double v) { values[std::size_t(i)] = v; }});
        }
        return list;
    }
    // Ten different values against a built-in default of 0.5, so the sliders form a rising row and
    // only Parameter 5 sits on its default.
    std::array<double, 10> values{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
};

// The styles bar, its pills, panels, browsers, menu and dialogs over the built-in catalogue.
bool pipelineControlsShots(const std::filesystem::path& folder) {
    // Works through one StylesBar over the built-in catalogue. The pipeline and the preset store
    // are shared by all the shots, so the order counts: the stack set or the preset saved for one
    // picture is what the next one starts from.
    bool ok = true;
    lumetra::testing::LiveStack stack;
    stack.catalogue = builtInCatalogue();
    // Stand-ins for the panel cases the catalogue has no look for.
    auto log = std::make_shared<lumetra::testing::LookLog>();
    // Both looks are made here and their factories return these same objects, so the panels
    // further down show the very instances the pipeline holds.
    auto bareEffect = std::make_shared<ShotBareEffect>("plain-camera-tool", log);
    auto ten = std::make_shared<ShotTenStyle>("ten-parameter-filter", log);
    stack.catalogue.effects.push_back(
        {std::string(bareEffect->id()), "ShotBareEffect", {}, [bareEffect](const EffectArguments&) {
             return bareEffect;
         }});
    stack.catalogue.styles.push_back(
        {std::string(ten->id()), "ShotTenStyle", std::string(ten->name()), {}, [ten] {
             return ten;
         }});
    // Built after the two extra looks have been added, so that the pipeline includes them.
    StylePipeline& pipeline = stack.buildPipeline();
    TemplateStore store(stack.defaults, stack.health);
    RecentPipelineTracker recents(stack.defaults);
    PipelineControlActions actions({pipeline, store, recents, stack.defaults, {}});
    // Deferred deletes are sent by hand, because processEvents leaves them pending when no event
    // loop is running. Without this, closed popovers and dialogs would pile up and could still be
    // found by later shots.
    auto settle = [&] {
        stack.queue->runUntilIdle();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Gives the ids of the first `count` looks a person can see in the library, in catalogue order
    // and without the passthrough. If there are fewer, it gives those.
    auto visible = [](const auto& looks, std::size_t count) {
        StylePipeline::IDSet ids;
        for (const auto& look : looks) {
            if (ids.size() < count && look->isVisibleInLibrary() &&
                look->id() != StylePipeline::passthroughID) {
                ids.emplace(look->id());
            }
        }
        return ids;
    };
    QWidget window;
    window.setFixedSize(1000, 170);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new StylesBar(actions, *stack.queue, &window);
    column->addWidget(bar);
    window.show();
    settle();
    ok &= save(onBackground(window), folder / "bar-empty.png");

    // Two filters, three effects and two visualizers, so each group of the bar has pills in it.
    pipeline.replaceLiveStack(visible(pipeline.styles(), 2), visible(pipeline.effects(), 3),
                              visible(pipeline.visualizers(), 2));
    // Saved from the stack that is on, so the bar is drawn with a preset that matches it. The
    // preset pills and the rename dialog later take the first preset of this store, so at least
    // one has to be saved by then.
    store.saveCurrent("Opening look", pipeline);
    settle();
    ok &= save(onBackground(window), folder / "bar-full.png");

    {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        std::shared_ptr<Tunable> masked;
        // Looks for an effect that uses the person mask, so the pill has that to show. If there is
        // none, the first effect serves; the list is not empty, since the bare effect was added to
        // it above.
        for (const auto& effect : pipeline.effects()) {
            if (effect->usesPersonMask() && effect->isVisibleInLibrary()) {
                masked = effect;
                break;
            }
        }
        if (!masked) {
            masked = pipeline.effects().front();
        }
        // The same look twice, on and then off, so the two styles of a pill can be compared side
        // by side. The preset pills below do the same.
        layout->addWidget(
            new TunablePill(masked, true, Theme::brandBlue, bar->tunablePopover(), [] {}));
        layout->addWidget(
            new TunablePill(masked, false, Theme::brandBlue, bar->tunablePopover(), [] {}));
        PipelineTemplate preset = store.templates().front();
        layout->addWidget(new TemplatePill(
            preset, true, [] {}, [] {}, [] {}));
        layout->addWidget(new TemplatePill(
            preset, false, [] {}, [] {}, [] {}));
        row.show();
        ok &= save(onBackground(row), folder / "pills-on-off.png");
    }

    // A look that was not found is printed and counted as a failure, so the searches below need no
    // checks of their own before calling this.
    auto panelShot = [&](std::shared_ptr<Tunable> look, const char* file) {
        if (!look) {
            std::printf("%s (no such look)\n", file);
            return false;
        }
        TunablePanel panel(look, actions);
        panel.show();
        settle();
        return save(onBackground(panel), folder / file);
    };
    std::shared_ptr<Tunable> style;
    std::shared_ptr<Tunable> bare;
    // Finds two looks in one pass: the first filter with 2 to 4 visible parameters and the first
    // with none. A filter with 3 will do for the ordinary panel; one with 5 is passed over.
    for (const auto& candidate : pipeline.styles()) {
        const auto visibleCount = PipelineControlRules::visibleParameters(*candidate).size();
        if (!style && visibleCount >= 2 && visibleCount <= 4) {
            style = candidate;
        }
        if (!bare && visibleCount == 0) {
            bare = candidate;
        }
    }
    pipeline.setEffectEnabled(bareEffect->id(), true);
    ok &= panelShot(style, "panel-style.png");
    ok &= panelShot(bareEffect, "panel-effect-bare.png");
    ok &= panelShot(bare, "panel-no-parameters.png");
    // Saves the look's present values as its own defaults, so that the panel has a custom default
    // to show. The reset after the picture takes this back, so the later shots meet the look as
    // built in.
    if (style) {
        TunableDefaults::saveCurrent(*style, stack.defaults);
    }
    ok &= panelShot(style, "panel-custom.png");
    if (style) {
        TunableDefaults::resetToBuiltIn(*style, stack.defaults);
    }
    ok &= panelShot(ten, "panel-ten.png");

    // Opens the browser from the bar as a click would, then types the query if there is one. The
    // presets browser is of another type and has no such search, so the cast leaves it alone. The
    // second settle() lets the list follow the query.
    auto browserShot = [&](PipelineSection section, const char* file, const QString& query) {
        bar->openBrowser(section);
        settle();
        QWidget* browser = bar->browser();
        if (auto* looks = qobject_cast<TunableTreeBrowser*>(browser); looks && !query.isEmpty()) {
            looks->search()->setText(query);
        }
        settle();
        const bool saved = save(onBackground(*browser), folder / file);
        // The browser sits inside a popover. Closing that, and not just the browser, makes the
        // next openBrowser() start from a closed bar.
        if (auto* popover = browser->parentWidget()) {
            popover->close();
        }
        return saved;
    };
    // Leaves a single filter on and no effects or visualizers, the stack that goes with the hint
    // in the filters browser.
    pipeline.replaceLiveStack(visible(pipeline.styles(), 1), {}, {});
    settle();
    ok &= browserShot(PipelineSection::styles, "browser-filters.png", {});
    ok &= browserShot(PipelineSection::effects, "browser-camera.png", {});
    ok &= browserShot(PipelineSection::visuals, "browser-effects-no-matches.png", "zzzz");
    // Saved after the stack has changed, so the presets browser holds one preset that matches what
    // is on and one that does not.
    store.saveCurrent("Single filter", pipeline);
    settle();
    ok &= browserShot(PipelineSection::templates, "browser-presets-current.png", {});
    {
        // A browser built by hand, because the store already holds presets by now. The callbacks
        // are filled in with ones that do nothing, so none of them is an empty function if it is
        // called.
        TemplateTreeBrowser::Inputs none;
        none.templates = [] { return std::vector<PipelineTemplate>{}; };
        none.currentTemplateID = [] { return std::optional<UUID>(); };
        none.onApply = none.onRename = none.onDelete = [](const PipelineTemplate&) {};
        none.matchesCurrent = [](const PipelineTemplate&) { return false; };
        TemplateTreeBrowser empty(none);
        empty.show();
        ok &= save(onBackground(empty), folder / "browser-presets-none.png");
    }
    {
        // Rendered without being popped up, at the size the menu asks for, so it does not depend
        // on the window system placing it.
        QMenu* menu = bar->presetsButton()->presetMenu();
        menu->adjustSize();
        QImage image(menu->sizeHint(), QImage::Format_ARGB32);
        image.fill(toQColor(Theme::surface));
        menu->render(&image);
        ok &= save(image, folder / "presets-menu.png");
    }
    bar->startSave();
    settle();
    ok &= save(bar->saveDialog()->grab().toImage(), folder / "dialog-save.png");
    // Rejected and not accepted, so the store gets no preset from this picture; the rename dialog
    // below is closed in the same way.
    bar->saveDialog()->reject();
    bar->startRename(store.templates().front().id, store.templates().front().name);
    settle();
    ok &= save(bar->renameDialog()->grab().toImage(), folder / "dialog-rename.png");
    bar->renameDialog()->reject();
    settle();
    return ok;
}

// The recordings section over an empty store, then its two delete confirmations.
bool recordingsCardShots(const std::filesystem::path& folder,
                         const std::shared_ptr<ManualMainQueue>& queue) {
    // Uses a real store over an empty temporary folder, so the section is drawn with nothing in
    // it. The two confirmations are then asked for with recordings that exist only in memory.
    lumetra::testing::TempDir dir;
    RecordingStore::Configuration configuration;
    configuration.recordingsDirectory = dir / "Lumetra";
    configuration.health = PersistenceHealth::create(queue);
    configuration.mainQueue = queue;
    configuration.now = queue->clock();
    // The folder has to be there before the store is made over it.
    std::filesystem::create_directories(configuration.recordingsDirectory);
    auto store = RecordingStore::make(std::move(configuration));
    // Waiting for the recovery is not enough by itself: the queue has to run as well, so that what
    // the recovery posted has reached the store before the section reads it.
    store->waitForRecovery();
    queue->runUntilIdle();
    RecordingsSection::Inputs inputs;
    inputs.store = store;
    inputs.activeCameraIdentity = [] { return std::optional<std::string>(); };
    // No animation, so the picture does not depend on when it is taken.
    inputs.reduceMotion = [] { return true; };
    inputs.now = systemWallClock();
    bool ok = true;
    {
        QWidget card;
        auto* prompts = new RecordingDeletePrompts(store, &card);
        (new QVBoxLayout(&card))->addWidget(new RecordingsSection(std::move(inputs), {}, *queue));
        card.setFixedWidth(392);
        card.show();
        ok &= save(onBackground(card), folder / "recordings-empty.png");
        // Draws the open prompt and closes it with its cancel button, so the delete that was asked
        // for is not carried out. If no prompt came up, the result is false.
        auto prompt = [&](const char* file) {
            auto* box = prompts->prompt();
            if (box == nullptr) {
                return false;
            }
            box->adjustSize();
            QImage image(box->size(), QImage::Format_ARGB32);
            image.fill(toQColor(Theme::bg));
            box->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const bool saved = save(image, folder / file);
            prompts->cancelButton()->click();
            return saved;
        };
        // The file name is all that is filled in. The group holds the same clip twice, which is
        // enough for the prompt to speak of more than one recording.
        Recording clip;
        clip.fileName = "2026-01-02_20-00-00_output.mp4";
        RecordingSessionGroup group{
            UUID::random(), "Session \u00B7 01/02/26 20:00", {}, {clip, clip}};
        prompts->askToDelete(clip);
        ok &= prompt("confirm-delete-recording.png");
        prompts->askToDeleteSession(group);
        ok &= prompt("confirm-delete-session.png");
    }
    // The queue runs and the index writes finish before the function ends, since the temporary
    // folder they go to is removed with `dir`.
    queue->runUntilIdle();
    store->flushIndexWrites();
    return ok;
}

// The session picker in the record popover, ticked, with the output unticked and without
// cameras; the strip of three recordings; a session idle and playing; standalone rows; both
// banners.
bool recordingsShots(const std::filesystem::path& folder, HeaderRow& header,
                     lumetra::testing::FakeShowReceiver& receiver, MainQueue& queue) {
    using namespace std::chrono;
    // Works on the header that main made, so the picker set here replaces the simple list used for
    // rec-popover.png.
    auto& grid = header.showControls();
    grid.setSessionPicker(SessionPicker::factory());
    auto popoverShot = [&](const char* file, const std::function<void(SessionPicker&)>& change) {
        // Opens the popover with a click for each shot, so the picker is filled from the receiver
        // as it is at that moment. The cast makes sure that the content is the real picker;
        // otherwise the shot fails.
        grid.button(HeaderShowControls::Button::record)->click();
        RecordPopover* popover = grid.recordPopover();
        auto* picker = popover ? dynamic_cast<SessionPicker*>(popover->content()) : nullptr;
        if (picker == nullptr) {
            return false;
        }
        change(*picker);
        QImage image(popover->size(), QImage::Format_ARGB32);
        image.fill(toQColor(Theme::bg));
        popover->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Hidden again, so that the click of the next shot opens it and does not meet one that is
        // already up.
        popover->hide();
        return save(image, folder / file);
    };
    bool ok = popoverShot("picker-all.png", [](SessionPicker&) {});
    ok &= popoverShot("picker-output-off.png",
                      [](SessionPicker& picker) { picker.outputCheckbox()->click(); });
    // The receiver belongs to main and also feeds the header, so its cameras are put back after
    // the shot without any.
    const auto cameras = receiver.cameras;
    receiver.cameras = {};
    ok &= popoverShot("picker-no-cameras.png", [](SessionPicker&) {});
    receiver.cameras = cameras;

    // A fixed time that everything below is counted back from, so the running times and the ages
    // are the same on every run.
    const WallClockTime now = sys_days{2026y / 1 / 2} + 21h;
    {
        ActiveRecordingsStrip strip(
            queue, [now] { return now; }, [] { return true; });
        // Three lengths of running time: 4503 seconds are 1 hour, 15 minutes and 3 seconds, 75
        // seconds are 1 minute and 15 seconds, and 9 stays below a minute. The third camera has
        // only its identity for a label.
        strip.setRecordings({{RecordingTarget::output(), "Output", now - 4503s},
                             {RecordingTarget::camera("phone-1"), "Stage left", now - 75s},
                             {RecordingTarget::camera("phone-2"), "phone-2", now - 9s}});
        strip.setFixedWidth(360);
        strip.show();
        ok &= save(onBackground(strip), folder / "recordings-strip.png");
    }
    // A finished recording with plausible figures: 754.4 seconds are a little over 12 minutes and
    // 34 seconds, and 734,003,200 bytes are exactly 700 MiB.
    auto clip = [&](std::string label, RecordingTarget target, int minutesAgo) {
        Recording r;
        r.id = UUID::random();
        r.target = std::move(target);
        r.displayLabel = std::move(label);
        r.startedAt = now - minutes(minutesAgo);
        r.durationSeconds = 754.4;
        r.width = 1920;
        r.height = 1080;
        r.sizeBytes = 734'003'200;
        return r;
    };
    RecordingSessionGroup group{UUID::random(),
                                "Session \u00B7 01/02/26 20:00",
                                now - 60min,
                                {clip("Program", RecordingTarget::output(), 60),
                                 clip("Stage left", RecordingTarget::camera("phone-1"), 60)}};
    // The second recording is cut short and is also the one marked as playing in the second round,
    // so that picture shows both marks on one row.
    group.recordings[1].truncated = true;
    for (const bool playing : {false, true}) {
        SessionGroupView view({});
        // The id of the playing recording is given only while the session plays; the idle view
        // gets none and so has no row to mark.
        view.setValues(group, playing,
                       playing ? std::optional(group.recordings[1].id) : std::nullopt);
        view.setFixedWidth(360);
        view.show();
        ok &= save(onBackground(view),
                   folder / (playing ? "session-playing.png" : "session-idle.png"));
    }
    {
        QWidget rows;
        auto* stack = new QVBoxLayout(&rows);
        stack->setSpacing(4);
        auto* truncated = new RecordingRow({}, &rows);
        auto cut = clip("Output", RecordingTarget::output(), 120);
        cut.truncated = true;
        // A cut-short row that is not playing and, below it, a whole one that is, so the two marks
        // can be told apart.
        truncated->setValues(cut, false);
        auto* playing = new RecordingRow({}, &rows);
        playing->setValues(clip("Stage left", RecordingTarget::camera("phone-1"), 180), true);
        stack->addWidget(truncated);
        stack->addWidget(playing);
        rows.setFixedWidth(360);
        rows.show();
        ok &= save(onBackground(rows), folder / "recording-rows.png");
    }
    {
        PlaybackBanner banner({});
        banner.setLabel("Stage left");
        banner.setFixedWidth(360);
        banner.show();
        ok &= save(onBackground(banner), folder / "banner-clip.png");
        SessionPlaybackBanner session({});
        session.setSession(2, group.label);
        session.setFixedWidth(360);
        session.show();
        ok &= save(onBackground(session), folder / "banner-session.png");
    }
    return ok;
}

// The library card: every section, a forced search, "NO MATCHES", recents, the presets with
// "Current" and with none, the media section empty, with folders, importing and under a drag,
// rows on and off with their menu and pop-over, and the three text prompts.
bool libraryCardShots(const std::filesystem::path& folder) {
    // Takes one card through its sections in order. Presets, media files and picked filters are
    // added as it goes, so the empty pictures have to come before the filled ones.
    bool ok = true;
    lumetra::testing::LiveStack stack;
    stack.catalogue = builtInCatalogue();
    StylePipeline& pipeline = stack.buildPipeline();
    TemplateStore store(stack.defaults, stack.health);
    RecentPipelineTracker recents(stack.defaults);
    PipelineControlActions actions({pipeline, store, recents, stack.defaults, {}});
    // Lies in the temporary folder of the LiveStack, so the files written below do not touch
    // anybody's own media.
    const auto mediaFolder = std::filesystem::path(stack.dir.filePath("Media").toStdString());
    std::filesystem::create_directories(mediaFolder);
    MediaStore media(mediaFolder, {},
                     MediaStore::Services{stack.queue.get(), nullptr, [](const auto&) {
                                              return std::optional<std::uint64_t>(1ull << 40);
                                          }});
    // Layout requests travel up one holder per turn of the event loop.
    auto settle = [&] {
        for (int turn = 0; turn < 6; ++turn) {
            stack.queue->runUntilIdle();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    PipelineLibraryCard card({actions, &media, {}, std::filesystem::path("/home/vj")},
                             *stack.queue);
    card.setFixedWidth(440);
    card.show();
    settle();
    // Settles before the card is fitted, since its size is right only once the layout requests
    // have reached the top. onBackground then draws it at that size.
    auto shot = [&](const char* file) {
        settle();
        card.adjustSize();
        return save(onBackground(card), folder / file);
    };
    // Up to four pictures per section, named after the section's raw value: closed, with its first
    // group open, with a search that finds something, and with one that does not.
    for (PipelineSection section :
         {PipelineSection::styles, PipelineSection::effects, PipelineSection::visuals}) {
        card.selectSection(section);
        const std::string name(section.rawValue());
        ok &= shot(("library-" + name + "-closed.png").c_str());
        const auto groups = card.tunableLibrary()->groups();
        // A section without groups skips the picture of an open one, and this is not counted as a
        // failure.
        if (!groups.empty()) {
            groups.front()->header()->click();
            ok &= shot(("library-" + name + "-open-group.png").c_str());
        }
        // Typed while at most the first group is open, so the picture shows what the search itself
        // opens. The next text replaces it and matches no look.
        card.tunableLibrary()->search()->setText("gl");
        ok &= shot(("library-" + name + "-search.png").c_str());
        card.tunableLibrary()->search()->setText("zzzz");
        ok &= shot(("library-" + name + "-no-matches.png").c_str());
    }
    // Recents: three filters picked, one left on.
    card.selectSection(PipelineSection::styles);
    int picked = 0;
    // Picks the first three visible filters and leaves out the passthrough, which is not a look a
    // person would find among the recents. The loop runs on to the end, but `picked` keeps it from
    // choosing a fourth.
    for (const auto& style : pipeline.styles()) {
        if (style->isVisibleInLibrary() && style->id() != StylePipeline::passthroughID &&
            picked < 3) {
            actions.pickStyle(style->id(), false);
            ++picked;
        }
    }
    ok &= shot("library-styles-recents.png");
    card.selectSection(PipelineSection::templates);
    ok &= shot("library-presets-none.png");
    // Both are saved from the same stack, so the list is drawn with two presets that fit what is
    // on. The rename prompt at the end also needs one of them.
    store.saveCurrent("Opening look", pipeline);
    store.saveCurrent("Encore", pipeline);
    ok &= shot("library-presets-current.png");

    card.selectSection(PipelineSection::media);
    ok &= shot("library-media-empty.png");
    // Creates both levels at once. The files below are spread over the root, `loops` and
    // `loops/intro`, so the section has nested folders to show.
    std::filesystem::create_directories(mediaFolder / "loops" / "intro");
    for (const auto* name :
         {"loops/intro/flare.png", "loops/tunnel.mp4", "backdrop.png", "sparkle.gif"}) {
        // A small real picture where Qt can write the format. For other names the format is left
        // for Qt to take from the ending; it cannot write an mp4 or a gif, so those files are
        // missing afterwards and get a single byte below. The name is then all they have to offer.
        QImage image(8, 8, QImage::Format_RGBA8888);
        image.fill(Qt::darkCyan);
        image.save(QString::fromStdString((mediaFolder / name).string()),
                   std::string_view(name).ends_with(".png") ? "PNG" : nullptr);
        if (!std::filesystem::exists(mediaFolder / name)) {
            std::ofstream(mediaFolder / name) << "x";
        }
    }
    // The order is needed: the store has to read the folder first, the pipeline then makes
    // visualizers from its items, and only after that is there one for backdrop.png to switch on.
    media.refresh();
    pipeline.updateMediaVisualizers(media.items(), media);
    pipeline.setVisualizerEnabled(MediaItem::stableID("backdrop.png"), true);
    ok &= shot("library-media-folders.png");
    // Sets the look of a drag directly, without a drag going on. It is taken back before the
    // caption is set, so the importing picture does not show both.
    card.mediaSection()->dropZone()->setDropTarget(true);
    ok &= save(onBackground(card), folder / "library-media-drag.png");
    card.mediaSection()->dropZone()->setDropTarget(false);
    card.mediaSection()->dropZone()->setCaption("IMPORTING 1/3");
    ok &= save(onBackground(card), folder / "library-media-importing.png");
    // Without this row its pictures are left out and the result stays as it was; the missing files
    // in the folder are the only sign.
    if (auto* row = card.mediaSection()->row("backdrop.png")) {
        ok &= save(onBackground(*row), folder / "library-media-row-on.png");
        QMenu* menu = row->contextMenu(media.folderPaths());
        menu->adjustSize();
        ok &= save(menu->grab().toImage(), folder / "library-media-row-menu.png");
        if (row->configureButton() != nullptr) {
            // Opens the row's pop-over as a click would; settle() gives it time to appear before
            // it is looked up.
            row->configureButton()->click();
            settle();
            if (auto* popover = card.tunablePopover().popover()) {
                ok &= save(popover->grab().toImage(), folder / "library-media-popover.png");
            }
            card.configured().clear();
        }
    }
    // Never switched on above, so this is the same kind of row in its off state.
    if (auto* row = card.mediaSection()->row("loops/tunnel.mp4")) {
        ok &= save(onBackground(*row), folder / "library-media-row-off.png");
    }
    // Draws the open prompt and rejects it, so no preset, file or folder is renamed or made. A
    // prompt that did not open counts as a failure.
    auto prompt = [&](const char* file) {
        settle();
        LibraryPrompt* open = card.prompt();
        if (open == nullptr) {
            return false;
        }
        open->adjustSize();
        const bool saved = save(open->grab().toImage(), folder / file);
        open->reject();
        return saved;
    };
    // front() needs at least one preset here and one media item below; both were put there for the
    // earlier pictures.
    card.requestRenameTemplate(store.templates().front());
    ok &= prompt("library-prompt-rename-preset.png");
    card.requestRenameMedia(media.items().front());
    ok &= prompt("library-prompt-rename-media.png");
    card.requestNewFolder();
    ok &= prompt("library-prompt-new-folder.png");
    return ok;
}

// Exits with 2 for a wrong number of arguments, with 1 if some picture could not be made and with
// 0 otherwise. A failure does not end the run, so the other pictures are still written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_screenshots_tool <folder>\n");
        return 2;
    }
    // Has to come before QApplication, which picks its platform when it is constructed. The last
    // argument of setenv is 0, so a platform the user has already chosen stays in force.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication application(argc, argv);
    applyDarkAppearance(application);
    const std::filesystem::path folder = argv[1];
    // Made before the first picture, because save() does not create folders.
    std::filesystem::create_directories(folder);

    // Declared first, so its queue and pipeline outlive the header, the gallery and the other
    // widgets that use them.
    lumetra::testing::LiveStack stack;
    stack.queue->adoptCurrentThread();
    StylePipeline& pipeline = stack.buildPipeline();
    lumetra::testing::FakeShowReceiver receiver;
    receiver.cameras = {"phone-1", "phone-2"};
    // Only the first camera gets a name, so the lists show one with a name and one without.
    receiver.slotNames["phone-1"] = "Stage left";
    receiver.connected = true;
    receiver.receiveFPS = 30;
    lumetra::testing::FakeShowRecordings recordings;
    HeaderShowControls controls(pipeline, &receiver, &recordings);
    HeaderStats readings;
    readings.renderFPS = 59.7;
    readings.processCPUPercent = 44.5;
    // The header reads `readings` through a reference, so changing the numbers and calling
    // refresh() is enough to redraw it with new ones.
    HeaderRow header(controls, [&] { return readings; }, *stack.queue, {&pipeline});
    header.setFixedWidth(460);
    bool ok = save(onBackground(header), folder / "header-rest.png");

    receiver.pause();
    pipeline.setBlackout(true);
    pipeline.setFrozen(true);
    // The header and its grid of show controls are refreshed one by one, since the receiver and
    // the pipeline were changed behind both.
    header.refresh();
    header.showControls().refresh();
    ok &= save(onBackground(header), folder / "header-live.png");
    // Undone because the same header, receiver and pipeline are used again for later pictures,
    // which should start from a show at rest.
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
    // Puts the ordinary numbers and the ordinary width back for the popover shots that use this
    // header.
    readings.renderFPS = 59.7;
    readings.processCPUPercent = 44.5;
    header.setFixedWidth(460);
    header.refresh();

    // Set before the click, because the click is what builds the popover with its list. The header
    // is shown first, so the popover has a visible button to open from.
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

    // Declared after `stack`, so the gallery and its pulse dots are destroyed before the queue
    // they run on.
    std::unique_ptr<QWidget> gallery(kitGallery(*stack.queue));
    gallery->show();
    stack.queue->advance(0.3);  // the pulse dots part way through their pulse
    ok &= save(onBackground(*gallery), folder / "kit-gallery.png");

    // Shown for 1.5 by the manual queue's clock, which does not move before the picture is taken,
    // so the message is still up.
    TransientHUD::show("Diagnostics copied", 1.5, *stack.queue);
    if (QWidget* hud = TransientHUD::panel()) {
        QImage image(hud->size(), QImage::Format_ARGB32);
        image.fill(toQColor(Theme::surfaceHi));
        hud->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        ok &= save(image, folder / "hud.png");
    }
    // The server chip over a strip of the preview's black, as it sits along the preview's top.
    using State = ServerProcessManager::State;
    // A row for each banner, and a running server for the case without one. Only the starting row
    // has a start time, since for that state the time already spent also counts.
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
        // The present time is given as 10.5. The starting row began at 0.0, so its banner is
        // worked out for a server that has been starting for 10.5 already.
        content->setBanner(
            LocalServerBannerPresenter::banner(chip.state, chip.startingSince, 10.5));
        // Fitted after the banner is set, since the text decides the width, and then centred:
        // content 200 wide lands at x = (320 - 200) / 2 = 60.
        content->adjustSize();
        content->move((strip.width() - content->width()) / 2, 8);
        strip.show();
        QImage image(strip.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        strip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        ok &= save(image, folder / chip.file);
    }
    ok &= saveStreamStates(folder);
    ok &= exposureShots(folder);
    ok &= settingsShots(folder);
    ok &= settingsStateShots(folder);
    ok &= supportShots(folder, *stack.queue);
    ok &= pipelineControlsShots(folder);
    // Needs the header still shown and the receiver with both cameras, as they were left above.
    ok &= recordingsShots(folder, header, receiver, *stack.queue);
    ok &= recordingsCardShots(folder, stack.queue);

    // The media library's folder chips and the empty-state pill.
    {
        QWidget row;
        auto* flow = new FlowLayout(&row, 6);
        flow->addWidget(new FolderChip("All", 12, true, Theme::brandBlue, {}, &row));
        flow->addWidget(new FolderChip("Loops", 5, false, Theme::brandBlue, {}, &row));
        flow->addWidget(new FolderChip("Empty", 0, false, Theme::brandBlue, {}, &row));
        // A long nested name, to see how the chip copes with one that is wider than the others.
        flow->addWidget(new FolderChip("Backdrops for the second half of the show/Encore", 3, false,
                                       Theme::brandBlue, {}, &row));
        flow->addWidget(new NewFolderChip(Theme::brandBlue, {}, &row));
        // As in the gallery, the height is worked out for the given width, so the wrapped chips
        // all fit into the picture.
        row.setFixedSize(360, flow->heightForWidth(360));
        row.show();
        ok &= save(onBackground(row), folder / "library-folder-chips.png");
        EmptyStatePill pill("Drop files or use the file manager to build library");
        pill.show();
        ok &= save(onBackground(pill), folder / "library-empty-pill.png");
    }
    ok &= autoSmartShots(folder);
    ok &= outputShots(folder, *stack.queue);
    ok &= compositionShots(folder, *stack.queue);
    ok &= previewShots(folder, *stack.queue);
    ok &= libraryCardShots(folder);
    ok &= camerasShots(folder);
    ok &= pairingShots(folder, *stack.queue);
    return ok ? 0 : 1;
}
