/*
 * Drives the real settings sheet by clicking its chips, toggles and buttons, then checks the
 * stored defaults, the owners' state and the redrawn widgets. The first fixture keeps every owner
 * in the test and lends it to the sheet; its main queue is manual, so a tap's effects show fully
 * only after settle() has run the queue and then Qt's events. One test of that fixture swaps the
 * canned device list for a private PulseAudio server. The second fixture puts the server row over
 * a real supervisor process and pumps the queue in real time.
 */
#include "Audio/AudioBeatEngine.h"
#include "Audio/ClockBus.h"
#include "Audio/ProgramAudioEngine.h"
#include "Audio/PulseAudioTestServer.h"
#include "Diagnostics/RotatingLogFile.h"
#include "MediaServer/ServerCredentialsStore.h"
#include "MediaServer/ServerProcessManager.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/ReceiverSettings.h"
#include "Render/RenderScaleController.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/RealTimePump.h"
#include "TestSupport/TempDir.h"
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Settings/Qt/SettingsSheet.h"
#include "UI/Settings/SettingsSheetTexts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace lumetra {
namespace {

// Receiver double that keeps the chosen size in memory and counts two calls. It reports no
// connected or paired devices and no LAN address.
struct SizedReceiver final : ReceiverSettings {
    std::vector<CameraCaptureOption> options;
    std::optional<CameraCaptureOption> selected;
    int selections = 0;
    int networkChanges = 0;
    std::vector<CameraCaptureOption> availableCaptureOptions() const override { return options; }
    std::optional<CameraCaptureOption> selectedCapture() const override { return selected; }
    void setSelectedCapture(std::optional<CameraCaptureOption> option) override {
        // Counted even when the value stays the same, so a test can tell a repeated store from
        // none.
        ++selections;
        selected = std::move(option);
    }
    void handleNetworkChange() override { ++networkChanges; }
    std::set<std::string, std::less<>> connectedIdentities() const override { return {}; }
    std::optional<std::string> pairedName(const std::string&) const override { return {}; }
    std::optional<std::string> lanIP() const override { return {}; }
};

// The chip of a section whose shown text is this, clicked; false when there is none.
bool tapChip(QWidget& root, const QString& shown) {
    for (auto* chip : root.findChildren<ChipButton*>()) {
        // findChildren also returns hidden chips, so visibility is checked before the click.
        if (chip->shownText() == shown && chip->isVisible()) {
            chip->click();
            // Returning straight after the click matters: the click may redraw the section, and
            // the other pointers in the list need not survive that.
            return true;
        }
    }
    return false;
}

// Reads the first chip with this text, visible or not. A missing chip also gives false, so an
// EXPECT_FALSE on it does not prove that the chip is there.
bool chipSelected(QWidget& root, const QString& shown) {
    for (auto* chip : root.findChildren<ChipButton*>()) {
        if (chip->shownText() == shown) {
            return chip->isOn();
        }
    }
    return false;
}

// Members are built in order and destroyed in reverse: the directory outlives the defaults file in
// it, and the defaults and queue outlive the output and engine made from them. A sheet is a local
// of the test body, so it is gone before any owner it points to.
struct SettingsSheetTest : ::testing::Test {
    SettingsSheetTest() {
        // Qt needs its application object before the first widget is created.
        testing::testApplication();
        queue.adoptCurrentThread();
    }
    lumetra::testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    ManualMainQueue queue;
    OutputConfig output{defaults};
    RenderScaleController scale{RenderScaleController::Mode::automatic,
                                HardwareProfile::Tier::standard};
    SizedReceiver receiver;
    std::shared_ptr<ProgramAudioEngine> engine = ProgramAudioEngine::create(0.8, &queue);

