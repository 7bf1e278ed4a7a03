/*
 * Calls the settings actions directly, without widgets, and checks both effects of each: what is
 * stored in the defaults and what reaches the engine or the receiver. The engine is real, but its
 * capture start and device change are replaced by hooks, so no sound device is needed. Engine work
 * passes through a manual queue, which a test runs before it looks at the results.
 */
#include "UI/Settings/SettingsSheetActions.h"

#include "Audio/ProgramAudioEngine.h"
#include "Pairing/NetworkInfo.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/ReceiverSettings.h"
#include "TestSupport/TempDir.h"
#include "UI/Settings/SettingsSheetTexts.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Receiver double that counts network changes and answers everything else with nothing.
struct CountingReceiver final : ReceiverSettings {
    int networkChanges = 0;
    std::vector<CameraCaptureOption> availableCaptureOptions() const override { return {}; }
    std::optional<CameraCaptureOption> selectedCapture() const override { return {}; }
    void setSelectedCapture(std::optional<CameraCaptureOption>) override {}
    void handleNetworkChange() override { ++networkChanges; }
    std::set<std::string, std::less<>> connectedIdentities() const override { return {}; }
    std::optional<std::string> pairedName(const std::string&) const override { return {}; }
    std::optional<std::string> lanIP() const override { return {}; }
};

struct SettingsSheetActionsTest : ::testing::Test {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    ManualMainQueue queue;
    std::shared_ptr<ProgramAudioEngine> engine = ProgramAudioEngine::create(0.8, &queue);
    std::vector<std::optional<std::string>> pinned;
    void SetUp() override {
        engine->captureStartOverride = [] { return true; };
        // Records each device the engine applies, with nullopt for the system default. The hook
        // points at the fixture's list.
        engine->deviceApplyOverride = [this](const std::optional<std::string>& uid) {
            pinned.push_back(uid);
        };
    }
};

TEST_F(SettingsSheetActionsTest, ADeviceChoiceRestartsOnlyARunningEngine) {
    SettingsSheetActions::selectDevice("sink-a.monitor", defaults, nullptr, engine.get());
    queue.runUntilIdle();
    EXPECT_EQ(defaults.string(SettingsSheetTexts::audioDeviceKey), "sink-a.monitor");
    // The stopped engine takes the new device into its own field, ready for a later start.
    EXPECT_EQ(engine->currentDeviceUID, "sink-a.monitor");
    EXPECT_TRUE(pinned.empty());  // stopped: it only remembers

    engine->start();
    queue.runUntilIdle();
    ASSERT_TRUE(engine->isRunning());
    // Cleared because the start itself may apply a device; what follows counts only the choice.
    pinned.clear();
    SettingsSheetActions::selectDevice(std::nullopt, defaults, nullptr, engine.get());
    queue.runUntilIdle();
    EXPECT_FALSE(defaults.contains(SettingsSheetTexts::audioDeviceKey));
    // One choice gives exactly one device change on the running engine, and it carries nullopt.
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned[0], std::nullopt);
    engine->stop();
}

TEST_F(SettingsSheetActionsTest, VolumeIsStoredAndReachesTheEngineGain) {
    SettingsSheetActions::setProgramVolume(0.125, defaults, engine.get());
    EXPECT_EQ(defaults.doubleValue(ProgramAudioPreference::volumeKey), 0.125);
    EXPECT_FLOAT_EQ(engine->gain(), 0.125f);
    // A volume above the range ends as full gain: 1.5 gives 1.0.
    SettingsSheetActions::setProgramVolume(1.5, defaults, engine.get());
    EXPECT_FLOAT_EQ(engine->gain(), 1.0f);
}

TEST_F(SettingsSheetActionsTest, AutomaticInterfaceLeavesNoKeyAtAll) {
    CountingReceiver receiver;
    const std::string key(NetworkInfo::preferredInterfaceKey);
    SettingsSheetActions::selectNetworkInterface("enp3s0", defaults, &receiver);
    EXPECT_EQ(defaults.string(key), "enp3s0");
    SettingsSheetActions::selectNetworkInterface(std::nullopt, defaults, &receiver);
    EXPECT_FALSE(defaults.contains(key));
    // Both steps count: returning to automatic notifies the receiver just as choosing an interface
    // does.
    EXPECT_EQ(receiver.networkChanges, 2);
}

}  // namespace
}  // namespace lumetra
