#include "AppDiagnostics/PerformanceMonitor.h"
#include "Compositions/CompositionStore.h"
#include "Control/ControlHub.h"
#include "Control/Transports/ControlTransportBox.h"
#include "Diagnostics/CrashCapture.h"
#include "Diagnostics/EventLog.h"
#include "Library/MediaStore.h"
#include "LiveStack/AutoSmartModeDirector.h"
#include "LiveStack/StylePipeline.h"
#include "Media/DemoSource.h"
#include "Output/Stream/NginxTestServer.h"
#include "Output/Stream/StreamOutput.h"
#include "Pairing/PairedDevicesStore.h"
#include "Pairing/RoomAccessToken.h"
#include "Persistence/AppStorage.h"
#include "Platform/Camera/CaptureDeviceLister.h"
#include "Platform/Desktop/FileManagerReveal.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/NotificationCenter.h"
#include "Program/FrameComposer.h"
#include "Program/ProgramRecordingDriver.h"
#include "Receiver/RoomReceiver.h"
#include "Recording/PlaybackTimeline.h"
#include "Recording/RecordingStore.h"
#include "RoomFront/SDKPackage.h"
#include "RoomFront/SignalingFront.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/FakeFileManager.h"
#include "TestSupport/FakeV4L2Device.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/PrivateBus.h"
#include "TestSupport/Qt/LayoutFaults.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/ScriptedCaptureDeviceEvents.h"
#include "TestSupport/SysfsFixture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThreadSanitizer.h"
#include "UI/App/AppTerminationHooks.h"
#include "UI/App/LumetraApp.h"
#include "UI/App/Qt/AppMenus.h"
#include "UI/App/Qt/AppScenes.h"
#include "UI/App/Qt/ContentView.h"
#include "UI/App/Qt/ControlPanel.h"
#include "UI/App/Qt/ControlPanelLayout.h"
#include "UI/App/Qt/MainWindow.h"
#include "UI/App/Qt/QtMainQueue.h"
#include "UI/App/Qt/QuitController.h"
#include "UI/App/Qt/RunningApplication.h"
#include "UI/AutoSmart/Qt/AutoSmartModeCard.h"
#include "UI/Cameras/Qt/CameraQuickActions.h"
#include "UI/Cameras/Qt/CameraRowWidget.h"
#include "UI/Cameras/Qt/CamerasCard.h"
#include "UI/Compositions/CompositionEditorGeometry.h"
#include "UI/Compositions/Qt/CompositionEditorOverlay.h"
#include "UI/Compositions/Qt/CompositionTray.h"
#include "UI/Compositions/Qt/SlotInspector.h"
#include "UI/Diagnostics/SupportContact.h"
#include "UI/Header/Qt/HeaderActionButton.h"
#include "UI/Header/Qt/HeaderShowControlsGrid.h"
#include "UI/Header/Qt/HeaderStatsLine.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Qt/TransientHUD.h"
#include "UI/Library/LibraryCardModel.h"
#include "UI/Library/Qt/LibrarySectionPicker.h"
#include "UI/Library/Qt/MediaLibrarySection.h"
#include "UI/Library/Qt/PipelineLibraryCard.h"
#include "UI/Onboarding/OnboardingState.h"
#include "UI/Onboarding/Qt/OnboardingSheet.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/OutputPresence.h"
#include "UI/Output/Qt/OutputStageBridge.h"
#include "UI/Output/Qt/StreamChipView.h"
#include "UI/Pairing/Qt/PairingQRCard.h"
#include "UI/Preview/Qt/LivePreview.h"
#include "UI/Program/Qt/ProgramView.h"
#include "UI/Recordings/Qt/PlaybackBanner.h"
#include "UI/Recordings/Qt/RecordPopover.h"
#include "UI/Recordings/Qt/RecordingRows.h"
#include "UI/Recordings/Qt/RowButton.h"
#include "UI/Recordings/Qt/SessionPicker.h"
#include "UI/Settings/Qt/SettingsSheet.h"
#include "UI/Show/Qt/ShowMenuCommands.h"
#include "USBCameras/USBCameraControlsStore.h"
#include "UVC/UVCDeviceEnumerator.h"
#include "WebCamera/WebCameraServer.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using testing::clickOn;
using testing::pointerAt;
using testing::RunningApplication;
using testing::runUntil;
using testing::xdotool;

TEST(ApplicationWindows, ThePreviewShowsTheDemoCameraThroughTheLiveStack) {
    testing::LogCapture log;
    RunningApplication running;
    running.scenes->reportFirstProgramFrame(systemUptime());
    auto* preview = running.scenes->previewProgramView();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(running.app->receiver()->activeCameraIdentity(), DemoSource::identity)
        << "the demo camera starts with the window";
    ASSERT_TRUE(runUntil([&] { return preview->shownFrame().has_value(); }));
    const auto& frame = *preview->shownFrame();
    EXPECT_EQ(frame.extent.width, DemoSource::frameWidth);
    EXPECT_EQ(frame.extent.height, DemoSource::frameHeight);
    const std::string firstFrame = "[App] first program frame on screen after ";
    EXPECT_TRUE(runUntil([&] { return log.count(LogCategory::render, firstFrame) > 0; }));

    // The stage output window shows the same program.
    running.scenes->openWindow(AppScenes::outputSceneIdentifier);
    auto* output = running.scenes->outputWindow()->findChild<ProgramView*>();
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(runUntil([&] { return output->shownFrame().has_value(); }));
    // The preview paints later frames; the report stays the first's.
    const auto firstTick = frame.tick;
    EXPECT_TRUE(runUntil([&] { return preview->shownFrame()->tick > firstTick + 2; }));
    EXPECT_EQ(log.count(LogCategory::render, firstFrame), 1u) << "reported once";

    // The header's stats line reads the live performance monitor: the footprint from its
    // first sample, the frame rate from the sample after frames were drawn.
    auto* stats = running.scenes->mainWindow().findChild<HeaderStatsLine*>("header.stats");
    ASSERT_NE(stats, nullptr);
    EXPECT_GT(stats->stats().memoryFootprintMB, 0);
    EXPECT_TRUE(runUntil([&] { return stats->stats().renderFPS > 0; }));
    EXPECT_TRUE(runUntil([&] {
        return stats->stats().renderFPS == running.app->performance()->renderFPS();
    })) << "the line follows the monitor's changes";
    DemoSource::shared().stop();
}

// The main window's preview is the live panel: the demo camera at the output's aspect, top
// aligned, under the top and bottom bars, whose detach button opens the stage output window.
TEST(ApplicationWindows, ThePreviewPanelHoldsTheProgramAtTheAspectAndItsBars) {
    RunningApplication running;
    auto* panel = running.scenes->livePreview();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(running.scenes->mainWindow().content().preview(), panel);
    auto* program = running.scenes->previewProgramView();
    ASSERT_EQ(program->parentWidget(), panel);
    ASSERT_TRUE(runUntil([&] { return program->shownFrame().has_value(); }));
    ASSERT_NE(panel->topBar(), nullptr);
    ASSERT_NE(panel->bottomBar(), nullptr);
    EXPECT_EQ(panel->placeholder(), nullptr) << "the demo camera is a picture to show";
    const auto anchors = ProbeAnchor::anchors(&running.scenes->mainWindow());
    for (const char* name : {"preview.detach", "preview.settings", "preview.camera"}) {
        EXPECT_TRUE(anchors.contains(name)) << name;
    }

    auto& output = *running.scenes->outputConfig();
    output.setAspect(OutputConfig::Aspect::portrait);
    EXPECT_TRUE(runUntil([&] { return program->height() > program->width(); }));
    EXPECT_EQ(program->y(), 8);
    EXPECT_NEAR(double(program->width()) / program->height(), 9.0 / 16.0, 0.01);

    auto* detach = running.scenes->mainWindow().findChild<QAbstractButton*>("preview.detach");
    ASSERT_NE(detach, nullptr);
    QTest::mouseClick(detach, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return running.scenes->outputWindow() != nullptr; }));
    EXPECT_EQ(running.scenes->outputWindow()->windowTitle(), AppScenes::outputWindowTitle);
    DemoSource::shared().stop();
}