    // Except for the shared engine, the sheet gets plain pointers into the fixture. A test may
    // change the returned struct before building its sheet, as the sound server test does.
    SettingsSheet::Owners owners() {
        SettingsSheet::Owners o;
        o.receiver = &receiver;
        o.output = &output;
        o.renderScale = &scale;
        o.programAudio = engine;
        o.defaults = &defaults;
        o.queue = &queue;
        // Answers within the call, so the two monitors need no waiting.
        o.listDevices = [](auto done) {
            done({{"sink-a.monitor", "Monitor of A"}, {"sink-b.monitor", "Monitor of B"}});
        };
        o.networkCandidates = [] { return std::vector<LANCandidate>{{"enp3s0", "192.168.1.20"}}; };
        o.installWarning = std::optional<std::string>();
        return o;
    }
    // The queue goes first, so that events its tasks post to Qt are handled in the same call. Work
    // that Qt's events put back on the queue waits for the next settle().
    void settle() {
        queue.runUntilIdle();
        QApplication::processEvents();
    }
};

TEST_F(SettingsSheetTest, ChipsStoreThroughTheirOwnersAndShowTheChoiceAgain) {
    {
        // This sheet ends with the block. The next one can show the interface and device only from
        // what was stored, not from the widgets of the first.
        SettingsSheet sheet(owners());
        sheet.show();
        settle();
        EXPECT_EQ(sheet.width(), SettingsSheet::sheetWidth);
        for (const char* name : {"settings.title", "settings.close", "settings.toggle.syphon",
                                 "settings.toggle.audioOut", "settings.toggle.lan"}) {
            EXPECT_TRUE(ProbeAnchor::bounds(&sheet, name)) << name;
        }
        // No listed sizes: AUTO and the hint.
        EXPECT_TRUE(chipSelected(sheet, "AUTO"));
        ASSERT_TRUE(tapChip(sheet, "9:16"));
        ASSERT_TRUE(tapChip(sheet, "FILL"));
        ASSERT_TRUE(tapChip(sheet, "75"));
        // The chip shows interface and address, but only the name "enp3s0" is stored, as checked
        // below.
        ASSERT_TRUE(tapChip(sheet, "enp3s0 192.168.1.20"));
        settle();
        ASSERT_TRUE(tapChip(sheet, "Monitor of B"));
        settle();
        EXPECT_EQ(defaults.string(OutputConfig::aspectKey), "portrait");
        EXPECT_EQ(defaults.string(OutputConfig::fitKey), "fill");
        // The chip "75" stands for the three-quarters mode; this choice is read from the
        // controller, not from the defaults.
        EXPECT_EQ(scale.mode(), RenderScaleController::Mode::threeQuarters);
        EXPECT_EQ(defaults.string("lumetra.network.preferredInterface"), "enp3s0");
        EXPECT_EQ(defaults.string("lumetra.audio.program.deviceUID"), "sink-b.monitor");
        // Of the five taps, just the interface choice tells the receiver that the network changed.
        EXPECT_EQ(receiver.networkChanges, 1);
        EXPECT_TRUE(chipSelected(sheet, "9:16"));
        EXPECT_TRUE(chipSelected(sheet, "Monitor of B"));
    }
    // Opened again: the stored choices are the selected chips.
    SettingsSheet again(owners());
    again.show();
    settle();
    EXPECT_TRUE(chipSelected(again, "enp3s0 192.168.1.20"));
    EXPECT_TRUE(chipSelected(again, "Monitor of B"));
    // The chip for no choice must give up its mark once a device is stored.
    EXPECT_FALSE(chipSelected(again, "SYSTEM DEFAULT"));
    ASSERT_TRUE(tapChip(again, "AUTOMATIC"));
    ASSERT_TRUE(tapChip(again, "SYSTEM DEFAULT"));
    settle();
    // Going back to automatic removes the keys; an empty string left behind would still count as
    // contained.
    EXPECT_FALSE(defaults.contains("lumetra.network.preferredInterface"));
    EXPECT_FALSE(defaults.contains("lumetra.audio.program.deviceUID"));
}

TEST_F(SettingsSheetTest, InputAspectListsTheCameraSizesAndIgnoresTheChosenOne) {
    // The labels are lower case here while the chips show them in capitals, so "720p" is tapped as
    // "720P".
    receiver.options = {{1920, 1080, "1080p"}, {1280, 720, "720p"}};
    SettingsSheet sheet(owners());
    sheet.show();
    settle();
    ASSERT_TRUE(tapChip(sheet, "720P"));
    settle();
    EXPECT_EQ(receiver.selections, 1);
    EXPECT_TRUE(chipSelected(sheet, "720P"));
    EXPECT_FALSE(chipSelected(sheet, "AUTO"));
    // A second tap on the selected size must not reach the receiver: the count stays at 1.
    ASSERT_TRUE(tapChip(sheet, "720P"));
    settle();
    EXPECT_EQ(receiver.selections, 1);
    // The hint belongs to an empty size list, so no label may carry it once sizes are listed.
    for (auto* label : sheet.findChildren<QLabel*>()) {
        EXPECT_NE(label->text(), "Connect a camera to see its supported sizes.");
    }
}

TEST_F(SettingsSheetTest, AudioOutShowsTheSliderWhoseTooltipAndGainFollowTheVolume) {
    // Stands in for the real capture start and reports success, so the engine can run without a
    // sound device.
    engine->captureStartOverride = [] { return true; };
    SettingsSheet sheet(owners());
    sheet.show();
    settle();
    // The slider exists only while audio out is on: absent here, found after the first click and
    // gone again after the second.
    EXPECT_EQ(sheet.findChild<QSlider*>("settings.audioOut.volume"), nullptr);
    auto* toggle = sheet.findChild<QCheckBox*>("settings.toggle.audioOut");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    settle();
    EXPECT_TRUE(engine->isRunning());
    auto* slider = sheet.findChild<QSlider*>("settings.audioOut.volume");
    ASSERT_NE(slider, nullptr);
    // The slider counts in thousandths: 125 is a volume of 0.125. That is 12.5%, which the tooltip
    // rounds up to 13%, while the gain and the stored value keep 0.125.
    slider->setValue(125);
    EXPECT_EQ(slider->toolTip().toStdString(),
              "Audio out volume: 13%. Applies live to both the speaker monitor and the recorded "
              "track.");
    EXPECT_FLOAT_EQ(engine->gain(), 0.125f);
    EXPECT_EQ(defaults.doubleValue("lumetra.audio.program.volume"), 0.125);
    // The toggle is looked up again instead of reusing the earlier pointer, since a redraw in
    // between may have replaced the widget.
    sheet.findChild<QCheckBox*>("settings.toggle.audioOut")->click();
    settle();
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(sheet.findChild<QSlider*>("settings.audioOut.volume"), nullptr);
}

TEST_F(SettingsSheetTest, EscapeAndTheCloseButtonCloseTheSheet) {
    SettingsSheet sheet(owners());
    sheet.show();
    settle();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    // Escape hides the sheet without destroying it, so the same object can be shown again for the
    // close button.
    sheet.show();
    settle();
    auto* close = sheet.findChild<QAbstractButton*>("settings.close");
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(sheet.isVisible());
}

// The rotation alert answers a key or a button while it runs its own loop: Return and Escape
// keep the token (Cancel is the default), only Rotate confirms.
TEST(SettingsSheetRotation, ReturnAndEscapeCancelAndOnlyRotateConfirms) {
    testing::testApplication();
    QWidget parent;
    parent.show();
    const auto answerWith = [&](std::function<void(QMessageBox&)> answer) {
        // The timer is set before the alert opens, because confirmRotation returns only once the
        // alert is answered. A zero timer fires as soon as the alert's own loop runs.
        QTimer::singleShot(0, [&parent, answer] {
            // The alert is found as a child of the window passed to confirmRotation. An alert
            // without that parent would not be found here.
            auto* alert = parent.findChild<QMessageBox*>();
            ASSERT_NE(alert, nullptr);
            answer(*alert);
        });
        return SettingsSheet::confirmRotation(&parent);
    };
    EXPECT_FALSE(answerWith([](QMessageBox& alert) { QTest::keyClick(&alert, Qt::Key_Return); }));
    EXPECT_FALSE(answerWith([](QMessageBox& alert) { QTest::keyClick(&alert, Qt::Key_Escape); }));
    EXPECT_TRUE(answerWith([](QMessageBox& alert) {
        for (QAbstractButton* button : alert.buttons()) {
            // The button is picked by its text, as neither key tried above reaches it.
            if (button->text() == "Rotate") {
                button->click();
            }
        }
    }));
}

// The index of a source by name in `pactl list short sources`; empty when absent.
std::string sourceIndex(const testing::PulseAudioTestServer& server, const std::string& name) {
    std::string listing;
    server.run("/usr/bin/pactl", {"list", "short", "sources"}, &listing);
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, source;
        // Each line starts with the index and then the name, split at whitespace. For example, "3
        // x.monitor ..." gives index 3 for x.monitor.
        fields >> index >> source;
        if (source == name) {
            return index;
        }
    }
    return "";
}