// The live preview in the whole application at 16:9 over the demo camera: the panel's picture
// moves (two screenshots a second apart differ; on a real X server they are the screen's own
// pixels), every item of the bars carries its probe name on the main window, and once the demo
// stops the placeholder's text and pairing code carry theirs.
TEST(ApplicationPreview, TheDemoCameraMovesInThePanelAndItsItemsCarryTheirProbeNames) {
    RunningApplication running;
    running.scenes->outputConfig()->setAspect(OutputConfig::Aspect::widescreen);
    auto& window = running.scenes->mainWindow();
    auto* panel = running.scenes->livePreview();
    ASSERT_NE(panel, nullptr);
    auto* program = running.scenes->previewProgramView();
    ASSERT_TRUE(runUntil([&] {
        return program->shownFrame().has_value() && program->width() > 0 &&
               std::abs(double(program->width()) / program->height() - 16.0 / 9.0) < 0.02;
    }));
    const bool onScreen = QGuiApplication::platformName() == "xcb";
    const auto screenshot = [&] {
        if (onScreen) {
            const QPoint at = panel->mapTo(&window, QPoint(0, 0));
            return window.screen()
                ->grabWindow(window.winId(), at.x(), at.y(), panel->width(), panel->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        }
        return panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage first = screenshot();
    ASSERT_FALSE(first.isNull());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(runUntil([&] { return clock.elapsed() >= 1000; }));
    QImage second;
    EXPECT_TRUE(runUntil([&] {
        second = screenshot();
        return second.size() == first.size() && second != first;
    })) << "the demo camera's picture moves";
    second.save("live-preview-demo.png");

    const auto anchors = ProbeAnchor::anchors(&window);
    for (const char* name :
         {"preview.recording", "preview.recFailed", "chip.persistence", "chip.blackout",
          "chip.frozen", "chip.paused", "chip.flashGuard", "chip.output", "chip.testPattern",
          "chip.syphon", "chip.stream", "server.chip", "preview.camera", "preview.detach",
          "preview.settings"}) {
        EXPECT_TRUE(anchors.contains(name)) << name;
    }
    const QRect shown(panel->mapTo(&window, QPoint(0, 0)), panel->size());
    for (const char* name : {"preview.camera", "preview.detach", "preview.settings"}) {
        EXPECT_TRUE(shown.contains(anchors.at(name))) << name << " is on the panel";
    }

    DemoSource::shared().stop();
    ASSERT_TRUE(runUntil([&] { return panel->placeholder() != nullptr; }));
    EXPECT_TRUE(runUntil([&] {
        const auto now = ProbeAnchor::anchors(&window);
        return now.contains("preview.placeholder.text") && now.contains("preview.placeholder.qr");
    }));
}

// The cameras card heads the control panel over the receiver: the demo camera has its row
// ("1/1 online"); the pairing tool opens the sheet; the demo tool button stops the demo, which
// brings the empty state and its demo offer, and that offer starts it again (the preview moves).
TEST(ApplicationCameras, TheCamerasCardComesFirstAndItsDemoButtonsStopAndStartTheDemo) {
    RunningApplication running;
    auto& panel = running.scenes->mainWindow().content().controlPanel();
    auto* card = dynamic_cast<CamerasCard*>(panel.card(ControlPanel::Card::cameras));
    ASSERT_NE(card, nullptr);
    QApplication::processEvents();
    const auto top = [&](ControlPanel::Card which) {
        return panel.card(which)->mapTo(&panel, QPoint(0, 0)).y();
    };
    EXPECT_LT(top(ControlPanel::Card::cameras), top(ControlPanel::Card::autoSmart));
    EXPECT_LT(top(ControlPanel::Card::cameras), top(ControlPanel::Card::library));
    auto* count = card->findChild<QLabel*>("cameras.count");
    ASSERT_NE(count, nullptr);

    auto* pair = card->findChild<QPushButton*>("cameras.pair");
    auto* pairTool = card->findChild<QPushButton*>("cameras.pairTool");
    auto* tryDemo = card->findChild<QPushButton*>("cameras.tryDemo");
    auto* demo = card->findChild<QAbstractButton*>("cameras.demo");
    ASSERT_TRUE(pair && pairTool && tryDemo && demo);
    ASSERT_TRUE(runUntil([&] { return DemoSource::shared().isRunning(); }));
    ASSERT_TRUE(runUntil([&] { return card->row(std::string(DemoSource::identity)) != nullptr; }));
    EXPECT_EQ(count->text(), "1/1 online");
    EXPECT_FALSE(pair->isVisibleTo(card)) << "a camera is listed: no empty state";
    // The pairing tool raises the panel's pairing flag: the sheet opens over the window.
    ASSERT_TRUE(pairTool->isEnabled());
    pairTool->click();
    ASSERT_TRUE(panel.isPairingOpen());
    ASSERT_TRUE(runUntil([&] { return panel.pairingSheet()->isVisible(); }));
    EXPECT_EQ(panel.pairingSheet()->windowTitle(), "Pair a Camera");
    panel.pairingSheet()->reject();
    EXPECT_FALSE(panel.isPairingOpen());

    demo->click();
    EXPECT_FALSE(DemoSource::shared().isRunning());
    ASSERT_TRUE(runUntil([&] { return tryDemo->isVisibleTo(card); }));
    EXPECT_EQ(tryDemo->text(), "Try Demo Mode \u2014 visuals without a phone");
    EXPECT_TRUE(pair->isVisibleTo(card));
    EXPECT_EQ(count->text(), "0/0 online");

    auto* preview = running.scenes->previewProgramView();
    ASSERT_NE(preview, nullptr);
    tryDemo->click();
    EXPECT_TRUE(DemoSource::shared().isRunning());
    ASSERT_TRUE(runUntil([&] { return preview->shownFrame().has_value(); }));
    const auto first = preview->shownFrame()->tick;
    EXPECT_TRUE(runUntil([&] {
        return preview->shownFrame().has_value() && preview->shownFrame()->tick > first + 2;
    })) << "the preview moves again";
    EXPECT_TRUE(runUntil([&] { return !tryDemo->isVisibleTo(card); }));
    DemoSource::shared().stop();
}

// The control column at the divider's narrowest and widest: every card and each of the library's
// sections lays out inside the column (nothing past an edge, squashed or overlapping), and the
// column scrolls only vertically, a focused control at its right edge included.
TEST(ApplicationColumn, EveryCardAndSectionLaysOutInsideTheColumnAtEachDividerWidth) {
    RunningApplication running;
    auto& window = running.scenes->mainWindow();
    // Wide enough for the divider's whole range whatever the screen (Qt's offscreen one is
    // 800 wide), once the launch has maximised it.
    ASSERT_TRUE(runUntil([&] { return window.isMaximized(); }));
    window.showNormal();
    window.resize(1280, 800);
    auto& content = window.content();
    auto& panel = content.controlPanel();
    auto* library = dynamic_cast<PipelineLibraryCard*>(panel.card(ControlPanel::Card::library));
    ASSERT_NE(library, nullptr);
    QScrollArea* scroll = panel.layoutView().scrollArea();
    QWidget* column = scroll->widget();
    for (const int width : {ContentView::panelMinimumWidth, ContentView::panelMaximumWidth}) {
        content.splitter().setSizes({width, 10000});
        ASSERT_TRUE(runUntil([&] { return panel.width() == width; })) << panel.width();
        for (const PipelineSection section : LibraryCardModel::sections) {
            library->selectSection(section);
            // A layout's change reaches the layouts above it one posted request at a time.
            for (int i = 0; i < 4; ++i) {
                QApplication::processEvents();
            }
            const std::string where =
                std::to_string(width) + " px, " + std::string(section.rawValue()) + ": ";
            EXPECT_EQ(column->width(), scroll->viewport()->width()) << where;
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << where;
            for (const auto& fault : testing::layoutFaults(*column)) {
                ADD_FAILURE() << where << fault;
            }
        }
        // Focus on the rightmost control does not scroll the column sideways.
        auto* autoSmart =
            dynamic_cast<AutoSmartModeCard*>(panel.card(ControlPanel::Card::autoSmart));
        ASSERT_NE(autoSmart, nullptr);
        QWidget* rightmost = autoSmart->audioSwitch();
        rightmost->setFocus(Qt::TabFocusReason);
        scroll->ensureWidgetVisible(rightmost);
        EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
    }
    DemoSource::shared().stop();
}

using testing::runBesideEventLoop;

// The whole application on a network of its own, its camera page from the build's resource
// bundle (the test runner is not beside it) or the folder given, the web-camera server
// listening.
struct WebCameraApplication {
    // more: further changes to the launch's collaborators (this computer's cameras, say).
    explicit WebCameraApplication(fs::path pages = fs::path(LUMETRA_BUILD_RESOURCE_BUNDLE) /
                                                   "webcam",
                                  std::function<void(LumetraApp::Collaborators&)> more = {})
        : running({}, [pages, more](LumetraApp::Collaborators& c) {
              c.makeLocalCameras = nullptr;
              c.makeReceiver = [make = c.makeReceiver,
                                pages](std::shared_ptr<PairedDevicesStore> store) {
                  auto receiver = make(std::move(store));
                  receiver->webCameraResourceRoot = pages;
                  return receiver;
              };
              if (more) {
                  more(c);
              }
          }) {}
    RunningApplication running;
    std::shared_ptr<RoomReceiver> receiver = running.app->receiver();
    ControlPanel& panel = running.scenes->mainWindow().content().controlPanel();

    std::string origin() const {
        return std::string("https://") + testing::networkHost + ":" +
               std::to_string(receiver->webCameraPort());
    }
    // The base64 SHA-256 of the certificate's public key, as curl and Chromium take it.
    std::string pin() const { return pinOf(receiver->webCameraTLS().spki.value_or("")); }
    static std::string pinOf(const std::string& spki) {
        return QByteArray::fromHex(QByteArray::fromStdString(spki)).toBase64().toStdString();
    }

    // Opens the pairing sheet with the cameras card's button and reads the web code (or, with
    // the native mode chip, the companion app's pairing code) back from a picture of the open
    // sheet.
    void readWebLink(const fs::path& picture, std::string& link,
                     PairingQRCard::Mode mode = PairingQRCard::Mode::web) {
        ASSERT_TRUE(runUntil([&] {
            return receiver->webCameraServer && receiver->webCameraIsRunning() &&
                   receiver->webCameraServer->isListenerReady();
        })) << "the web-camera server listens";
        ASSERT_EQ(receiver->lanIP(), testing::networkHost);
        auto* card = dynamic_cast<CamerasCard*>(panel.card(ControlPanel::Card::cameras));
        ASSERT_NE(card, nullptr);
        auto* pair = card->findChild<QPushButton*>("cameras.pairTool");
        ASSERT_NE(pair, nullptr);
        ASSERT_TRUE(runUntil([&] { return pair->isVisibleTo(card) && pair->isEnabled(); }));
        pair->click();
        ASSERT_TRUE(
            runUntil([&] { return panel.pairingSheet() && panel.pairingSheet()->isVisible(); }));
        auto* qr = panel.pairingSheet()->findChild<PairingQRCard*>();
        ASSERT_NE(qr, nullptr);
        if (mode == PairingQRCard::Mode::native) {
            auto* chip = qr->findChild<QAbstractButton*>("pairing.mode.native");
            ASSERT_NE(chip, nullptr);
            chip->click();
        }
        ASSERT_TRUE(runUntil([&] {
            return qr->mode() == mode &&
                   qr->shownTile().kind == PairingQRCardModel::Tile::Kind::image;
        }));
        const auto readPicture = [&] {
            link.clear();
            if (!panel.pairingSheet()->grab().save(QString::fromStdString(picture.string()))) {
                return;
            }
            auto read =
                testing::runProgram("/usr/bin/zbarimg", {"--quiet", "--raw", picture.string()});
            while (!read.output.empty() && read.output.back() == '\n') {
                read.output.pop_back();
            }
            link = read.status == 0 ? read.output : "";
        };
        if (mode == PairingQRCard::Mode::web) {
            readPicture();
            ASSERT_FALSE(link.empty()) << "no code in " << picture;
            return;
        }
        // The listener's ready report reaches the main thread after the listener reports
        // ready: until then the code names the port asked for (a free one here, 0).
        EXPECT_TRUE(runUntil([&] { return receiver->pairingQR().port() == receiver->webCameraPort(); }))
            << receiver->pairingQR().url().value_or("no link") << " for " << receiver->webCameraPort();
        EXPECT_TRUE(runUntil([&] {
            readPicture();
            return receiver->pairingQR().url() == link;
        })) << link
            << " is not " << receiver->pairingQR().url().value_or("none");
    }
};

bool pairingToolsInstalled() {
    return testing::runProgram("/usr/bin/zbarimg", {"--version"}).status == 0 &&
           testing::runProgram("/usr/bin/curl", {"--version"}).status == 0;
}

// The user's road on a network of its own: the cameras card's pairing button opens the sheet
// over the window; its web code, read back from the picture of the open sheet, is the server
// at the LAN address with the join secret, and that server, reached pinned to the key the
// receiver names, serves the camera page and hands the secret a camera token.
TEST(ApplicationPairing, TheOpenSheetsWebCodeReachesTheServerAtTheLANAddress) {
    if (!pairingToolsInstalled()) {
        GTEST_SKIP() << "zbarimg (zbar-tools) or curl is not installed";
    }
    ENTER_NETWORK_NAMESPACE();
    testing::TempDir pictures;
    WebCameraApplication application;
    auto& receiver = application.receiver;
    std::string link;
    ASSERT_NO_FATAL_FAILURE(application.readWebLink(pictures / "pairing-sheet.png", link));
    const std::string origin = application.origin();
    ASSERT_EQ(link, origin + "/#j=" + receiver->pairingQR().joinSecret());

    ASSERT_TRUE(receiver->webCameraTLS().spki.has_value());
    // The token is minted on the main thread: curl runs beside the event loop.
    const auto fetch = [&](const std::string& path) {
        return runBesideEventLoop("/usr/bin/curl",
                                  {"-sS", "-k", "--max-time", "10", "--pinnedpubkey",
                                   QString::fromStdString("sha256//" + application.pin()),
                                   QString::fromStdString(origin + path)});
    };
    const auto page = fetch("/");
    EXPECT_EQ(page.status, 0) << page.errors;
    EXPECT_NE(page.output.find("<html"), std::string::npos) << page.output;
    const auto token = fetch("/token?j=" + receiver->pairingQR().joinSecret());
    ASSERT_EQ(token.status, 0) << token.errors;
    const auto answer = nlohmann::json::parse(token.output, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << token.output;
    EXPECT_EQ(answer.value("identity", ""), "camera-21");
    EXPECT_EQ(answer.value("wsUrl", ""), "wss" + origin.substr(5) + "/rtc");
    EXPECT_FALSE(answer.value("token", "").empty());
    application.panel.pairingSheet()->reject();
    DemoSource::shared().stop();
}

// A headless Chromium on one page, as a guest's phone: its fake camera, a profile of its own,
// and the application's certificate trusted by its key's pin alone. It runs beside the event
// loop; tests/peers/cdp_peer.py drives its page over the DevTools port.
class GuestBrowser {
public:
    GuestBrowser(const fs::path& folder, const std::string& name, const std::string& pin,
                 const std::string& url)
        : profile_(folder / ("profile-" + name)),
          browser_("/usr/bin/chromium",
                   {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                    "--ignore-certificate-errors-spki-list=" + pin, "--remote-debugging-port=0",
                    "--enable-logging=stderr", "--user-data-dir=" + profile_.string(), url},
                   folder) {}
    ~GuestBrowser() { quit(); }
    GuestBrowser(const GuestBrowser&) = delete;
    GuestBrowser& operator=(const GuestBrowser&) = delete;

    // The page's value of a script expression (promises awaited); null when it could not be
    // read, with the reason in lastError.
    nlohmann::json evaluate(const std::string& expression) {
        const auto result = drive({"eval", QString::fromStdString(expression)});
        if (result.status != 0) {
            lastError = result.errors;
            return nullptr;
        }
        return nlohmann::json::parse(result.output, nullptr, false);
    }
    bool closeTab() { return drive({"close"}).status == 0; }
    void quit() {
        if (browser_.running()) {
            browser_.signal(SIGTERM);
            runUntil([&] { return !browser_.running(); });
        }
    }
    // Chromium's own lines without its complaints about the absent D-Bus, the page's console
    // (a resource that failed to load) among them.
    std::string errors() const {
        std::istringstream lines(browser_.errors());
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("dbus") == std::string::npos) {
                kept += line + "\n";
            }
        }
        return kept.substr(0, 4000) + lastError;
    }
    std::string lastError;

private:
    testing::ProgramResult drive(QStringList arguments) {
        // Chromium writes the port it took into the profile once it listens.
        std::string port;
        runUntil([&] {
            std::istringstream(readText(profile_ / "DevToolsActivePort")) >> port;
            return !port.empty() || !browser_.running();
        });
        if (port.empty()) {
            return {-1, "", "chromium has no DevTools port"};
        }
        arguments.prepend(QString::fromStdString(port));
        arguments.prepend(QStringLiteral(LUMETRA_TEST_PEERS_DIR "/cdp_peer.py"));
        return runBesideEventLoop("/usr/bin/python3", arguments);
    }

    fs::path profile_;
    testing::ChildProgram browser_;
};

// The event log's last entries, for a failure's message.
std::string recentEvents() {
    const auto entries = EventLog::shared().snapshot();
    std::string text;
    for (std::size_t i = entries.size() > 60 ? entries.size() - 60 : 0; i < entries.size(); ++i) {
        text += entries[i].category + ": " + entries[i].text + "\n";
    }
    return text;
}

// The share of a picture's pixels, sampled over a grid, whose green outweighs red and blue.
double greenShare(const QImage& picture) {
    int green = 0;
    int all = 0;
    for (int y = 0; y < picture.height(); y += 8) {
        for (int x = 0; x < picture.width(); x += 8) {
            const QRgb pixel = picture.pixel(x, y);
            green += qGreen(pixel) >= 40 && 2 * qRed(pixel) < qGreen(pixel) &&
                     2 * qBlue(pixel) < qGreen(pixel);
            ++all;
        }
    }
    return all == 0 ? 0 : double(green) / all;
}

// Why a test of a guest's browser on the whole road cannot run here, if it cannot.
std::optional<std::string> browserRoadMissing() {
    if (!pairingToolsInstalled() || !fs::exists("/usr/bin/chromium") ||
        ::access("/usr/bin/janus", X_OK) != 0) {
        return "zbarimg, curl, chromium or janus is not installed";
    }
    if (testing::underThreadSanitizer) {
        // Its slowdown keeps the pages' connections from coming up within their seconds.
        return "media timings do not hold under the thread sanitizer";
    }
    return std::nullopt;
}

// The guest's road from the open sheet: Chromium opens the web code's link, trusting only the
// application's certificate; the page gets its token, signals through the server's relay and
// publishes; the receiver has camera-21 as its first camera, on program in the preview; the
// page shows ON AIR and its name field names the slot; a second guest's "activate" takes the
// program, and closing that tab is a departure. Without the fragment the page asks for the code.
TEST(ApplicationPairing, AGuestsBrowserOpensTheWebCodeAndGoesOnAir) {
    if (auto missing = browserRoadMissing()) {
        GTEST_SKIP() << *missing;
    }
    ENTER_NETWORK_NAMESPACE(240);
    testing::TempDir folder;
    WebCameraApplication application;
    auto& receiver = application.receiver;
    std::string link;
    ASSERT_NO_FATAL_FAILURE(application.readWebLink(folder / "pairing-sheet.png", link));
    ASSERT_EQ(link, application.origin() + "/#j=" + receiver->pairingQR().joinSecret());
    application.panel.pairingSheet()->reject();
    // No camera before the guest's: the demo stops, the preview shows its placeholder.
    DemoSource::shared().stop();
    auto* preview = application.running.scenes->previewProgramView();
    ASSERT_NE(preview, nullptr);
    auto* panel = application.running.scenes->livePreview();
    ASSERT_TRUE(runUntil([&] { return panel->placeholder() != nullptr; }));
    ASSERT_TRUE(runUntil([&] { return receiver->isConnected(); })) << recentEvents();

    QElapsedTimer sinceOpened;
    sinceOpened.start();
    GuestBrowser first(folder.path(), "first", application.pin(), link);
    const auto connected = [&](const char* identity) {
        return receiver->connectedIdentities().contains(identity);
    };
    const auto pageState = [](GuestBrowser& browser) {
        // The page's scripts replace the fragment at once: a page still holding it never ran
        // them, and its resources say which one did not load.
        return browser
                   .evaluate(
                       "location.href + ': ' + (document.getElementById('status') ||"
                       " document.body || {}).textContent + ' (' + document.readyState + '; ' +"
                       " performance.getEntriesByType('resource').map((e) => e.name + ' ' +"
                       " e.responseStatus + ' ' + Math.round(e.duration) + ' ms').join(', ') +"
                       " ')'")
                   .dump() +
               "\n" + recentEvents() + browser.errors();
    };
    ASSERT_TRUE(runUntil([&] { return connected("camera-21"); })) << pageState(first);
    const auto connectedAfter = sinceOpened.elapsed();
    ASSERT_TRUE(runUntil([&] { return receiver->activeCameraIdentity() == "camera-21"; }))
        << "the first camera takes the program; the page: " << pageState(first);
    // From the tab's start to the program: Chromium's launch, the token, the signalling and the
    // first frame. The 3 s figure holds on a quiet machine; a loaded one (or the address
    // sanitizer) only slows it, so the test logs it and leaves the figure to a person.
    std::cerr << testing::measuredPrefix << "camera-21 connected " << connectedAfter
              << " ms and on program " << sinceOpened.elapsed() << " ms after the tab opened\n";

    // The preview shows the browser's fake camera: its dark green card with a bright green
    // figure and clock (the demo's gradient runs from red to teal; the empty view is black).
    QImage picture;
    double green = 0;
    EXPECT_TRUE(runUntil([&] {
        picture = preview->grab().toImage();
        green = greenShare(picture);
        return panel->placeholder() == nullptr && green > 0.9;
    })) << "the preview shows the guest's camera: "
        << green << " of it green";
    picture.save(QString::fromStdString((folder / "web-camera-preview.png").string()));

    const auto onAir = [](GuestBrowser& browser) {
        return browser.evaluate("!document.getElementById('onair').hidden");
    };
    EXPECT_TRUE(runUntil([&] { return onAir(first) == true; })) << first.errors();
    EXPECT_EQ(first.evaluate("(() => { const field = document.getElementById('name');"
                             " field.value = 'Stage Left';"
                             " field.dispatchEvent(new Event('change')); return true; })()"),
              true)
        << first.errors();
    EXPECT_TRUE(runUntil([&] {
        const auto* slot = receiver->pairedDevices()->slot("camera-21");
        return slot && slot->displayName == "Stage Left";
    })) << "the name field names the slot";

    // A second guest with a phone of its own takes the program with its button.
    GuestBrowser second(folder.path(), "second", application.pin(), link);
    ASSERT_TRUE(runUntil([&] { return connected("camera-22"); })) << pageState(second);
    EXPECT_TRUE(runUntil([&] {
        return second.evaluate("document.getElementById('status').textContent") ==
               "On the stage as camera-22";
    })) << second.errors();
    EXPECT_EQ(second.evaluate("document.getElementById('activate').click(), true"), true)
        << second.errors();
    EXPECT_TRUE(runUntil([&] { return receiver->activeCameraIdentity() == "camera-22"; }));
    EXPECT_TRUE(runUntil([&] { return onAir(second) == true && onAir(first) == false; }))
        << first.errors() << second.errors();

    // Closing the tab leaves the room at once: a dropped session would be held for a resume.
    ASSERT_TRUE(second.closeTab()) << second.errors();
    QElapsedTimer sinceClosed;
    sinceClosed.start();
    EXPECT_TRUE(runUntil([&] {
        return !connected("camera-22") &&
               std::ranges::any_of(EventLog::shared().snapshot(), [](const auto& entry) {
                   return entry.category == "receiver" &&
                          entry.text.starts_with("participant left: camera-22 ");
               });
    }));
    EXPECT_LT(sinceClosed.elapsed(), SignalingFront::Configuration().resumeHold * 1000);
    EXPECT_TRUE(runUntil([&] { return receiver->activeCameraIdentity() == "camera-21"; }));

    // Without the fragment the page has no secret to ask with.
    GuestBrowser stranger(folder.path(), "stranger", application.pin(), application.origin() + "/");
    EXPECT_TRUE(runUntil([&] {
        return stranger.evaluate("document.getElementById('status').textContent") ==
               "This page needs the code from the operator's screen \u2014 scan it again";
    })) << stranger.errors();
    EXPECT_FALSE(connected("camera-23"));

    // A guest who opens the link while the show is paused is told so, and joins once it resumes
    // without touching the page.
    receiver->pause();
    GuestBrowser late(folder.path(), "late", application.pin(), link);
    EXPECT_TRUE(runUntil([&] {
        return late.evaluate("document.getElementById('status').textContent") ==
               "Paused by the operator";
    })) << pageState(late);
    receiver->resume();
    EXPECT_TRUE(runUntil([&] {
        const auto status = late.evaluate("document.getElementById('status').textContent");
        return status.is_string() && status.get<std::string>().starts_with("On the stage as ");
    })) << pageState(late);
    DemoSource::shared().stop();
}

// A guest's page whose camera script does not load (here a 404: the file is not there yet) says
// so and loads it again with a growing delay; once the script is served, the page joins.
TEST(ApplicationPairing, AGuestsPageLoadsItsCameraScriptAgainAfterAFailedLoad) {
    if (auto missing = browserRoadMissing()) {
        GTEST_SKIP() << *missing;
    }
    ENTER_NETWORK_NAMESPACE(240);
    testing::TempDir folder;
    const fs::path bundled = fs::path(LUMETRA_BUILD_RESOURCE_BUNDLE) / "webcam";
    fs::copy(bundled, folder / "webcam", fs::copy_options::recursive);
    fs::remove(folder / "webcam" / "camera.js");
    WebCameraApplication application(folder / "webcam");
    auto& receiver = application.receiver;
    std::string link;
    ASSERT_NO_FATAL_FAILURE(application.readWebLink(folder / "pairing-sheet.png", link));
    application.panel.pairingSheet()->reject();
    DemoSource::shared().stop();
    ASSERT_TRUE(runUntil([&] { return receiver->isConnected(); })) << recentEvents();

    GuestBrowser guest(folder.path(), "guest", application.pin(), link);
    const auto status = [&] {
        return guest.evaluate("location.hash + ' ' + document.getElementById('status').textContent");
    };
    const std::string secret = "#j=" + receiver->pairingQR().joinSecret();
    EXPECT_TRUE(runUntil([&] {
        return status() == secret + " The page did not load fully \u2014 trying again\u2026";
    })) << status() << "\n" << guest.errors();
    fs::copy_file(bundled / "camera.js", folder / "webcam" / "camera.js");
    EXPECT_TRUE(runUntil([&] { return receiver->connectedIdentities().contains("camera-21"); }))
        << status() << "\n" << recentEvents() << guest.errors();
    EXPECT_EQ(status(), " On the stage as camera-21") << guest.errors();
    DemoSource::shared().stop();
}

// Lets the event loop run for that long (a layout settles, a picture is drawn).
void settle(int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    runUntil([&] { return waited.elapsed() >= milliseconds; });
}

// A webcam on a sysfs tree of its own whose frames a timer pushes while it runs.
struct FakeUSBWebcam {
    testing::TempDir dir;
    testing::SysfsFixture sysfs{dir / "sys"};
    std::shared_ptr<testing::FakeV4L2Camera> camera = testing::makeFakeWebcam();
    std::shared_ptr<testing::FakeV4L2Opener> opener = std::make_shared<testing::FakeV4L2Opener>();
    std::shared_ptr<CaptureDeviceLister> lister;
    std::vector<std::uint8_t> card =
        testing::encodeMJPEG(testing::testCardRGBA(1920, 1080), 1920, 1080);
    double stamp = 1;
    QTimer feeder;

    FakeUSBWebcam() {
        auto usb = sysfs.addUSBDevice(1, "2.1", 0x046d, 0x0825, "480");
        sysfs.addVideoNode("video0", usb, 0, 0, "Webcam C270");
        opener->cameras["/dev/video0"] = camera;
        lister = std::make_shared<CaptureDeviceLister>(dir / "sys", "/dev", opener);
    }
    // Once the application (and its event loop) exists.
    void start() {
        QObject::connect(&feeder, &QTimer::timeout, [this] {
            camera->pushFrame(card, stamp);
            stamp += 1.0 / 30;
        });
        feeder.start(33);
    }
    void install(LumetraApp::Collaborators& c) {
        c.makeLocalCameras = [this] {
            return std::optional(RoomReceiver::LocalCameraCollaborators{
                {lister, opener, nullptr, systemMonotonicClock()}, nullptr, {}});
        };
    }
};

// The cameras card, Auto Smart and the report over the one receiver the show runs on: two
// browser guests through the sheet's web code and a webcam get their rows with their kinds;
// a dissolve from a row dissolves; a guest's pin holds Auto Smart; the copied report lists each
// camera and the web-camera server; forgetting a page blocks it and ends its session, and
// re-admitting lets it join again; a name and tags saved for the webcam come back after a
// relaunch and a tag slot finds it. Pictures of the card at the panel's two widths are kept.
TEST(ApplicationCameraShow, TheCardAutoSmartAndTheReportSeeTheShowsCameras) {
    if (auto missing = browserRoadMissing()) {
        GTEST_SKIP() << *missing;
    }
    ENTER_NETWORK_NAMESPACE(300);
    testing::TempDir folder;
    FakeUSBWebcam webcam;
    std::string usbIdentity;
    {
        WebCameraApplication application(fs::path(LUMETRA_BUILD_RESOURCE_BUNDLE) / "webcam",
                                         [&](LumetraApp::Collaborators& c) { webcam.install(c); });
        webcam.start();
        auto& receiver = application.receiver;
        std::string link;
        ASSERT_NO_FATAL_FAILURE(application.readWebLink(folder / "pairing-sheet.png", link));
        application.panel.pairingSheet()->reject();
        DemoSource::shared().stop();
        ASSERT_TRUE(runUntil([&] { return receiver->isConnected(); })) << recentEvents();
        const auto connected = [&](const char* identity) {
            return receiver->connectedIdentities().contains(identity);
        };
        GuestBrowser first(folder.path(), "first", application.pin(), link);
        ASSERT_TRUE(runUntil([&] { return connected("camera-21"); })) << first.errors();
        GuestBrowser second(folder.path(), "second", application.pin(), link);
        ASSERT_TRUE(runUntil([&] { return connected("camera-22"); })) << second.errors();
        ASSERT_TRUE(runUntil([&] {
            for (const auto& identity : receiver->connectedIdentities()) {
                if (identity.starts_with("usb-")) {
                    usbIdentity = identity;
                }
            }
            return !usbIdentity.empty();
        })) << "the webcam registers";

        auto* card =
            dynamic_cast<CamerasCard*>(application.panel.card(ControlPanel::Card::cameras));
        ASSERT_NE(card, nullptr);
        const auto kind = [&](const std::string& identity) {
            auto* row = card->row(identity);
            auto* label = row ? row->findChild<QLabel*>("camera.kind") : nullptr;
            return label ? label->text().toStdString() : std::string("no row");
        };
        auto* count = card->findChild<QLabel*>("cameras.count");
        const auto connectedList = [&] {
            std::string text;
            for (const auto& identity : receiver->connectedIdentities()) {
                text += identity + " ";
            }
            return text;
        };
        EXPECT_TRUE(runUntil([&] { return count->text() == "3/3 online"; }))
            << count->text().toStdString() << "; connected: " << connectedList() << "\n"
            << recentEvents();
        EXPECT_EQ(kind("camera-21"), badgeHelpText(CameraSourceKind::wifi));
        EXPECT_EQ(kind("camera-22"), badgeHelpText(CameraSourceKind::wifi));
        EXPECT_EQ(kind(usbIdentity), badgeHelpText(CameraSourceKind::usb));

        // A dissolve from a row: both cameras show while it runs.
        ASSERT_TRUE(runUntil([&] { return receiver->hasProgramSignal(); }));
        // To a guest that delivers and is not on program.
        std::string from;
        std::string to;
        ASSERT_TRUE(runUntil([&] {
            from = receiver->activeIdentity().value_or("");
            for (const char* guest : {"camera-21", "camera-22"}) {
                if (guest != from && receiver->canReceiveFrames(guest)) {
                    to = guest;
                    return true;
                }
            }
            return false;
        })) << "a guest delivers besides the program camera "
            << from << "\n"
            << recentEvents();
        auto* grid = card->row(to)->findChild<CameraQuickActions*>("camera.quickActions");
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(grid->actionsEnabled());
        EXPECT_EQ(grid->cell(1)->accessibleName(), "Dissolve to this camera");
        grid->cell(1)->click();
        EXPECT_EQ(receiver->activeIdentity(), to);
        EXPECT_TRUE(receiver->hasCameraTransition()) << "a dissolve, not a cut";
        EXPECT_TRUE(runUntil([&] { return !receiver->hasCameraTransition(); }));
        EXPECT_TRUE(runUntil([&] { return !grid->actionsEnabled(); }))
            << "on program, the row's actions rest";

        // The second guest takes the program and pins it; Auto Smart never leaves it. The show
        // takes "Go live" only from a camera whose picture it receives, so the button is pressed
        // once the page has published and the show has its track.
        ASSERT_TRUE(runUntil([&] {
            return second.evaluate("document.getElementById('status').textContent") ==
                       "On the stage as camera-22" &&
                   receiver->canReceiveFrames("camera-22");
        })) << second.errors()
            << "\n"
            << recentEvents();
        EXPECT_EQ(second.evaluate("document.getElementById('activate').click(), true"), true)
            << second.errors();
        ASSERT_TRUE(runUntil([&] {
            return receiver->cameraRoleCoordinator.pinnedIdentity == "camera-22" &&
                   receiver->activeIdentity() == "camera-22";
        })) << "pinned "
            << receiver->cameraRoleCoordinator.pinnedIdentity.value_or("none") << ", on program "
            << receiver->activeIdentity().value_or("none") << "\n"
            << recentEvents();
        const auto director = AutoSmartModeDirector::in(*application.running.app->styles());
        ASSERT_NE(director, nullptr);
        auto effects = application.running.app->styles()->enabledEffectIDs();
        effects.emplace("auto-smart-mode");
        application.running.app->styles()->setEnabledEffectIDs(effects);
        const auto actionsBefore = director->actionCount();
        bool leftThePin = false;
        EXPECT_TRUE(runUntil([&] {
            leftThePin |= receiver->activeIdentity() != "camera-22";
            return director->actionCount() >= actionsBefore + 2;
        })) << "Auto Smart acts on the bars";
        EXPECT_FALSE(leftThePin);
        effects.erase("auto-smart-mode");
        application.running.app->styles()->setEnabledEffectIDs(effects);

        // The report from the Help menu's copy.
        QGuiApplication::clipboard()->clear();
        application.running.scenes->menus().helpAction("Copy Diagnostics")->trigger();
        std::string report;
        ASSERT_TRUE(runUntil([&] {
            report = QGuiApplication::clipboard()->text().toStdString();
            return report.find("[Cameras]") != std::string::npos;
        }));
        const auto lineOf = [&](const std::string& needle) {
            const auto at = report.find(needle);
            if (at == std::string::npos) {
                return std::string();
            }
            const auto start = report.rfind('\n', at) + 1;
            return report.substr(start, report.find('\n', at) - start);
        };
        for (const std::string identity : {"camera-21", "camera-22"}) {
            const auto line = lineOf("(" + identity + "): ");
            EXPECT_TRUE(line.starts_with("<guest name> (" + identity + "): ")) << line;
            EXPECT_NE(line.find("admitted"), std::string::npos) << line;
        }
        const auto usbLine = lineOf("(" + usbIdentity + "): ");
        EXPECT_NE(usbLine.find("latency p50 "), std::string::npos) << usbLine;
        EXPECT_NE(usbLine.find(" ms p95 "), std::string::npos) << usbLine;
        EXPECT_NE(usbLine.find("capture 1920x1080 @30 jpeg"), std::string::npos) << usbLine;
        const std::string server = "Port: " + std::to_string(receiver->webCameraPort()) +
                                   "  \u00b7  TLS: on  \u00b7  Server: ready";
        EXPECT_NE(report.find(server), std::string::npos) << report;
        EXPECT_NE(receiver->webCameraPort(), 0);
        EXPECT_EQ(report.find("(none paired)"), std::string::npos);
        EXPECT_EQ(report.find("Network: no usable LAN interface"), std::string::npos);

        // Forgetting a page blocks it and ends its session.
        card->model().source().deleteCamera("camera-22");
        EXPECT_TRUE(runUntil([&] { return !connected("camera-22"); }));
        auto* blocked = card->findChild<QWidget*>("cameras.blocked");
        ASSERT_TRUE(runUntil([&] { return blocked->isVisibleTo(card); }));
        card->findChild<QPushButton*>("cameras.blockedToggle")->click();
        EXPECT_TRUE(runUntil([&] {
            return second.evaluate("document.getElementById('status').textContent")
                       .dump()
                       .find("removed by the operator") != std::string::npos;
        })) << second.errors();
        // The card with three cameras, one of them blocked, at the column's two widths.
        auto& splitter = application.running.scenes->mainWindow().content().splitter();
        for (const int width : {420, 520}) {
            QList<int> sizes = splitter.sizes();
            const int total = sizes[0] + sizes[1];
            splitter.setSizes({width, total - width});
            settle(300);
            card->grab().save(QString("cameras-card-blocked-%1.png").arg(width));
            std::cerr << testing::measuredPrefix << "cameras card at column " << width << ": "
                      << card->width() << " wide, the column " << splitter.sizes()[0] << "\n";
        }

        // Re-admitted, the page joins again with the code on screen now.
        card->model().readmit("camera-22");
        EXPECT_TRUE(runUntil([&] { return !blocked->isVisibleTo(card); }));
        EXPECT_EQ(receiver->status(), "Re-admitted camera-22");
        const std::string again = application.origin() + "/#j=" + receiver->pairingQR().joinSecret();
        EXPECT_EQ(second.evaluate("location.href = '" + again + "', location.reload(), true"),
                  true);
        EXPECT_TRUE(runUntil([&] { return connected("camera-22"); }))
            << second.errors() << recentEvents();
        for (const int width : {420, 520}) {
            QList<int> sizes = splitter.sizes();
            const int total = sizes[0] + sizes[1];
            splitter.setSizes({width, total - width});
            settle(300);
            card->grab().save(QString("cameras-card-%1.png").arg(width));
        }

        // A name and tags saved in the sheet.
        card->model().source().updateCameraMetadata(usbIdentity, "Stage Cam", {"crowd", "wide"});
        EXPECT_EQ(card->model().source().slot(usbIdentity)->displayName, "Stage Cam");
        first.quit();
        second.quit();
        AppTermination::isTerminating = true;
    }
    AppTermination::isTerminating = false;
    RunningApplication relaunched({}, [&](LumetraApp::Collaborators& c) { webcam.install(c); });
    const auto receiver = relaunched.app->receiver();
    const auto* slot = receiver->pairedDevices()->slot(usbIdentity);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->displayName, "Stage Cam");
    EXPECT_EQ(slot->tags, (std::vector<std::string>{"crowd", "wide"}));
    CompositionSlot tagged;
    tagged.source = {CompositionSlotSourceKind::tag, "Crowd"};
    RoomReceiver::CompositionRenderScratch scratch;
    EXPECT_TRUE(runUntil([&] {
        scratch = {};
        receiver->slotCandidates(tagged, scratch);
        return std::ranges::find(scratch.candidates, usbIdentity) != scratch.candidates.end();
    })) << "the tag slot finds the webcam";
    DemoSource::shared().stop();
    AppTermination::isTerminating = true;
}