// The source indexes that the server's recording streams read.
std::vector<std::string> capturedSources(const testing::PulseAudioTestServer& server) {
    std::string listing;
    server.run("/usr/bin/pactl", {"list", "short", "source-outputs"}, &listing);
    std::vector<std::string> sources;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, source;
        // The second column is the source; the first is the stream's own index. Lines without both
        // fields are skipped.
        if (fields >> index >> source) {
            sources.push_back(source);
        }
    }
    return sources;
}

// Against a private sound server with two null sinks: both monitors are chips, a chip moves the
// running beat engine's capture to its source, SYSTEM DEFAULT forgets the choice.
TEST_F(SettingsSheetTest, TheSoundServersMonitorsAreChipsAndAChoiceMovesTheRunningCapture) {
    testing::PulseAudioTestServer server;
    if (!server.failure().empty()) {
        GTEST_SKIP() << "no PulseAudio server for this test: " << server.failure();
    }
    // The second sink is loaded before the sheet asks for devices. PulseAudio names its monitor
    // after the sink, lumetra_second.monitor, and describes it as "Monitor of Second".
    ASSERT_EQ(
        server.run("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=lumetra_second",
                                      "sink_properties=device.description=Second"}),
        0);
    // Declared before the engine, which gets its address, so that it is destroyed after it.
    ClockBus clock;
    auto beat =
        AudioBeatEngine::create({&queue, systemMonotonicClock(), systemWallClock(), &clock});
    beat->start();
    // The server is another process and answers in real time, so running the queue once is not
    // enough. This settles every 10 ms for at most 5 seconds, then evaluates the condition once
    // more for the result.
    const auto until = [&](const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition() && std::chrono::steady_clock::now() < end) {
            settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    };
    // Waits for a running capture first: the test is about moving a live one, not about which
    // source a later start picks.
    ASSERT_TRUE(until([&] { return beat->isRunning(); }));

    auto o = owners();
    o.listDevices = {};  // the sound server's own list
    o.audio = beat;
    SettingsSheet sheet(o);
    sheet.show();
    // Collects the monitor chips in sorted order, so the checks do not depend on the order in
    // which the server lists them.
    const auto monitors = [&] {
        std::vector<std::string> shown;
        for (auto* chip : sheet.findChildren<ChipButton*>()) {
            if (chip->shownText().startsWith("Monitor of")) {
                shown.push_back(chip->shownText().toStdString());
            }
        }
        std::ranges::sort(shown);
        return shown;
    };
    // The list arrives some time after the sheet is shown, hence the wait for both chips.
    ASSERT_TRUE(until([&] { return monitors().size() == 2; })) << monitors().size();
    EXPECT_EQ(monitors()[1], "Monitor of Second");

    // The index is looked up at run time because the server assigns it when the sink is loaded.
    const std::string second = sourceIndex(server, "lumetra_second.monitor");
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(tapChip(sheet, "Monitor of Second"));
    EXPECT_EQ(defaults.string(SettingsSheetTexts::audioDeviceKey).value_or(""),
              "lumetra_second.monitor");
    // Equality with a list of one also rules out a leftover stream on the old source.
    EXPECT_TRUE(until([&] { return capturedSources(server) == std::vector<std::string>{second}; }))
        << "the capture reads the chosen monitor";

    settle();
    ASSERT_TRUE(tapChip(sheet, "SYSTEM DEFAULT"));
    // Having no value at all is the stored form of the system default.
    EXPECT_FALSE(defaults.string(SettingsSheetTexts::audioDeviceKey).has_value());
    // Stopped while the clock, queue and server are still alive.
    beat->stop();
}