// The phone SDK's pinned client on a page that the web-camera server serves from its own origin,
// standing in for the companion app and for remote controllers: one script, several rooms. Calls
// run in the background (DevTools waits 10 s at most) and are read back from `jobs`; what the
// rooms receive is kept in `received`, what happens to them in `events`.
// The server's policy allows no inline script: the page only loads the two files.
constexpr const char* sdkPhonePage = R"(<!doctype html><html><body>
<script src="livekit-client.umd.js"></script><script src="sdk-phone.js"></script>
</body></html>)";
constexpr const char* sdkPhoneScript = R"(
const { Room, RoomEvent, DisconnectReason } = LivekitClient;
window.jobs = {};
window.rooms = {};
window.events = [];
window.received = [];
const waiters = [];
LivekitClient.setLogExtension((level, message) => {
  if (level >= 4) events.push("log " + message);
});
// Once per job, however often DevTools asks.
window.start = (job, call) => {
  if (jobs[job])
    return true;
  jobs[job] = { done: false };
  call().then((value) => { jobs[job] = { done: true, value: value === undefined ? null : value }; },
              (error) => { jobs[job] = { done: true, error: String((error && error.message) || error) }; });
  return true;
};
const answerOf = async (response) => ({ status: response.status, body: await response.json() });
window.pair = async (code) =>
  answerOf(await fetch("/pair?code=" + encodeURIComponent(code), { cache: "no-store" }));
window.renew = async (token) => answerOf(await fetch("/renew", { method: "POST", cache: "no-store",
    headers: { "Authorization": "Bearer " + token, "X-Lumetra-Rejoin": "1" } }));
window.guestToken = async (secret) =>
  answerOf(await fetch("/token?j=" + encodeURIComponent(secret), { cache: "no-store" }));
window.join = async (name, url, token, camera) => {
  const room = new Room({
    videoCaptureDefaults: { resolution: { width: 640, height: 360, frameRate: 30 } } });
  room.on(RoomEvent.DataReceived, (payload, participant, kind, topic) => {
    const message = { room: name, topic, from: participant ? participant.identity : null,
                      text: new TextDecoder().decode(payload) };
    received.push(message);
    for (const waiter of waiters.splice(0))
      waiter(message);
  });
  room.on(RoomEvent.Disconnected, (reason) =>
    events.push(name + " disconnected " + (DisconnectReason[reason] ?? reason)));
  await room.connect(url, token);
  rooms[name] = room;
  events.push(name + " connected " + room.localParticipant.identity);
  if (!camera)
    return room.localParticipant.sid;
  return (await room.localParticipant.setCameraEnabled(true)).trackSid;
};
// Publishes on "lumetra-control"; with `as`, the packet names that participant as its sender.
window.send = async (name, text, as) => {
  const engine = rooms[name].engine;
  const original = engine.sendDataPacket;
  if (as) {
    engine.sendDataPacket = function (packet, kind) {
      packet.participantIdentity = as;
      packet.value.value.participantIdentity = as;
      return original.call(this, packet, kind);
    };
  }
  try {
    await rooms[name].localParticipant.publishData(new TextEncoder().encode(text),
                                                   { reliable: true, topic: "lumetra-control" });
  } finally {
    engine.sendDataPacket = original;
  }
  return true;
};
// The room's next stage state that arrives once sent() holds.
const nextState = (name, sent) => new Promise((done) => {
  const wait = (message) => {
    if (message.room === name && message.topic === "lumetra-state" && sent()) done(message);
    else waiters.push(wait);
  };
  waiters.push(wait);
});
// The round trip from a "state-request" to the next stage state, `count` times, one request
// every 150 ms at most (a phone may send ten messages a second).
window.roundTrips = async (name, count) => {
  const times = [];
  for (let i = 0; i < count; ++i) {
    const begun = performance.now();
    let sent = false;
    const answered = nextState(name, () => sent);
    await send(name, '{"action":"state-request"}');
    sent = true;
    const late = new Promise((done) => setTimeout(done, 3000, null));
    if (await Promise.race([answered, late]))
      times.push(performance.now() - begun);
    await new Promise((done) => setTimeout(done, Math.max(0, 150 - (performance.now() - begun))));
  }
  times.sort((a, b) => a - b);
  return { answered: times.length, median: times[Math.floor(times.length / 2)] ?? null,
           worst: times[times.length - 1] ?? null };
};
)";

// The web-camera server's folder with the SDK's page and the client bundle of the pinned package.
void writeSDKPages(const fs::path& folder) {
    fs::create_directories(folder);
    const auto unpacked = testing::unpackSDKClientBundle(folder);
    ASSERT_EQ(unpacked, "");
    std::ofstream(folder / "sdk-phone.html") << sdkPhonePage;
    std::ofstream(folder / "sdk-phone.js") << sdkPhoneScript;
}

// What a test of the SDK's road needs; the reason it cannot run, or none.
// As for the guest's road (the whole application, Janus and a browser with cameras), and the
// phone SDK's client package.
std::optional<std::string> sdkRoadMissing() {
    if (auto missing = browserRoadMissing()) {
        return missing;
    }
    return testing::sdkClientPackageMissing();
}

std::string jsText(const std::string& text) {
    return nlohmann::json(text).dump();
}

// The SDK's page in a browser that trusts the application's certificate by its pin.
class SDKPage {
public:
    SDKPage(const fs::path& folder, const std::string& pin, const std::string& origin)
        : browser_(folder, "sdk", pin, origin + "/sdk-phone.html") {}

    // Runs a call of the page's script and waits for it; its value, or null with the reason in
    // failure.
    nlohmann::json call(const std::string& expression) {
        const std::string job = jsText(std::to_string(jobs_++));
        failure.clear();
        // The page may still be loading.
        if (!runUntil([&] {
                return browser_.evaluate("typeof start === 'function' && start(" + job +
                                         ", () => " + expression + ")") == true;
            })) {
            failure = "the page never took " + expression + ": " +
                      browser_
                          .evaluate(
                              "location.href + ' ' + document.documentElement"
                              ".outerHTML.slice(0, 300)")
                          .dump() +
                      " " + browser_.errors();
            return nullptr;
        }
        nlohmann::json outcome;
        if (!runUntil([&] {
                outcome = browser_.evaluate("jobs[" + job + "]");
                return outcome.is_object() && outcome.value("done", false);
            })) {
            failure = expression + " did not end: " + outcome.dump() + " " + browser_.errors();
            return nullptr;
        }
        if (outcome.contains("error")) {
            failure = expression + ": " + outcome["error"].dump();
            return nullptr;
        }
        return outcome["value"];
    }
    nlohmann::json evaluate(const std::string& expression) { return browser_.evaluate(expression); }
    // How many messages the rooms have received so far; a failed read is asked again.
    std::size_t mark() {
        nlohmann::json length;
        EXPECT_TRUE(runUntil([&] {
            length = evaluate("received.length");
            return length.is_number_unsigned();
        })) << length.dump();
        return length.is_number_unsigned() ? length.get<std::size_t>() : 0;
    }
    // The stage states one room received after the mark, in order.
    std::vector<nlohmann::json> statesSince(const std::string& room, std::size_t mark) {
        const auto texts = evaluate("received.slice(" + std::to_string(mark) +
                                    ").filter(m => m.room === " + jsText(room) +
                                    " && m.topic === 'lumetra-state').map(m => m.text)");
        std::vector<nlohmann::json> states;
        for (const auto& text : texts.is_array() ? texts : nlohmann::json::array()) {
            auto state = nlohmann::json::parse(text.get<std::string>(), nullptr, false);
            if (state.is_object()) {
                states.push_back(std::move(state));
            }
        }
        return states;
    }
    // Waits for a stage state after the mark that the predicate accepts. Stage states go
    // unreliably, so the room asks for one again about every 2 s while it waits.
    bool awaitState(const std::string& room, std::size_t mark,
                    const std::function<bool(const nlohmann::json&)>& accepted) {
        QElapsedTimer asked;
        asked.start();
        return runUntil([&] {
            if (std::ranges::any_of(statesSince(room, mark), accepted))
                return true;
            if (asked.elapsed() >= 2000) {
                evaluate("(send(" + jsText(room) +
                         ", '{\"action\":\"state-request\"}').catch(() => {}), true)");
                asked.restart();
            }
            return false;
        });
    }
    std::string report() {
        return evaluate("JSON.stringify({events, received: received.slice(-12)})").dump() + "\n" +
               browser_.errors() + "\n" + recentEvents();
    }
    std::string failure;

private:
    GuestBrowser browser_;
    int jobs_ = 0;
};

// The companion app's pairing link read from the open sheet, and the origin and pin it names.
struct NativePairingLink {
    std::string code;
    std::string fp;
    std::string spki;
    std::string origin;
    std::string pin;
};

void readNativePairingLink(WebCameraApplication& application, const fs::path& folder,
                           NativePairingLink& out) {
    std::string link;
    ASSERT_NO_FATAL_FAILURE(
        application.readWebLink(folder / "pairing-sheet.png", link, PairingQRCard::Mode::native));
    application.panel.pairingSheet()->reject();
    const QUrl url(QString::fromStdString(link));
    ASSERT_EQ(url.scheme(), "lumetra") << link;
    ASSERT_EQ(url.host(), "pair") << link;
    const QUrlQuery query(url);
    const auto item = [&](const char* name) {
        return query.queryItemValue(name, QUrl::FullyDecoded).toStdString();
    };
    EXPECT_EQ(item("i"), testing::networkHost) << link;
    EXPECT_EQ(item("x"), std::to_string(application.receiver->webCameraPort())) << link;
    out.code = item("c");
    out.fp = item("fp");
    out.spki = item("spki");
    ASSERT_FALSE(out.code.empty()) << link;
    ASSERT_EQ(out.spki, application.receiver->webCameraTLS().spki.value_or("")) << link;
    out.origin = "https://" + item("i") + ":" + item("x");
    out.pin = WebCameraApplication::pinOf(out.spki);
}

// The phone pairs with the link's code over HTTPS from the page and joins with the answer's
// address and token, its camera on; the answer.
void pairAndJoin(SDKPage& page, const NativePairingLink& link, const std::string& identity,
                 const ServerCredentials& credentials, nlohmann::json& payload) {
    const auto paired = page.call("pair(" + jsText(link.code) + ")");
    ASSERT_TRUE(paired.is_object()) << page.failure;
    ASSERT_EQ(paired.value("status", 0), 200) << paired.dump();
    payload = paired["body"];
    EXPECT_EQ(payload.value("identity", ""), identity);
    EXPECT_EQ(payload.value("room", ""), RoomAccessToken::defaultRoom);
    EXPECT_EQ(payload.value("wsUrl", ""), "wss" + link.origin.substr(5) + "/rtc");
    EXPECT_EQ(payload.value("fp", ""), link.fp);
    EXPECT_EQ(payload.value("spki", ""), link.spki);
    // A paired phone's grants: it publishes and sends data, never subscribes, for 7 days.
    const auto verified = RoomAccessToken::verify(payload.value("token", ""), credentials,
                                                  std::chrono::system_clock::now(), 0);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(verified->claims.identity, identity);
    EXPECT_TRUE(verified->roomJoin && verified->canPublish && verified->canPublishData);
    EXPECT_FALSE(verified->canSubscribe || verified->canUpdateOwnMetadata);
    EXPECT_NEAR(
        std::chrono::duration<double>(verified->claims.expiresAt - std::chrono::system_clock::now())
            .count(),
        RoomAccessToken::pairedLifetime, 120);

    const auto track = page.call("join('phone', " + jsText(payload.value("wsUrl", "")) + ", " +
                                 jsText(payload.value("token", "")) + ", true)");
    ASSERT_TRUE(track.is_string()) << page.failure << "\n" << page.report();
    EXPECT_TRUE(track.get<std::string>().starts_with("TR_")) << track;
}

// The application serving the SDK's page, its native pairing link read from the open sheet, no
// camera before the phone's (the demo stopped), the room connected, and the page open.
struct SDKRoad {
    testing::TempDir folder;
    std::unique_ptr<WebCameraApplication> application;
    NativePairingLink link;
    std::unique_ptr<SDKPage> page;

    void start() {
        ASSERT_NO_FATAL_FAILURE(writeSDKPages(folder / "pages"));
        application = std::make_unique<WebCameraApplication>(folder / "pages");
        ASSERT_NO_FATAL_FAILURE(readNativePairingLink(*application, folder.path(), link));
        DemoSource::shared().stop();
        ASSERT_TRUE(runUntil([&] { return application->receiver->isConnected(); }))
            << recentEvents();
        page = std::make_unique<SDKPage>(folder.path(), link.pin, link.origin);
    }
};

// The companion app's road with the phone SDK's own client: the sheet's native code, read back
// from its picture, names the server and the certificate's pin; "/pair" over HTTPS answers the
// pending identity, the relay's "wsUrl" and a 7-day phone token, once; the phone joins through
// the relay, publishes and is on program as the first camera. "/renew" with the rejoin mark
// answers a new token and evicts the old session, and the phone joins again with it.
TEST(ApplicationPairing, APairedPhonesSDKStreamsOnProgramAndJoinsAgainAfterItsRenewal) {
    if (const auto missing = sdkRoadMissing()) {
        GTEST_SKIP() << *missing;
    }
    ENTER_NETWORK_NAMESPACE(240);
    SDKRoad road;
    ASSERT_NO_FATAL_FAILURE(road.start());
    auto& receiver = road.application->receiver;
    const auto& link = road.link;
    auto& page = *road.page;
    auto* preview = road.application->running.scenes->previewProgramView();
    ASSERT_NE(preview, nullptr);
    const std::string identity = receiver->pendingSlotIdentity();
    nlohmann::json payload;
    ASSERT_NO_FATAL_FAILURE(pairAndJoin(page, link, identity, receiver->credentials(), payload));
    EXPECT_NE(receiver->pendingSlotIdentity(), identity) << "the next pairing gets the next slot";
    const auto reused = page.call("pair(" + jsText(link.code) + ")");
    ASSERT_TRUE(reused.is_object()) << page.failure;
    EXPECT_EQ(reused.value("status", 0), 410) << reused.dump();

    ASSERT_TRUE(runUntil([&] { return receiver->activeCameraIdentity() == identity; }))
        << "the first camera takes the program: " << page.report();
    double green = 0;
    EXPECT_TRUE(runUntil([&] {
        green = greenShare(preview->grab().toImage());
        return green > 0.9;
    })) << "the preview shows the phone's camera: "
        << green << " of it green";

    // The renewal that says the phone is joining again ends its old session first.
    const auto renewed = page.call("renew(" + jsText(payload.value("token", "")) + ")");
    ASSERT_TRUE(renewed.is_object()) << page.failure;
    ASSERT_EQ(renewed.value("status", 0), 200) << renewed.dump();
    const auto& answer = renewed["body"];
    EXPECT_EQ(answer.value("identity", ""), identity);
    EXPECT_EQ(answer.value("fp", ""), link.fp);
    EXPECT_EQ(answer.value("spki", ""), link.spki);
    const std::string token = answer.value("token", "");
    EXPECT_NE(token, payload.value("token", ""));
    const auto verified = RoomAccessToken::verify(token, receiver->credentials(),
                                                  std::chrono::system_clock::now(), 0);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(verified->claims.identity, identity);
    EXPECT_TRUE(verified->canPublish && !verified->canSubscribe);
    EXPECT_EQ(answer.value("expiresAt", std::int64_t(0)),
              std::chrono::duration_cast<std::chrono::seconds>(
                  verified->claims.expiresAt.time_since_epoch())
                  .count());
    EXPECT_TRUE(runUntil([&] {
        return page.evaluate("events.includes('phone disconnected PARTICIPANT_REMOVED')") == true;
    })) << page.report();

    const auto track = page.call("join('again', " + jsText(payload.value("wsUrl", "")) + ", " +
                                 jsText(token) + ", true)");
    ASSERT_TRUE(track.is_string()) << page.failure << "\n" << page.report();
    EXPECT_TRUE(runUntil([&] {
        return receiver->connectedIdentities().contains(identity) &&
               receiver->activeCameraIdentity() == identity &&
               greenShare(preview->grab().toImage()) > 0.9;
    })) << "the phone is back on program: "
        << page.report();
    // A held last frame would be green too: the preview's frames move on.
    ASSERT_TRUE(preview->shownFrame().has_value());
    const auto rejoined = preview->shownFrame()->tick;
    EXPECT_TRUE(runUntil([&] {
        return preview->shownFrame().has_value() && preview->shownFrame()->tick > rejoined + 2;
    })) << "the preview's frames stand still";
    DemoSource::shared().stop();
}