// The LOCAL SERVER row over the real supervisor and the real janus: running with its pid; killed
// until its restarts are spent, failed with Retry, which brings it back; without janus on the
// search path "not found" with the hint.
struct SettingsSheetServer : ::testing::Test {
    SettingsSheetServer() {
        testing::testApplication();
        queue->adoptCurrentThread();
    }
    ~SettingsSheetServer() override {
        // The manager is null when a test was skipped before make(). Otherwise the server process
        // is stopped, and waited for, before the members it uses are destroyed.
        if (manager) {
            manager->stopAndWait();
        }
    }
    lumetra::testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    // Shared here, unlike in the first fixture, because the manager and the health object take it
    // as a shared pointer.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ServerProcessManager> manager;

    // Builds the manager without starting it. Call it before sheet(), which copies the manager
    // pointer into the owners.
    void make(std::vector<std::string> searchPaths) {
        // The same free ports go to the store and the manager, so the credentials and the started
        // process agree and a server already running on the machine is not in the way.
        const auto ports = ServerProcessManager::freeLoopbackPorts();
        auto store = std::make_shared<ServerCredentialsStore>(
            dir.path(), ServerCredentialsStore::Environment{}, PersistenceHealth::create(queue),
            ServerCredentialsStore::Writer{}, fillSecureRandom, ports);
        ServerProcessManager::Settings settings;
        settings.searchPaths = std::move(searchPaths);
        settings.ports = ports;
        settings.stopGracePeriod = 2;
        // One restart after a short delay lets the test reach the failed state with two kills.
        settings.budget.maxRestarts = 1;
        settings.budget.baseDelay = 0.1;
        ServerProcessManager::Collaborators collaborators;
        collaborators.mainQueue = queue;
        manager = std::make_shared<ServerProcessManager>(
            store,
            std::make_shared<RotatingLogFile>(dir / "Logs", "livekit-server", "log", 1 << 20),
            settings, collaborators);
    }
    // The sheet has no receiver, output or audio owners here; it must cope with their absence and
    // still draw the server row.
    std::unique_ptr<SettingsSheet> sheet() {
        SettingsSheet::Owners o;
        o.serverProcess = manager;
        o.defaults = &defaults;
        o.queue = queue.get();
        o.listDevices = [](auto done) { done({}); };
        o.networkCandidates = [] { return std::vector<LANCandidate>{}; };
        o.installWarning = std::optional<std::string>();
        auto made = std::make_unique<SettingsSheet>(o);
        made->show();
        return made;
    }
    // Runs the manual queue in step with real time until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition, double seconds = 10) {
        const bool held = testing::pumpInRealTime(*queue, condition, seconds,
                                                  [] { QApplication::processEvents(); });
        // Handles the events left over when the condition came true, so that checks made next see
        // the redrawn row.
        QApplication::processEvents();
        return held;
    }
    // The newest widget of that probe name (a redraw's old one may not be gone yet).
    template <typename T>
    static T* newest(QWidget& root, const char* name) {
        // Children are listed in the order they were added, so among siblings of one name the last
        // is the newest.
        const auto found = root.findChildren<T*>(name);
        return found.isEmpty() ? nullptr : found.back();
    }
    static QString stateText(QWidget& root) {
        auto* label = newest<QLabel>(root, "settings.server.state");
        // A missing label gives an empty string, so a caller that waits for a text simply goes on
        // waiting.
        return label ? label->text() : QString();
    }
};