// The control server's discover reply, read with curl beside the event loop.
nlohmann::json discover(WebCameraApplication& application) {
    const auto* http = application.running.app->transports()->http();
    if (http == nullptr || !http->resolvedPort()) {
        return nullptr;
    }
    const auto read = runBesideEventLoop(
        "/usr/bin/curl", {"-sS", "--max-time", "20",
                          QString("http://127.0.0.1:%1/discover").arg(*http->resolvedPort())});
    return nlohmann::json::parse(read.output, nullptr, false);
}

// The room's data both ways on the phone's road, with the application's own bridge, hub and
// looks: a guest's and then the paired phone's "activate" put each alone on program and the
// stage state names it; the phone's "zoom-in" moves the zoom, a guest's is refused, also when its
// packet names the phone as the sender (and the phone's naming the guest still counts as the
// phone's); a "state-request" is answered to the phone and the guest alike; a controller's
// "param.set" envelope moves a real look's value and gets nothing back. The round trip of a
// phone's "state-request" is measured.
TEST(ApplicationPairing, APairedPhoneAGuestAndAControllerTalkToTheShowOverTheRoomsData) {
    if (const auto missing = sdkRoadMissing()) {
        GTEST_SKIP() << *missing;
    }
    ENTER_NETWORK_NAMESPACE(240);
    testing::LogCapture log;
    SDKRoad road;
    ASSERT_NO_FATAL_FAILURE(road.start());
    auto& application = *road.application;
    auto& receiver = application.receiver;
    auto& page = *road.page;
    const std::string phone = receiver->pendingSlotIdentity();
    nlohmann::json payload;
    ASSERT_NO_FATAL_FAILURE(pairAndJoin(page, road.link, phone, receiver->credentials(), payload));
    const std::string wsUrl = payload.value("wsUrl", "");
    ASSERT_TRUE(runUntil([&] { return receiver->activeCameraIdentity() == phone; }))
        << page.report();

    // A guest with the web code's token, its camera on too.
    const auto admitted = page.call("guestToken(" + jsText(receiver->pairingQR().joinSecret()) + ")");
    ASSERT_TRUE(admitted.is_object()) << page.failure;
    ASSERT_EQ(admitted.value("status", 0), 200) << admitted.dump();
    const std::string guest = admitted["body"].value("identity", "");
    ASSERT_TRUE(guest.starts_with("camera-") && guest != phone) << admitted.dump();
    std::size_t mark = page.mark();
    ASSERT_TRUE(page.call("join('guest', " + jsText(admitted["body"].value("wsUrl", "")) + ", " +
                          jsText(admitted["body"].value("token", "")) + ", true)")
                    .is_string())
        << page.failure << "\n"
        << page.report();
    // Once the guest's camera can feed the program, its "activate" takes it.
    ASSERT_TRUE(page.awaitState("phone", mark, [&](const nlohmann::json& state) {
        return state.contains("cameras") && state["cameras"].is_array() &&
               std::ranges::count(state["cameras"], nlohmann::json(guest)) == 1;
    })) << page.report();
    ASSERT_EQ(page.call("send('guest', '{\"action\":\"activate\"}')"), true) << page.failure;
    ASSERT_TRUE(runUntil([&] { return receiver->activeCameraIdentity() == guest; }))
        << page.report();

    // The phone's "activate": alone on program, and the stage state it gets names it.
    mark = page.mark();
    ASSERT_EQ(page.call("send('phone', '{\"action\":\"activate\"}')"), true) << page.failure;
    EXPECT_TRUE(page.awaitState("phone", mark, [&](const nlohmann::json& state) {
        return state.value("active", nlohmann::json()) == phone &&
               state.value("program", nlohmann::json()) == nlohmann::json::array({phone}) &&
               state.value("pinned", nlohmann::json()) == phone;
    })) << page.report();
    EXPECT_EQ(receiver->activeCameraIdentities(), std::vector<std::string>{phone});

    const auto zoomed = [](double zoom) {
        return [zoom](const nlohmann::json& state) {
            return state.contains("zoom") && state["zoom"].is_number() &&
                   std::abs(state["zoom"].get<double>() - zoom) < 1e-9;
        };
    };
    mark = page.mark();
    ASSERT_EQ(page.call("send('phone', '{\"action\":\"zoom-in\"}')"), true) << page.failure;
    EXPECT_TRUE(page.awaitState("phone", mark, zoomed(1.15))) << page.report();

    // The guest may not zoom, under its own name or the phone's; the refusal is logged under the
    // guest's identity. Its "state-request" after them, on the same channel, reaches the phone
    // and the guest with the zoom unchanged.
    ASSERT_EQ(page.call("send('guest', '{\"action\":\"zoom-in\"}')"), true) << page.failure;
    EXPECT_TRUE(runUntil([&] {
        return log.count(LogCategory::control, "rejected data message from " + guest +
                                                   ": action not allowed for sender") == 1;
    })) << page.report();
    mark = page.mark();
    ASSERT_EQ(page.call("send('guest', '{\"action\":\"zoom-in\"}', " + jsText(phone) + ")"), true)
        << page.failure;
    ASSERT_EQ(page.call("send('guest', '{\"action\":\"state-request\"}')"), true) << page.failure;
    for (const char* room : {"phone", "guest"}) {
        EXPECT_TRUE(page.awaitState(room, mark, [](const nlohmann::json&) { return true; }))
            << room << " " << page.report();
        for (const auto& state : page.statesSince(room, mark)) {
            EXPECT_TRUE(zoomed(1.15)(state)) << room << " " << state.dump();
        }
    }
    // The phone's packet that names the guest is still the phone's.
    mark = page.mark();
    ASSERT_EQ(page.call("send('phone', '{\"action\":\"zoom-in\"}', " + jsText(guest) + ")"), true)
        << page.failure;
    EXPECT_TRUE(page.awaitState("phone", mark, zoomed(1.30))) << page.report();

    // A controller with a token minted under the application's credentials sets a real look's
    // parameter with an envelope, and is sent nothing but the stage states everyone gets.
    const std::string controllerToken = RoomAccessToken::sign(
        receiver->credentials(),
        {.identity = "controller-desk",
         .issuedAt = RoomAccessToken::issuedAtOf(std::chrono::system_clock::now()),
         .lifetime = 600,
         .grants = {.room = std::string(RoomAccessToken::defaultRoom),
                    .canPublish = false,
                    .canPublishData = true}});
    ASSERT_TRUE(page.call("join('controller', " + jsText(wsUrl) + ", " + jsText(controllerToken) +
                          ", false)")
                    .is_string())
        << page.failure << "\n"
        << page.report();
    const auto before = discover(application);
    ASSERT_TRUE(before.is_object() && before.contains("tunables")) << before.dump();
    std::string path;
    double target = 0;
    for (const auto& look : before["tunables"]) {
        for (const auto& parameter : look.value("parameters", nlohmann::json::array())) {
            const double low = parameter.value("min", 0.0);
            const double high = parameter.value("max", 0.0);
            if (path.empty() && high > low && parameter.value("visible", true)) {
                path = look.value("kind", "") + "." + look.value("id", "") + "." +
                       parameter.value("id", "");
                target = low + (high - low) * 0.25;
                if (std::abs(parameter.value("value", 0.0) - target) < (high - low) * 0.1) {
                    target = low + (high - low) * 0.75;
                }
            }
        }
    }
    ASSERT_FALSE(path.empty()) << before.dump();
    const auto valueAt = [&](const nlohmann::json& reply) -> std::optional<double> {
        if (!reply.is_object())
            return std::nullopt;
        for (const auto& look : reply.value("tunables", nlohmann::json::array())) {
            for (const auto& parameter : look.value("parameters", nlohmann::json::array())) {
                if (look.value("kind", "") + "." + look.value("id", "") + "." +
                        parameter.value("id", "") ==
                    path) {
                    return parameter.value("value", 0.0);
                }
            }
        }
        return std::nullopt;
    };
    mark = page.mark();
    const nlohmann::json envelope{
        {"sv", 1}, {"id", "desk-1"}, {"type", "param.set"}, {"path", path}, {"value", target}};
    ASSERT_EQ(page.call("send('controller', " + jsText(envelope.dump()) + ")"), true)
        << page.failure;
    std::optional<double> value;
    EXPECT_TRUE(runUntil([&] {
        value = valueAt(discover(application));
        return value && std::abs(*value - target) < 1e-6;
    })) << path
        << " is " << value.value_or(-1) << ", not " << target;
    // The phone's next answer comes after anything the envelope could have caused; a reply to
    // the controller would go reliably and could come after that answer, so one more is waited for.
    for (int barrier = 0; barrier < 2; ++barrier) {
        const std::size_t since = page.mark();
        ASSERT_EQ(page.call("send('phone', '{\"action\":\"state-request\"}')"), true)
            << page.failure;
        EXPECT_TRUE(
            page.awaitState("controller", since, [](const nlohmann::json&) { return true; }))
            << barrier << " " << page.report();
    }
    const auto toController =
        page.evaluate("received.slice(" + std::to_string(mark) +
                      ").filter(m => m.room === 'controller' && m.topic !== 'lumetra-state')");
    EXPECT_EQ(toController, nlohmann::json::array()) << toController.dump();
    EXPECT_EQ(log.count(LogCategory::control, "rejected data message from controller-"), 0u);

    // The round trip of the phone's "state-request" over the whole road.
    const auto trips = page.call("roundTrips('phone', 100)");
    ASSERT_TRUE(trips.is_object()) << page.failure;
    std::cerr << testing::measuredPrefix << "state-request to stage state over the relay, "
              << trips.value("answered", 0) << " of 100 answered: median "
              << trips.value("median", -1.0) << " ms, worst " << trips.value("worst", -1.0)
              << " ms\n";
    // The stage state goes unreliably: how many arrive is a figure, not a promise.
    EXPECT_GE(trips.value("answered", 0), 1) << trips.dump();
    DemoSource::shared().stop();
}

TEST(ApplicationCameras, APluggedInWebcamShowsOnProgramAndItsUnplugMovesTheProgram) {
    testing::LogCapture log;
    testing::TempDir dir;
    testing::SysfsFixture sysfs(dir / "sys");
    auto usb = sysfs.addUSBDevice(1, "2.1", 0x046d, 0x0825, "480");
    sysfs.addVideoNode("video0", usb, 0, 0, "Webcam C270");
    auto camera = testing::makeFakeWebcam();
    auto opener = std::make_shared<testing::FakeV4L2Opener>();
    opener->cameras["/dev/video0"] = camera;
    auto lister = std::make_shared<CaptureDeviceLister>(dir / "sys", "/dev", opener);
    testing::ScriptedCaptureDeviceEvents* script = nullptr;

    RunningApplication running(std::nullopt, [&](LumetraApp::Collaborators& collaborators) {
        collaborators.makeLocalCameras = [&] {
            auto events = std::make_unique<testing::ScriptedCaptureDeviceEvents>();
            script = events.get();
            return std::optional(RoomReceiver::LocalCameraCollaborators{
                {lister, opener, nullptr, systemMonotonicClock()}, std::move(events), {}});
        };
    });
    auto& app = running.app;
    auto& scenes = running.scenes;
    auto* preview = scenes->previewProgramView();
    ASSERT_NE(preview, nullptr);
    // The preview's frame is the webcam's size only at full render scale: in auto, a loaded
    // machine steps the scale down to 3/4 or 1/2 within seconds, and back only after long
    // headroom, so the frame would show 1440 or 960 wide.
    app->styles()->renderScaleController().setMode(RenderScaleController::Mode::full);

    const auto card = testing::encodeMJPEG(testing::testCardRGBA(1920, 1080), 1920, 1080);
    double stamp = 1;
    auto feed = [&] {
        camera->pushFrame(card, stamp);
        stamp += 1.0 / 30;
    };
    ASSERT_TRUE(testing::runUntil([&] {
        feed();
        auto active = app->receiver()->activeCameraIdentity();
        return active && active->starts_with("usb-") && preview->shownFrame() &&
               preview->shownFrame()->extent.width == 1920;
    })) << "the webcam takes the program from the demo camera; on program "
        << app->receiver()->activeCameraIdentity().value_or("none") << ", the preview's frame "
        << (preview->shownFrame() ? preview->shownFrame()->extent.width : 0.0) << " wide";
    auto identity = *app->receiver()->activeCameraIdentity();
    EXPECT_EQ(app->receiver()->captureFormatText(identity), "1920x1080 @30 jpeg");
    // The screenshot of the preview with the test card on program.
    // The screenshot of the preview with the test card on program, kept beside the test for a
    // person to look at; its bars make many colours where the demo's gradient is smooth.
    auto screenshot = preview->grab().toImage();
    ASSERT_FALSE(screenshot.isNull());
    screenshot.save("usb-camera-preview.png");
    std::set<QRgb> colours;
    for (int y = 0; y < screenshot.height(); y += 8) {
        for (int x = 0; x < screenshot.width(); x += 8) {
            colours.insert(screenshot.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 8u);

    ASSERT_NE(script, nullptr);
    script->send({CaptureDeviceEvent::Action::removed, "/dev/video0"});
    EXPECT_TRUE(testing::runUntil([&] {
        return app->receiver()->activeCameraIdentity() == std::string(DemoSource::identity);
    })) << "the program moves to the other camera";
    EXPECT_EQ(log.count(LogCategory::media, "Device disconnected"), 1u);
    EXPECT_FALSE(app->receiver()->localVideoSources.contains(identity));
    DemoSource::shared().stop();
}

// A webcam with stored image controls comes online: the store writes them through the controls
// queue to the camera's V4L2 controls, and the event log says what it wrote.
TEST(ApplicationCameras, AWebcamComingOnlineGetsItsStoredExposureAndGain) {
    testing::TempDir dir;
    testing::SysfsFixture sysfs(dir / "sys");
    auto usb = sysfs.addUSBDevice(1, "2.1", 0x046d, 0x0825, "480");
    sysfs.addVideoNode("video0", usb, 0, 0, "Webcam C270");
    sysfs.setDescriptors(usb,
                         testing::SysfsFixture::usbDescriptors(
                             0x046d, 0x0825, {testing::SysfsFixture::uvcConfiguration(1, 0x0A)}),
                         1, "Webcam C270");
    auto camera = testing::makeFakeWebcam();
    testing::addWebcamControls(*camera);
    auto opener = std::make_shared<testing::FakeV4L2Opener>();
    opener->cameras["/dev/video0"] = camera;
    auto lister = std::make_shared<CaptureDeviceLister>(dir / "sys", "/dev", opener);
    auto enumerator = std::make_shared<UVCDeviceEnumerator>(dir / "sys", "/dev", opener);
    const auto identity = enumerator->devices().at(0).stableIdentity();
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data" / "usb-camera-controls.json")
        << R"({"schemaVersion": 1, "cameras": {")" << identity
        << R"(": {"autoExposure": false, "exposureTime": 156, "gain": 300}}})";

    RunningApplication running(std::nullopt, [&](LumetraApp::Collaborators& collaborators) {
        collaborators.makeUSBCameraControls = [&] {
            USBCameraControlsStore::Configuration c;
            c.directory = dir / "data";
            c.openCamera = USBCameraControlsStore::openCameraWith(enumerator);
            return USBCameraControlsStore::make(std::move(c));
        };
        collaborators.makeLocalCameras = [&] {
            return std::optional(RoomReceiver::LocalCameraCollaborators{
                {lister, opener, nullptr, systemMonotonicClock()}, nullptr, {}});
        };
    });
    ASSERT_NE(running.app->usbCameraControls(), nullptr);
    const auto card = testing::encodeMJPEG(testing::testCardRGBA(1920, 1080), 1920, 1080);
    double stamp = 1;
    const std::string line = "usb-camera " + identity + ": exposure manual 1/64s gain 255";
    auto logged = [&] {
        for (const auto& entry : EventLog::shared().snapshot()) {
            if (entry.category == "usb" && entry.text == line) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(testing::runUntil([&] {
        camera->pushFrame(card, stamp);
        stamp += 1.0 / 30;
        return logged();
    })) << "the stored settings were applied when the camera came online";
    EXPECT_EQ(camera->controlValue(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(camera->controlValue(V4L2_CID_EXPOSURE_ABSOLUTE), 156);
    EXPECT_EQ(camera->controlValue(V4L2_CID_GAIN), 255) << "clamped to the camera's range";
    EXPECT_EQ(running.app->usbCameraControls()->controlsUnavailable().count(identity), 0u);
    DemoSource::shared().stop();
}

// The Show menu over the application's own objects: the receiver's and the hub's commands are
// on, and pausing from the menu pauses the real receiver; the test pattern toggles the output
// settings; "Record Output" starts an output-only session and, pressed again, stops everything.
TEST(ApplicationWindows, TheShowMenuRunsOnTheApplicationsReceiverAndHub) {
    RunningApplication running;
    ShowMenuCommands& menu = running.scenes->showMenu();
    ASSERT_TRUE(runUntil([&] { return menu.action("show.cut.1")->isEnabled(); }))
        << "the demo camera is camera 1";
    EXPECT_TRUE(menu.action("show.pause")->isEnabled());
    EXPECT_TRUE(menu.action("show.panic")->isEnabled());
    ASSERT_TRUE(menu.action("show.testPattern")->isEnabled());
    menu.action("show.testPattern")->trigger();
    EXPECT_TRUE(running.scenes->outputConfig()->testPattern());
    menu.action("show.testPattern")->trigger();
    EXPECT_FALSE(running.scenes->outputConfig()->testPattern());
    ASSERT_TRUE(menu.action("show.record")->isEnabled());
    menu.action("show.record")->trigger();
    EXPECT_EQ(running.app->recordings()->activeTargets(),
              std::set<RecordingTarget>{RecordingTarget::output()});
    EXPECT_EQ(running.app->recordings()->activeRecordingSessions().size(), 1u);
    menu.action("show.record")->trigger();
    EXPECT_TRUE(running.app->recordings()->activeTargets().empty());

    menu.action("show.pause")->trigger();
    EXPECT_EQ(running.app->receiver()->mode(), RoomReceiver::Mode::paused);
    EXPECT_TRUE(runUntil(
        [&] { return menu.action("show.pause")->text().toStdString() == "Resume All Cameras"; }));
    menu.action("show.pause")->trigger();
    EXPECT_EQ(running.app->receiver()->mode(), RoomReceiver::Mode::running);

    menu.action("show.panic")->trigger();
    const auto log = running.app->controlHub()->recentCommands();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().commandType, "panic");
    EXPECT_EQ(log.back().outcome, "ack");
    DemoSource::shared().stop();
}

// Without the output driver, the program views alone feed the output recording: the preview
// takes the recording's start, claims ticks for it and its frames reach the file.
TEST(ApplicationRecordings, TheProgramViewsTapFeedsTheOutputRecording) {
    RunningApplication running(std::nullopt, [](LumetraApp::Collaborators& collaborators) {
        collaborators.makeProgramRecordingDriver = [](LumetraApp&) {
            return std::unique_ptr<ProgramRecordingDriver>();
        };
    });
    ASSERT_EQ(running.app->programRecordingDriver(), nullptr);
    auto& store = *running.app->recordings();
    auto* preview = running.scenes->previewProgramView();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(runUntil([&] { return preview->shownFrame().has_value(); }));
    ShowMenuCommands& menu = running.scenes->showMenu();
    ASSERT_TRUE(runUntil([&] { return menu.action("show.record")->isEnabled(); }));
    menu.action("show.record")->trigger();
    ASSERT_TRUE(store.isRecordingOutput());
    const auto writer = store.activeOutputSessionBox().get();
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(runUntil([&] { return writer->framesWrittenBox().get() >= 10; }))
        << "the preview's draws reach the writer";
    menu.action("show.record")->trigger();
    EXPECT_FALSE(store.isRecordingOutput());
    // Stopped, the views claim no tick for the recording any more.
    QElapsedTimer idle;
    idle.start();
    runUntil([&] { return idle.elapsed() > 100; });
    const auto claimed = FrameComposer::shared().tapKey();
    runUntil([&] { return idle.elapsed() > 400; });
    EXPECT_EQ(FrameComposer::shared().tapKey(), claimed);
    ASSERT_TRUE(runUntil([&] {
        const auto rows = store.recordings();
        return !rows.empty() && rows.front().target == RecordingTarget::output();
    }));
    EXPECT_GT(store.recordings().front().durationSeconds, 0);
    DemoSource::shared().stop();
}

// REC records the output and the demo camera as one session; the library card lists it, plays
// it back as two cameras, takes the other clip to the program and stops it again.
TEST(ApplicationRecordings, ASessionRecordedWithRECPlaysBackFromTheLibraryCard) {
    RunningApplication running;
    auto& store = *running.app->recordings();
    auto& receiver = *running.app->receiver();
    auto* card = dynamic_cast<PipelineLibraryCard*>(
        running.scenes->mainWindow().content().controlPanel().card(ControlPanel::Card::library));
    ASSERT_NE(card, nullptr);
    card->selectSection(PipelineSection::recordings);
    ASSERT_NE(card->recordingsSection(), nullptr);
    auto& section = *card->recordingsSection();

    auto* grid = running.scenes->mainWindow().findChild<HeaderShowControlsGrid*>();
    ASSERT_NE(grid, nullptr);
    auto* record = grid->button(HeaderShowControls::Button::record);
    ASSERT_TRUE(runUntil([&] { return record->isEnabled(); }));
    record->click();
    ASSERT_NE(grid->recordPopover(), nullptr);
    auto* picker = dynamic_cast<SessionPicker*>(grid->recordPopover()->content());
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->cameraCheckbox(std::string(DemoSource::identity)), nullptr);
    picker->startButton()->click();
    ASSERT_EQ(store.activeTargets().size(), 2u) << "the output and the demo camera";
    const UUID session = *store.activeRecordingSessions().begin();
    ASSERT_TRUE(runUntil([&] { return section.strip() != nullptr; }));
    // A few seconds of pictures, so the playback outlasts the steps below; then REC stops it.
    QElapsedTimer recording;
    recording.start();
    runUntil([&] { return recording.elapsed() > 3000; });
    record->click();
    EXPECT_TRUE(store.activeTargets().empty());
    auto group = [&]() -> SessionGroupView* {
        const auto groups = store.sessionGroups();
        const auto views = section.sessionGroups();
        for (std::size_t i = 0; i < groups.size() && i < views.size(); ++i) {
            if (groups[i].id == session && groups[i].recordings.size() == 2 &&
                views[i]->headerLine()->text() == "SESSION \u00B7 2 CLIPS") {
                return views[i];
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return group() != nullptr && section.strip() == nullptr; }))
        << "the finished session heads the list";
    EXPECT_EQ(section.sessionGroups()[0], group());
    EXPECT_EQ(group()->headerLine()->text(), "SESSION \u00B7 2 CLIPS");
    EXPECT_TRUE(group()->labelLine()->text().startsWith("Session \u00B7 "));

    group()->playButton()->click();
    const auto playing = store.activeSessionPlayback();
    ASSERT_NE(playing, nullptr);
    ASSERT_EQ(playing->members().size(), 2u);
    const std::string first = playing->members()[0].identity;
    const std::string second = playing->members()[1].identity;
    EXPECT_TRUE(first.starts_with("clip:") && first.size() == 13) << first;
    ASSERT_TRUE(runUntil([&] {
        return receiver.playbackIdentities().contains(first) &&
               receiver.playbackIdentities().contains(second) &&
               receiver.activeCameraIdentity() == first && section.banner() != nullptr;
    })) << "both clips are cameras and the first is on the program";
    EXPECT_EQ(section.banner()->titleLine()->text(), "PLAYBACK SESSION \u00B7 2 SOURCES");
    EXPECT_EQ(group()->playButton()->text(), "STOP SESSION");

    // TAKE cuts the program to the other clip, whose pictures come through.
    SessionClipRow* other = nullptr;
    for (auto* row : group()->clipRows()) {
        if (row->takeButton()->text() == "TAKE") {
            other = row;
        }
    }
    ASSERT_NE(other, nullptr);
    other->takeButton()->click();
    const auto frames = receiver.frameVersion(second);
    EXPECT_TRUE(runUntil([&] {
        return receiver.activeCameraIdentity() == second && other->takeButton()->text() == "LIVE" &&
               receiver.frameVersion(second) > frames;
    }));

    ASSERT_EQ(group()->playButton()->text(), "STOP SESSION");
    group()->playButton()->click();
    EXPECT_TRUE(runUntil([&] {
        return !receiver.playbackIdentities().contains(first) &&
               !receiver.playbackIdentities().contains(second) && section.banner() == nullptr;
    })) << "STOP SESSION takes both cameras away and the banner with them";
    store.deleteSession(store.sessionGroups()[0]);

    // Two clips of the demo camera alone: PLAY shows the clip banner, and PLAY on the other
    // moves the mark and withdraws the first camera.
    const auto before = store.standaloneRecordings().size();
    for (int i = 0; i < 2; ++i) {
        store.toggleCameraRecording(std::string(DemoSource::identity), "Demo", std::nullopt);
        // Half a second and a few of the camera's own pictures: a loaded machine's demo camera
        // may draw fewer than two a second, and a clip without a picture is not kept.
        const auto framesAtStart = receiver.frameVersion(std::string(DemoSource::identity));
        QElapsedTimer shot;
        shot.start();
        const auto written = [&] {
            for (const auto& live : store.activeRecordingLiveStatuses()) {
                if (live.sizeBytes > 0) {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(runUntil([&] {
            return shot.elapsed() > 500 &&
                   receiver.frameVersion(std::string(DemoSource::identity)) > framesAtStart + 3 &&
                   written();
        }));
        store.toggleCameraRecording(std::string(DemoSource::identity), "Demo", std::nullopt);
        ASSERT_TRUE(
            runUntil([&] { return store.standaloneRecordings().size() == before + i + 1; }));
    }
    ASSERT_TRUE(runUntil([&] { return section.recordingRows().size() >= 2; }));
    auto rows = section.recordingRows();
    rows[1]->playButton()->click();
    ASSERT_NE(store.activePlayback(), nullptr);
    const std::string older = PlaybackTimeline::cameraIdentity(store.standaloneRecordings()[1]);
    ASSERT_TRUE(runUntil([&] {
        return section.banner() != nullptr && receiver.playbackIdentities().contains(older);
    }));
    EXPECT_EQ(section.banner()->titleLine()->text(), "PLAYBACK SOURCE");
    EXPECT_EQ(section.banner()->labelLine()->text().toStdString(),
              store.standaloneRecordings()[1].displayLabel);
    EXPECT_TRUE(rows[1]->isPlaying());
    EXPECT_FALSE(rows[0]->isPlaying());
    rows[0]->playButton()->click();
    EXPECT_TRUE(runUntil([&] {
        return rows[0]->isPlaying() && !rows[1]->isPlaying() &&
               !receiver.playbackIdentities().contains(older);
    }));
    store.stopPlayback();
    for (const auto& row : std::vector<Recording>(store.standaloneRecordings())) {
        store.deleteRecording(row);
    }
    DemoSource::shared().stop();
}

TEST(ApplicationQuit, FromTheMenuTwiceRunsEveryHookOnceInOrderAndEndsWithStatusZero) {
    RunningApplication running;
    ASSERT_TRUE(fs::exists(running.marker()));
    QTimer::singleShot(0, [&] {
        // Gathered for the end of this turn, which the quit does not wait for.
        running.app->pairedDevices()->registerJoined("camera-2");
        running.scenes->menus().quitAction()->trigger();
        running.scenes->menus().quitAction()->trigger();
    });
    // A third request while the server stops changes nothing either.
    QTimer::singleShot(5, [&] { running.scenes->menus().quitAction()->trigger(); });
    EXPECT_EQ(testing::testApplication().exec(), 0);
    EXPECT_EQ(running.log,
              (std::vector<std::string>{"flush persistence", "stop server", "server stopped"}));
    EXPECT_FALSE(fs::exists(running.marker()));
    EXPECT_NE(readText(AppStorage::lumetraDirectory() / "paired-devices.json").find("\"camera-2\""),
              std::string::npos);
    EXPECT_TRUE(AppTermination::isTerminating);
    EventLog::shared().flushPersistentLog();
    EXPECT_TRUE(readText(AppStorage::directory("Logs") / "lumetra-events.log")
                    .starts_with(LumetraApp::sessionStartLine() + "\n"));
}

TEST(ApplicationQuit, ClosingTheWindowTwiceTakesTheSameRoad) {
    RunningApplication running;
    QTimer::singleShot(0, [&] {
        running.scenes->mainWindow().close();
        running.scenes->mainWindow().close();
    });
    EXPECT_EQ(testing::testApplication().exec(), 0);
    EXPECT_EQ(running.log,
              (std::vector<std::string>{"flush persistence", "stop server", "server stopped"}));
    EXPECT_FALSE(fs::exists(running.marker()));
}

TEST(ApplicationQuit, WithTheOutputWindowOnADisplayItAsksAndCancelKeepsItRunning) {
    std::vector<std::string> asked;
    bool consent = false;
    LumetraApplicationDelegate::Platform platform{
        .runConfirmation =
            [&](const std::string& message, const std::string& informative, const std::string&) {
                asked.push_back(message + " " + informative);
                return consent;
            },
    };
    RunningApplication running(platform);
    running.scenes->openWindow(AppScenes::outputSceneIdentifier);
    running.scenes->openWindow(AppScenes::outputSceneIdentifier);
    QWidget* output = running.scenes->outputWindow();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->windowTitle(), "LUMETRA Output");
    int outputs = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        outputs += window->windowTitle() == "LUMETRA Output" ? 1 : 0;
    }
    EXPECT_EQ(outputs, 1) << "a single window";
    const auto display = AppScenes::outputDisplayName();
    ASSERT_TRUE(display.has_value());

    QTimer::singleShot(0, [&] {
        running.scenes->menus().quitAction()->trigger();
        EXPECT_EQ(running.quit->state(), QuitController::State::idle);
        EXPECT_TRUE(running.log.empty()) << "nothing stopped";
        EXPECT_FALSE(AppTermination::isTerminating);
        consent = true;
        running.scenes->menus().quitAction()->trigger();
    });
    EXPECT_EQ(testing::testApplication().exec(), 0);
    const std::string question = "A show is live — quit LUMETRA? Quitting will stop: output on " +
                                 (display->empty() ? std::string("a display") : *display) + ".";
    EXPECT_EQ(asked, (std::vector<std::string>{question, question}));
    EXPECT_EQ(running.log.size(), 3u);
}

// Under tests/UI/Output/Qt/two-monitors.sh: MAIN and STAGE, side by side.
QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name) {
            return screen;
        }
    }
    return nullptr;
}

bool onStage(const QWidget* window, bool fullscreen) {
    return window != nullptr && window->isVisible() && window->isFullScreen() == fullscreen &&
           window->screen() != nullptr && window->screen()->name() == "STAGE";
}

int runCommand(const std::string& command) {
    return std::system(command.c_str());
}