TEST_F(SettingsSheetServer, FollowsTheRealSupervisorFromRunningToFailedAndBackWithRetry) {
    if (::access("/usr/bin/janus", X_OK) != 0) {
        GTEST_SKIP() << "janus is not installed";
    }
    using Kind = ServerProcessManager::State::Kind;
    // The full path of the program itself is given as the search path.
    make({"/usr/bin/janus"});
    manager->start();
    auto shown = sheet();
    ASSERT_TRUE(pumpUntil([&] { return manager->state().kind == Kind::running; }))
        << stateText(*shown).toStdString();
    // The row can lag behind the supervisor's state, so its text gets a wait of its own. The pid
    // is read afresh on each pass.
    ASSERT_TRUE(pumpUntil([&] {
        return stateText(*shown) == QString("Running (managed, pid %1)").arg(manager->state().pid);
    })) << stateText(*shown).toStdString();

    // One restart is allowed; the second death spends the budget.
    for (int death = 0; death < 2; ++death) {
        // On the second round this waits for the restarted process, whose pid is a new one.
        ASSERT_TRUE(pumpUntil([&] { return manager->state().kind == Kind::running; }));
        ASSERT_EQ(::kill(manager->state().pid, SIGKILL), 0);
        // Without this wait the next round could still see the old running state and signal a pid
        // that has already died.
        ASSERT_TRUE(pumpUntil([&] { return manager->state().kind != Kind::running; }));
    }
    ASSERT_TRUE(pumpUntil([&] { return manager->state().kind == Kind::failed; }))
        << stateText(*shown).toStdString();
    ChipButton* retry = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        // Looked up on every pass, because a redraw replaces the button; the pointer clicked below
        // comes from the last pass.
        retry = newest<ChipButton>(*shown, "settings.server.retry");
        return retry != nullptr && stateText(*shown).startsWith("Failed: ");
    })) << stateText(*shown).toStdString();
    retry->click();
    // Retry must work although the restart budget is spent: the process runs again and the row
    // says so.
    EXPECT_TRUE(pumpUntil([&] {
        return manager->state().kind == Kind::running && stateText(*shown).startsWith("Running");
    })) << stateText(*shown).toStdString();
}

TEST_F(SettingsSheetServer, WithoutJanusTheRowReadsNotFoundWithTheHint) {
    // A path inside the fresh temporary directory that nobody creates, so the result does not
    // depend on what is installed.
    make({(dir / "no-janus-here").string()});
    manager->start();
    auto shown = sheet();
    ASSERT_TRUE(pumpUntil([&] { return stateText(*shown) == "janus not found"; }))
        << stateText(*shown).toStdString();
    bool hint = false;
    // The hint is a label apart from the state text, so the search covers every label of the
    // sheet.
    for (auto* label : shown->findChildren<QLabel*>()) {
        hint = hint || label->text().toStdString() == ServerProcessManager::notFoundHint;
    }
    EXPECT_TRUE(hint);
}

}  // namespace
}  // namespace lumetra