TEST(OutputStageTwoMonitors, TheStageIsLostParkedRegainedAndRestoredAtTheNextLaunch) {
    if (std::getenv("LUMETRA_TWO_MONITORS") == nullptr) {
        GTEST_SKIP() << "runs on the two-monitor X server of ctest's OutputStage.OnTwoMonitors";
    }
    const std::string stage = "xrandr --setmonitor STAGE 1920/508x1080/286+1920+0 none";
    {
        RunningApplication running;
        ASSERT_NE(screenNamed("MAIN"), nullptr);
        ASSERT_NE(screenNamed("STAGE"), nullptr);
        ASSERT_EQ(QGuiApplication::primaryScreen()->name(), "MAIN");
        running.scenes->openWindow(AppScenes::outputSceneIdentifier);
        QPointer<QWidget> output = running.scenes->outputWindow();
        auto* bridge = output->findChild<OutputStageBridge*>();
        ASSERT_NE(bridge, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(output));
        const auto stageID = QtOutputStageScreens::describe(screenNamed("STAGE"))->id;
        ASSERT_TRUE(stageID.has_value());

        // Picked onto STAGE, then full screen there.
        bridge->pick(*stageID);
        ASSERT_TRUE(runUntil([&] { return onStage(output, false); }));
        bridge->toggleFullscreen();
        ASSERT_TRUE(runUntil([&] {
            return onStage(output, true) && running.scenes->outputPresence().state().kind ==
                                                OutputPresence::State::Kind::fullscreen;
        }));

        // Unplugged: parked in MAIN's bottom-right corner.
        ASSERT_EQ(runCommand("xrandr --delmonitor STAGE"), 0);
        ASSERT_TRUE(runUntil([&] {
            return running.scenes->outputPresence().state() == OutputPresence::State::parked();
        })) << "presence "
            << int(running.scenes->outputPresence().state().kind);
        EXPECT_FALSE(output->isFullScreen());
        EXPECT_TRUE(runUntil([&] {
            return output->geometry() == QRect(1920 - 640 - 24, 1080 - 360 - 24, 640, 360);
        })) << output->geometry().x()
            << "," << output->geometry().y() << " " << output->geometry().width() << "x"
            << output->geometry().height();
        const auto chip =
            OutputPresence::chip(running.scenes->outputPresence().state(), 0,
                                 running.scenes->outputPresence().wasOpenedThisSession());
        ASSERT_TRUE(chip.has_value());
        EXPECT_EQ(chip->label, "PARKED");

        // Plugged in again: back full screen on STAGE.
        ASSERT_EQ(runCommand(stage), 0);
        EXPECT_TRUE(runUntil([&] { return onStage(output, true); }));

        // Quit with the window open.
        AppTermination::isTerminating = true;
    }
    {
        RunningApplication relaunched;
        EXPECT_TRUE(runUntil([&] { return onStage(relaunched.scenes->outputWindow(), true); }))
            << "reopened full screen on STAGE";
        AppTermination::isTerminating = true;
    }
    ASSERT_EQ(runCommand("xrandr --delmonitor STAGE"), 0);
    ASSERT_TRUE(runUntil([] { return screenNamed("STAGE") == nullptr; }));
    {
        // The output never reopens on another display.
        RunningApplication relaunched;
        ASSERT_TRUE(
            runUntil([&] { return relaunched.scenes->outputConfig()->didEvaluateLaunchRestore; }));
        EXPECT_EQ(relaunched.scenes->outputWindow(), nullptr)
            << "not reopened while STAGE is absent";
        AppTermination::isTerminating = true;
    }
    EXPECT_EQ(runCommand(stage), 0);
    AppTermination::isTerminating = false;
}

TEST(ApplicationMedia, TheLibrarysFilesBecomeVisualizersAndFollowTheFolder) {
    testing::TempDir dir;
    const fs::path library = dir / "Media";
    fs::create_directories(library / "Loops");
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((library / "still.png").string()), "PNG"));
    const std::string video = (library / "Loops/clip.mp4").string();
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=blue:s=32x32:d=0.2 "
                           "-pix_fmt yuv420p '" +
                           video + "'")
                              .c_str()),
              0);
    // A saved live stack that names the still: it is enabled once the scan has found it.
    const std::string stillID = MediaItem::stableID("still.png");
    const std::string saved = nlohmann::json{
        {"styleIDs", {"passthrough"}},
        {"effectIDs", nlohmann::json::array()},
        {"visualizerIDs", {stillID}},
        {"bpm", 120},
        {"version", 1}}.dump();
    UserDefaults::shared().setData("lumetra.control.lastKnownGood",
                                   UserDefaults::Data(saved.begin(), saved.end()));
    RunningApplication running(std::nullopt, [&](LumetraApp::Collaborators& collaborators) {
        collaborators.makeMediaStore = [library] { return std::make_shared<MediaStore>(library); };
    });
    StylePipeline& pipeline = *running.app->styles();
    const auto lastIDs = [&](std::size_t count) {
        std::vector<std::string> ids;
        const auto& visualizers = pipeline.visualizers();
        for (std::size_t i = visualizers.size() >= count ? visualizers.size() - count : 0;
             i < visualizers.size(); ++i) {
            ids.emplace_back(visualizers[i]->id());
        }
        return ids;
    };
    ASSERT_TRUE(runUntil([&] {
        return lastIDs(2) == std::vector<std::string>{MediaItem::stableID("still.png"),
                                                      MediaItem::stableID("Loops/clip.mp4")};
    }));

    EXPECT_TRUE(pipeline.enabledVisualizerIDs().contains(stillID));

    // The library card opens on Filters; its Media tab counts the enabled still, and a click on
    // the still's row switches it off.
    auto* card = dynamic_cast<PipelineLibraryCard*>(
        running.scenes->mainWindow().content().controlPanel().card(ControlPanel::Card::library));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->section(), PipelineSection::styles);
    EXPECT_TRUE(
        runUntil([&] { return card->picker()->button(PipelineSection::media)->count() == 1; }));
    card->picker()->button(PipelineSection::media)->click();
    ASSERT_NE(card->mediaSection(), nullptr);
    MediaRow* row = card->mediaSection()->row("still.png");
    ASSERT_NE(row, nullptr);
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(20, 10), QPointF(20, 10), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(row, &click);
    EXPECT_FALSE(pipeline.enabledVisualizerIDs().contains(stillID));
    EXPECT_TRUE(
        runUntil([&] { return card->picker()->button(PipelineSection::media)->count() == 0; }));

    // A file another program copies in shows once the application is active again.
    ASSERT_EQ(std::system(("cp '" + (library / "still.png").string() + "' '" +
                           (library / "Loops/later.png").string() + "'")
                              .c_str()),
              0);
    NotificationCenter::shared().post(NotificationCenter::applicationDidBecomeActive);
    EXPECT_TRUE(runUntil([&] {
        return lastIDs(2) == std::vector<std::string>{MediaItem::stableID("Loops/clip.mp4"),
                                                      MediaItem::stableID("Loops/later.png")};
    }));
    DemoSource::shared().stop();
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

TEST(ApplicationDiagnostics, ACrashedSessionIsOfferedOnceAndTheHelpMenuCopiesTheReport) {
    const std::string record = "crash-2026-12-17T02-41-21.000Z.log";
    UserDefaults::shared().remove("lumetra.crashPrompt.acknowledgedReport");
    RunningApplication running({}, [&](LumetraApp::Collaborators& c) {
        c.previousSessionOutcome = [record] {
            return CrashCapture::PreviousSessionOutcome::crashed(record);
        };
        c.makeDiagnosticsProvider = [](LumetraApp&) -> DiagnosticsActions::Provider {
            return [] { return DiagnosticsActions::Report{"the application's report", {}, {}}; };
        };
    });
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(runUntil([&] {
        alert = running.scenes->mainWindow().findChild<QMessageBox*>("crashReportAlert");
        return alert != nullptr && alert->isVisible();
    }));
    EXPECT_EQ(alert->text().toStdString(), "LUMETRA quit unexpectedly last time");
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == "Not Now") {
            button->click();
        }
    }
    EXPECT_EQ(UserDefaults::shared().string("lumetra.crashPrompt.acknowledgedReport"), record);

    const fs::path diagnostics = AppStorage::directory("Diagnostics");
    auto copies = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(diagnostics)) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("diagnostics-") && name.ends_with(".txt")) {
                found.push_back(entry.path());
            }
        }
        return found;
    };
    const auto before = copies().size();
    QAction* copy = running.scenes->menus().helpAction("Copy Diagnostics");
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    ASSERT_TRUE(runUntil(
        [] { return QGuiApplication::clipboard()->text() == "the application's report"; }));
    ASSERT_TRUE(runUntil([&] { return TransientHUD::panel() != nullptr; }));
    ASSERT_TRUE(runUntil([&] { return copies().size() == before + 1; }));
    struct stat status {};
    ASSERT_EQ(::stat(copies().back().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(readText(copies().back()), "the application's report");
}

// Export Support Bundle from the Help menu: the zip is written and shown selected in the file
// manager, here a stand-in FileManager1 on a private session bus that records the call.
// The session bus of the application under test, for the object's life.
class SessionBusAddress {
public:
    explicit SessionBusAddress(const std::string& address) {
        if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            saved_ = before;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBusAddress() {
        if (saved_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    SessionBusAddress(const SessionBusAddress&) = delete;
    SessionBusAddress& operator=(const SessionBusAddress&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST(ApplicationDiagnostics, TheHelpMenusExportShowsTheZipInTheFileManager) {
    testing::PrivateBus bus;
    if (!bus.ready()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    testing::FakeFileManager manager(bus);
    ASSERT_TRUE(manager.ready());
    const SessionBusAddress address(bus.address());
    RunningApplication running({}, [](LumetraApp::Collaborators& c) {
        c.makeDiagnosticsProvider = [](LumetraApp&) -> DiagnosticsActions::Provider {
            return [] { return DiagnosticsActions::Report{"the application's report", {}, {}}; };
        };
    });
    QAction* exportBundle = running.scenes->menus().helpAction("Export Support Bundle…");
    ASSERT_NE(exportBundle, nullptr);
    ASSERT_TRUE(exportBundle->isEnabled());
    exportBundle->trigger();
    ASSERT_TRUE(runUntil([&] { return !manager.calls().empty(); }));
    const auto calls = manager.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 1u);
    const std::string uri = calls[0][0];
    ASSERT_TRUE(uri.starts_with("file://") && uri.ends_with(".zip")) << uri;
    const fs::path zip = QUrl(QString::fromStdString(uri)).toLocalFile().toStdString();
    EXPECT_EQ(FileManagerReveal::fileURI(zip), uri);
    ASSERT_TRUE(fs::exists(zip)) << zip;
    EXPECT_EQ(readText(zip).substr(0, 2), "PK");
    EXPECT_EQ(running.scenes->mainWindow().findChild<QMessageBox*>("exportFailedAlert"), nullptr);
}

// Where no file manager answers the reveal, an alert says where the zip is, its Copy Path button
// puts the path on the clipboard, and Contact Support's mail names the same file.
TEST(ApplicationDiagnostics, WithoutAFileManagerTheExportSaysWhereTheZipIs) {
    testing::PrivateBus bus;
    if (!bus.ready()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    const SessionBusAddress address(bus.address());
    RunningApplication running({}, [](LumetraApp::Collaborators& c) {
        c.makeDiagnosticsProvider = [](LumetraApp&) -> DiagnosticsActions::Provider {
            return [] { return DiagnosticsActions::Report{"the application's report", {}, {}}; };
        };
    });
    running.scenes->menus().helpAction("Export Support Bundle…")->trigger();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(runUntil([&] {
        alert = running.scenes->mainWindow().findChild<QMessageBox*>("supportBundleSavedAlert");
        return alert != nullptr && alert->isVisible();
    }));
    const fs::path zip = alert->informativeText().toStdString();
    ASSERT_TRUE(zip.string().ends_with(".zip")) << zip;
    EXPECT_EQ(readText(zip).substr(0, 2), "PK");
    ASSERT_EQ(DiagnosticsActions::shared().latestBundle(), zip);
    auto* copy = alert->findChild<QPushButton*>("copyBundlePath");
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), zip.string());
    ASSERT_TRUE(runUntil([&] {
        return running.scenes->mainWindow().findChild<QMessageBox*>("supportBundleSavedAlert") ==
               nullptr;
    })) << "the alert closes with its button";

    std::string mailed;
    SupportContact::Actions contact = SupportContact::defaultActions();
    contact.handlerExists = [](const std::string&) { return true; };
    contact.opener = [&](const std::string& url) {
        mailed = QUrl::fromPercentEncoding(QByteArray::fromStdString(url)).toStdString();
        return true;
    };
    EXPECT_EQ(SupportContact::open(std::nullopt, contact), SupportContact::Outcome::openedMail);
    EXPECT_NE(mailed.find("Please attach the support bundle: " + zip.string()), std::string::npos)
        << mailed;
}

// curl's status for GET /state on the control server, with the bearer when one is given. The
// event loop runs meanwhile: the server answers from the main queue.
int curlStateStatus(std::uint16_t port, const std::string& bearer = {}) {
    QStringList arguments{"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30"};
    if (!bearer.empty()) {
        arguments << "-H" << QString::fromStdString("Authorization: Bearer " + bearer);
    }
    arguments << QString("http://127.0.0.1:%1/state").arg(port);
    const auto curl = runBesideEventLoop("curl", arguments);
    return curl.status < 0 ? -1 : QString::fromStdString(curl.output).toInt();
}

// CONTROL ACCESS against the application's own control server, with real curl: LAN shows the
// token row and then "/state" needs the bearer; a confirmed rotation retires the old token;
// COPY puts the new one on the clipboard; neither token is ever logged.
TEST(ApplicationSettings, ControlAccessOverTheNetworkNeedsTheTokenAndRotationRetiresTheOld) {
    testing::LogCapture log;
    RunningApplication running;
    auto transports = running.app->transports();
    ASSERT_NE(transports, nullptr);
    ASSERT_TRUE(runUntil([&] { return transports->http() && transports->http()->resolvedPort(); }));
    EXPECT_EQ(curlStateStatus(*transports->http()->resolvedPort()), 200)
        << "this computer only: no token asked";

    running.scenes->openSettings();
    SettingsSheet* sheet = running.scenes->settingsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>("settings.token"), nullptr);
    auto* lan = sheet->findChild<QCheckBox*>("settings.toggle.lan");
    ASSERT_NE(lan, nullptr);
    ASSERT_FALSE(lan->isChecked());
    lan->click();
    ASSERT_TRUE(runUntil([&] { return sheet->findChild<QLabel*>("settings.token") != nullptr; }));
    const std::string first = transports->accessPolicy().authToken;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(sheet->findChild<QLabel*>("settings.token")->text().toStdString().find(first),
              std::string::npos);
    ASSERT_TRUE(runUntil([&] { return transports->http() && transports->http()->resolvedPort(); }));
    std::uint16_t port = *transports->http()->resolvedPort();
    EXPECT_EQ(curlStateStatus(port), 401);
    EXPECT_EQ(curlStateStatus(port, first), 200);

    sheet->confirmRotationOverride = [] { return true; };
    auto* rotate = sheet->findChild<QAbstractButton*>("settings.token.rotate");
    ASSERT_NE(rotate, nullptr);
    rotate->click();
    ASSERT_TRUE(runUntil([&] { return transports->accessPolicy().authToken != first; }));
    const std::string second = transports->accessPolicy().authToken;
    ASSERT_TRUE(runUntil([&] { return transports->http() && transports->http()->resolvedPort(); }));
    port = *transports->http()->resolvedPort();
    EXPECT_EQ(curlStateStatus(port, first), 401) << "the old token is retired";
    EXPECT_EQ(curlStateStatus(port, second), 200);

    ASSERT_TRUE(runUntil(
        [&] { return sheet->findChild<QAbstractButton*>("settings.token.copy") != nullptr; }));
    sheet->findChild<QAbstractButton*>("settings.token.copy")->click();
    EXPECT_TRUE(
        runUntil([&] { return QGuiApplication::clipboard()->text().toStdString() == second; }));
    QGuiApplication::clipboard()->clear();

    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.message.find(first), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find(second), std::string::npos) << entry.message;
    }
    DemoSource::shared().stop();
}

// Ctrl+, and "Settings…" open the sheet and Escape and its close button shut it; it takes its
// height from the main window's content: 640 px over 1000, 20 px less over 600 and over the
// window's least height.
TEST(ApplicationSettings, TheShortcutAndTheMenuOpenTheSheetAtTheWindowsHeightAndBothWaysShutIt) {
    RunningApplication running;
    auto& window = running.scenes->mainWindow();
    window.activateWindow();
    ASSERT_TRUE(runUntil([&] { return window.isActiveWindow(); }));
    auto shown = [&] {
        SettingsSheet* sheet = running.scenes->settingsSheet();
        return sheet != nullptr && sheet->isVisible();
    };
    struct Case {
        int content;
        int sheet;
        bool escape;
    };
    for (const Case& c : {Case{1000, 640, true}, Case{600, 580, false}, Case{520, 500, true}}) {
        window.resize(window.width(), window.height() - window.contentsRect().height() + c.content);
        ASSERT_TRUE(runUntil([&] { return window.contentsRect().height() == c.content; }))
            << window.contentsRect().height();
        ASSERT_TRUE(runUntil([&] { return window.isActiveWindow(); }));
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(runUntil(shown)) << "Ctrl+, over content " << c.content;
        QPointer<SettingsSheet> sheet = running.scenes->settingsSheet();
        EXPECT_EQ(sheet->height(), c.sheet) << "content " << c.content;
        if (c.escape) {
            QTest::keyClick(sheet.data(), Qt::Key_Escape);
        } else {
            auto* close = sheet->findChild<QAbstractButton*>("settings.close");
            ASSERT_NE(close, nullptr);
            close->click();
        }
        EXPECT_TRUE(runUntil([&] { return sheet.isNull() || !sheet->isVisible(); }))
            << (c.escape ? "Escape" : "the close button");
    }
    running.scenes->menus().settingsAction()->trigger();
    EXPECT_TRUE(runUntil(shown)) << "Settings…";
    DemoSource::shared().stop();
}

TEST(ApplicationOnboarding, StepFourTurnsLiveForABenchCameraAndWaitsAgainOnceItIsRetired) {
    // Set before the application's threads start, and left: the shared driver starts once.
    ::setenv("LUMETRA_BENCH_CAMERAS", "1", 1);
    RunningApplication running;
    const auto receiver = running.app->receiver();
    ASSERT_TRUE(runUntil([&] { return receiver->playbackIdentities().contains("bench-1"); }));
    EXPECT_FALSE(receiver->playbackIdentities().contains("bench-2"));

    running.app->onboarding()->setPresented(true);
    OnboardingSheet* sheet = nullptr;
    ASSERT_TRUE(runUntil([&] {
        sheet = running.scenes->mainWindow().findChild<OnboardingSheet*>();
        return sheet != nullptr && sheet->isVisible();
    }));
    sheet->setStep(3);
    const auto shownText = [&](const char* name) -> std::optional<QString> {
        auto* label = sheet->findChild<QLabel*>(name);
        if (label == nullptr || !label->isVisible()) {
            return std::nullopt;
        }
        return label->text();
    };
    ASSERT_TRUE(runUntil([&] { return shownText("onboarding.live.name").has_value(); }));
    EXPECT_TRUE(shownText("onboarding.live.name")->startsWith("bench-1 is live."))
        << shownText("onboarding.live.name")->toStdString();

    // The operator removes the bench camera: step 4 waits again, and it does not come back.
    receiver->unregisterPlaybackIdentity("bench-1", std::nullopt);
    ASSERT_TRUE(runUntil([&] { return shownText("onboarding.waiting").has_value(); }));
    const auto frames = receiver->framesReceived();
    ASSERT_TRUE(runUntil([&] { return receiver->framesReceived() > frames + 5; }))
        << "the demo camera keeps delivering";
    EXPECT_FALSE(receiver->playbackIdentities().contains("bench-1"));
    EXPECT_FALSE(shownText("onboarding.live.name"));
    running.app->onboarding()->markComplete();
    DemoSource::shared().stop();
}

// The running application's settings sheet against a private nginx: going live, riding out
// nginx's death, stopping, and a publisher already on the name.
TEST(ApplicationStream, TheSheetGoesLiveRidesOutALostServerStopsAndReportsAWrongKey) {
    testing::NginxTestServer nginx;
    ASSERT_TRUE(nginx.start()) << nginx.failure();
    const std::string key = "sheet-pasted-key-4e7d";
    std::shared_ptr<StreamOutput> stream;
    RunningApplication running({}, [&](LumetraApp::Collaborators& c) {
        c.makeStreamOutput = [&] {
            stream = StreamOutput::make(StreamOutput::production());
            return stream;
        };
    });
    ASSERT_TRUE(stream);
    stream->keyStore().forget();
    running.scenes->menus().settingsAction()->trigger();
    ASSERT_TRUE(runUntil([&] {
        return running.scenes->settingsSheet() && running.scenes->settingsSheet()->isVisible();
    }));
    QPointer<SettingsSheet> sheet = running.scenes->settingsSheet();
    auto* chip = running.scenes->mainWindow().findChild<StreamChipView*>("chip.stream");
    ASSERT_NE(chip, nullptr);
    const auto model = [&] { return chip->model(); };

    auto* service = sheet->findChild<QWidget*>("settings.stream.service");
    ASSERT_NE(service, nullptr);
    for (auto* button : service->findChildren<QAbstractButton*>()) {
        if (button->text().compare("Custom", Qt::CaseInsensitive) == 0) {
            button->click();
        }
    }
    auto* address = sheet->findChild<QWidget*>("settings.stream.url")->findChild<QLineEdit*>();
    ASSERT_NE(address, nullptr);
    address->clear();
    QTest::keyClicks(
        address,
        QString::fromStdString("rtmp://127.0.0.1:" + std::to_string(nginx.rtmpPort()) + "/live"));
    auto* keyEdit = sheet->findChild<QLineEdit*>("settings.stream.key");
    ASSERT_NE(keyEdit, nullptr);
    QTest::keyClicks(keyEdit, QString::fromStdString(" " + key + " "));
    QTest::keyClick(keyEdit, Qt::Key_Return);
    auto* toggle = sheet->findChild<QAbstractButton*>("settings.button.goLive");
    ASSERT_NE(toggle, nullptr);
    auto* status = sheet->findChild<QLabel*>("settings.stream.status");
    ASSERT_NE(status, nullptr);

    ASSERT_EQ(stream->settings().service, StreamService::custom);
    ASSERT_EQ(stream->keyStore().load(), key);
    toggle->click();
    ASSERT_TRUE(runUntil([&] { return chip->isVisible(); }));
    EXPECT_EQ(model().text, "LIVE");
    ASSERT_TRUE(runUntil([&] { return model().tint == StreamChipModel::Tint::red; }))
        << model().tooltip << "\n"
        << nginx.errorLog();
    EXPECT_TRUE(model().tooltip.starts_with("Streaming live to 127.0.0.1 · ")) << model().tooltip;
    EXPECT_EQ(toggle->text(), "Stop");

    nginx.kill();
    ASSERT_TRUE(runUntil([&] { return model().tint == StreamChipModel::Tint::amber; }));
    EXPECT_EQ(model().tooltip, "Connection lost, reconnecting to 127.0.0.1 (attempt 1)…");
    ASSERT_TRUE(nginx.restart()) << nginx.failure();
    ASSERT_TRUE(runUntil([&] { return model().tint == StreamChipModel::Tint::red; }))
        << model().tooltip;
    // One loss, and one more for each redial that came before the server was back (the first
    // comes about a second after the loss; the publisher's tests count them on a virtual clock).
    ASSERT_TRUE(runUntil([&] { return stream->stats().reconnects >= 1; }));
    // A few seconds of the restarted stream for ffprobe.
    ASSERT_TRUE(runUntil([&] { return stream->stats().uptimeSeconds >= 2; }));

    toggle->click();
    EXPECT_EQ(stream->stats(), StreamStats{});
    ASSERT_TRUE(runUntil([&] { return !chip->isVisible(); }));
    ASSERT_TRUE(nginx.waitForLog("disconnect")) << nginx.errorLog();
    testing::expectProgramStream1080p30(nginx.recording(key));

    // Another publisher holds the name: the server refuses the stream.
    const auto other = StreamOutput::make(StreamOutput::production());
    other->setSettings({StreamService::custom,
                        "rtmp://127.0.0.1:" + std::to_string(nginx.rtmpPort()) + "/live",
                        StreamPreset::p720_30_light});
    ASSERT_TRUE(other->start());
    for (std::int64_t tick = 0;
         tick < 600 && other->state().kind() != StreamPublisherState::Kind::live; tick += 2) {
        other->feed(tick, std::nullopt);
        QTest::qWait(10);
    }
    ASSERT_EQ(other->state().kind(), StreamPublisherState::Kind::live) << nginx.errorLog();
    toggle->click();
    // Hidden while off, the chip reads grey "STREAM" too: the failure is the tooltip's.
    ASSERT_TRUE(runUntil([&] { return model().tooltip.starts_with("Stream failed"); }))
        << model().tooltip;
    EXPECT_EQ(model().text, "STREAM");
    EXPECT_EQ(model().tint, StreamChipModel::Tint::grey);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_EQ(model().tooltip,
              "Stream failed: wrong stream key. Open Settings → STREAM to try again.");
    ASSERT_TRUE(runUntil([&] { return status->text() == "Failed: wrong stream key"; }));
    EXPECT_EQ(toggle->text(), "Go live");
    other->stop();
    // No widget shows the key.
    for (auto* widget : running.scenes->mainWindow().findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_FALSE(label->text().contains(QString::fromStdString(key)));
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_FALSE(edit->text().contains(QString::fromStdString(key)));
        }
        EXPECT_FALSE(widget->toolTip().contains(QString::fromStdString(key)));
    }
    stream->keyStore().forget();
    DemoSource::shared().stop();
}

nlohmann::json compositionsFile(CompositionStore& store) {
    store.flushPersistence();
    return nlohmann::json::parse(readText(AppStorage::lumetraDirectory() / "compositions.json"));
}

// The editor over the running application's preview, driven by the X server's pointer and
// keyboard: the tile's edit button opens it, a drag moves a slot and the file ends at the last
// frame, the name field renames on every key, the inspector's buttons touch only the selected
// slot, and Cancel writes back the file as it stood before the edit.
TEST(ApplicationCompositions, TheEditorOverThePreviewTakesRealPointerAndKeys) {
    testing::testApplication();
    if (QGuiApplication::platformName() != "xcb") {
        GTEST_SKIP() << "runs on an X server (ApplicationCompositions.UnderXvfb)";
    }
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty());
    RunningApplication running;
    auto& window = running.scenes->mainWindow();
    window.activateWindow();
    ASSERT_TRUE(runUntil([&] { return window.isActiveWindow(); }));
    auto* program = running.scenes->previewProgramView();
    ASSERT_TRUE(runUntil([&] { return program->shownFrame().has_value(); }));
    CompositionStore& store = *running.app->compositions();
    const auto before = compositionsFile(store);
    const auto stageMasks =
        std::find_if(store.compositions().begin(), store.compositions().end(),
                     [](const CameraComposition& c) { return c.builtInKey.has_value(); });
    ASSERT_NE(stageMasks, store.compositions().end());
    const UUID builtIn = stageMasks->id;

    auto* tray = running.scenes->livePreview()->findChild<CompositionTray*>();
    ASSERT_NE(tray, nullptr);
    CompositionTile* tile = nullptr;
    for (auto* candidate : tray->tiles()) {
        if (candidate->composition().id == builtIn) {
            tile = candidate;
        }
    }
    ASSERT_TRUE(tile && tile->editButton());
    ASSERT_TRUE(runUntil([&] { return tile->editButton()->isVisible(); }));
    ASSERT_TRUE(clickOn(tile->editButton()));
    ASSERT_TRUE(runUntil([&] { return store.isEditing(); }));
    QPointer<CompositionEditorOverlay> editor;
    ASSERT_TRUE(runUntil([&] {
        editor =
            qobject_cast<CompositionEditorOverlay*>(running.scenes->livePreview()->editorOverlay());
        return editor && editor->isVisible();
    }));
    EXPECT_EQ(store.activeComposition()->id, builtIn);

    // The topmost slot, pressed at its centre: clear of the bars and of its handle.
    const CameraComposition active = *store.activeComposition();
    const auto order = CompositionEditorGeometry::drawingOrder(active);
    const CompositionSlot top = active.slots[order.back()];
    const Rect picture = editor->currentPictureRect();
    const Rect rect = CompositionEditorGeometry::slotRect(top.frame, picture);
    const QPointF start(rect.x + rect.width / 2, rect.y + rect.height / 2);
    ASSERT_EQ(CompositionEditorGeometry::hitTest({start.x(), start.y()}, active, picture),
              (CompositionEditorGeometry::Hit{order.back(), false}));
    ASSERT_FALSE(editor->inspector()->geometry().contains(start.toPoint()));
    ASSERT_FALSE(editor->topBar()->geometry().contains(start.toPoint()));
    QStringList drag = pointerAt(editor, start) + QStringList{"mousedown", "1"};
    for (int step = 1; step <= 6; ++step) {
        drag += pointerAt(editor, start + QPointF(10 * step, -5 * step));
    }
    drag += QStringList{"mouseup", "1"};
    ASSERT_TRUE(xdotool(drag));
    const auto slotNow = [&]() -> std::optional<CompositionSlot> {
        for (const auto& slot : store.activeComposition()->slots) {
            if (slot.id == top.id) {
                return slot;
            }
        }
        return std::nullopt;
    };
    const double x = top.frame.x + 60 / picture.width;
    const double y = top.frame.y - 30 / picture.height;
    EXPECT_TRUE(runUntil([&] {
        return std::abs(slotNow()->frame.x - x) < 1e-9 && std::abs(slotNow()->frame.y - y) < 1e-9;
    })) << slotNow()->frame.x
        << ", " << slotNow()->frame.y;
    EXPECT_EQ(store.selectedSlotID(), top.id);
    auto file = compositionsFile(store);
    const auto storedSlot = [&](const nlohmann::json& json, const UUID& slot) {
        for (const auto& composition : json["compositions"]) {
            for (const auto& s : composition["slots"]) {
                if (s["id"] == slot.string()) {
                    return s;
                }
            }
        }
        return nlohmann::json();
    };
    EXPECT_DOUBLE_EQ(storedSlot(file, top.id)["frame"]["x"].get<double>(), slotNow()->frame.x);
    EXPECT_DOUBLE_EQ(storedSlot(file, top.id)["frame"]["y"].get<double>(), slotNow()->frame.y);

    // The name field: every key renames.
    ASSERT_TRUE(clickOn(editor->nameField()));
    ASSERT_TRUE(runUntil([&] { return editor->nameField()->hasFocus(); }));
    ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
    std::string typed;
    for (const char* key : {"D", "u", "o"}) {
        typed += key;
        ASSERT_TRUE(xdotool({"type", key}));
        EXPECT_TRUE(runUntil([&] { return store.activeComposition()->name == typed; }))
            << store.activeComposition()->name;
    }
    EXPECT_EQ(compositionsFile(
                  store)["compositions"][int(stageMasks - store.compositions().begin())]["name"],
              "Duo");

    // The inspector's move-down button changes the selected slot alone.
    SlotInspector& inspector = *editor->inspector();
    const CameraComposition beforeStep = *store.activeComposition();
    ASSERT_TRUE(clickOn(inspector.moveDownButton()));
    ASSERT_TRUE(runUntil([&] { return slotNow()->zIndex == top.zIndex + 1; }));
    for (const auto& slot : store.activeComposition()->slots) {
        if (slot.id != top.id) {
            const auto was = std::find_if(beforeStep.slots.begin(), beforeStep.slots.end(),
                                          [&](const auto& s) { return s.id == slot.id; });
            EXPECT_EQ(slot, *was) << slot.name;
        }
    }
    // Deleting every slot leaves none selected: the inspector asks for one.
    for (std::size_t left = active.slots.size(); left > 0; --left) {
        ASSERT_TRUE(clickOn(inspector.deleteButton()));
        ASSERT_TRUE(runUntil([&] { return store.activeComposition()->slots.size() == left - 1; }));
    }
    EXPECT_TRUE(runUntil([&] { return inspector.emptyLine()->isVisible(); }));
    EXPECT_EQ(inspector.emptyLine()->text(), "Select a slot.");
    EXPECT_FALSE(inspector.moveUpButton()->isEnabled());
    EXPECT_FALSE(inspector.deleteButton()->isEnabled());

    ASSERT_TRUE(clickOn(editor->cancelButton()));
    ASSERT_TRUE(runUntil([&] { return !store.isEditing(); }));
    // The built-in comes back canonical: its id, fresh slot ids and stamps.
    const auto withoutBuiltInStamps = [](nlohmann::json json) {
        for (auto& composition : json["compositions"]) {
            if (composition.contains("builtInKey")) {
                composition.erase("createdAt");
                composition.erase("updatedAt");
                for (auto& slot : composition["slots"]) {
                    slot.erase("id");
                }
            }
        }
        return json;
    };
    file = compositionsFile(store);
    EXPECT_EQ(withoutBuiltInStamps(file), withoutBuiltInStamps(before));
    EXPECT_EQ(store.activeComposition()->name, "Stage Masks");
    EXPECT_EQ(store.activeComposition()->slots.size(), active.slots.size());
    DemoSource::shared().stop();
}

}  // namespace
}  // namespace lumetra
