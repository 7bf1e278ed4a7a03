/*
 * Exercises the store that keeps settings per camera, saves them to JSON and sends them to the
 * device. An update changes memory and the file at once, while the camera write waits for a
 * debounce on the manual main queue and then runs on a separate controls queue, whose results come
 * back to the main queue. Tests therefore advance time first and call settle() afterwards. Probes
 * take the same route and publish either capabilities or a text saying why there are none.
 */
#include "Diagnostics/EventLog.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/CountingStorage.h"
#include "TestSupport/FakeUVCCamera.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/VirtualWallClock.h"
#include "USBCameras/USBCameraControlsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace lumetra {
namespace {

using testing::FakeUVCDevice;
using Writes = std::vector<std::pair<UVCControlKind, std::int64_t>>;
using Settings = USBCameraControlSettings;

// The one identity the harness can open; others such as usb-a act as cameras that are not there.
constexpr const char* camera = "usb-00112233aabbccdd";

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Holds everything a store borrows, so it must outlive the store and stay at one address. Member
// order matters: health needs queue, events needs clock, and storage needs the path below dir.
struct Harness {
    testing::TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    testing::VirtualWallClock clock;
    EventLog events{200, 60, clock.function()};
    std::shared_ptr<FakeUVCDevice> device = FakeUVCDevice::webcam();
    std::shared_ptr<testing::CountingStorage> storage =
        std::make_shared<testing::CountingStorage>(path());
    // Atomic because a test changes these while the controls queue may read them through
    // openCamera.
    std::atomic<bool> plugged = true;
    // 0x0A offers exposure mode and exposure time; 0x0301 offers gain, backlight compensation and
    // brightness.
    std::atomic<std::uint32_t> cameraBits = 0x0A, processingBits = 0x0301;
    std::shared_ptr<USBCameraControlsStore> store;

    std::filesystem::path path() const { return dir / "usb-camera-controls.json"; }

    // Each call builds a new store on the same folder, device and queue, which is how a test
    // restarts from the file on disk. Without background saves an update has reached the file by
    // the time it returns.
    std::shared_ptr<USBCameraControlsStore> make(bool backgroundSaves = false) {
        USBCameraControlsStore::Configuration c;
        c.directory = dir.path();
        c.debounce = 0.1;
        c.health = health;
        c.mainQueue = queue;
        c.eventLog = &events;
        c.now = clock.function();
        c.backgroundSaves = backgroundSaves;
        c.storage = storage;
        c.openCamera = [this](const std::string& identity) -> std::unique_ptr<UVCCamera> {
            if (!plugged || identity != camera) {
                // A null camera stands for one that could not be opened.
                return nullptr;
            }
            return device->open(cameraBits, processingBits);
        };
        store = USBCameraControlsStore::make(std::move(c));
        return store;
    }
    // Lets the controls queue finish and its continuations run.
    void settle() {
        // The order matters: draining first lets the controls queue post its results, and only
        // then can the main queue deliver them.
        store->drainIO();
        queue->runUntilIdle();
    }
    std::vector<std::string> eventTexts() const {
        std::vector<std::string> texts;
        for (const auto& entry : events.snapshot()) {
            if (entry.category == "usb") {
                texts.push_back(entry.text);
            }
        }
        return texts;
    }
};

// Updates fall at 0, 0.02, 0.04, 0.06 and 0.08, and the clock ends the loop at 0.10. A debounce
// counted from the first change would have fired by then, so no open proves that each change
// restarts the wait. The last one is due at 0.18, which the next advance passes.
TEST(USBCameraControlsStore, ABurstSavesEveryChangeAndWritesTheCameraOnce) {
    Harness h;
    auto store = h.make();
    int changes = 0;
    auto subscription = store->objectWillChange().connect([&] { ++changes; });
    for (int i = 0; i < 5; ++i) {
        store->update(camera, [i](Settings& s) {
            s.autoExposure = false;
            s.gain = 100 + i;
        });
        h.queue->advance(0.02);
        // Draining inside the loop makes a camera write that started too early visible to the
        // check on opens.
        store->drainIO();
    }
    EXPECT_EQ(h.storage->writes, 5);
    EXPECT_EQ(h.device->opens, 0) << "still inside the debounce";
    h.queue->advance(0.1);
    h.settle();
    EXPECT_EQ(h.device->opens, 1);
    EXPECT_EQ(h.device->writesMade(),
              (Writes{{UVCControlKind::aeMode, 1}, {UVCControlKind::gain, 104}}));
    EXPECT_EQ(h.eventTexts(), std::vector<std::string>{std::string("usb-camera ") + camera +
                                                       ": exposure manual - gain 104"});
    // All five saves happened, but only the last gain, 104, remains in memory and reached the
    // camera.
    EXPECT_EQ(store->settings().at(camera), (Settings{false, std::nullopt, 104}));
    // A lower bound, because finishing the camera write may signal further changes.
    EXPECT_GE(changes, 5);
}

TEST(USBCameraControlsStore, ExposureWaitsForManualAndGainOnlyRecordsStayAuto) {
    Harness h;
    auto store = h.make();
    store->update(camera, [](Settings& s) { s.gain = 40; });
    // A record born from a gain change starts with auto exposure on, so touching the gain does not
    // switch the camera to manual.
    EXPECT_EQ(store->settings().at(camera), (Settings{true, std::nullopt, 40}));
    store->update(camera, [](Settings& s) { s.exposureTime = 300; });
    h.queue->advance(0.2);
    h.settle();
    // The exposure time of 300 is stored but held back while exposure is automatic.
    EXPECT_EQ(h.device->writesMade(),
              (Writes{{UVCControlKind::aeMode, 8}, {UVCControlKind::gain, 40}}));
    store->update(camera, [](Settings& s) { s.autoExposure = false; });
    h.queue->advance(0.2);
    h.settle();
    auto writes = h.device->writesMade();
    // Skips the two writes of the first round, which the check above has pinned down.
    EXPECT_EQ(Writes(writes.begin() + 2, writes.end()),
              (Writes{{UVCControlKind::aeMode, 1},
                      {UVCControlKind::exposureTimeAbsolute, 300},
                      {UVCControlKind::gain, 40}}));
}

TEST(USBCameraControlsStore, AResetDuringAPendingWriteSendsOnlyTheDefaults) {
    Harness h;
    auto store = h.make();
    store->update(camera, [](Settings& s) {
        s.autoExposure = false;
        s.gain = 200;
    });
    // Comes before the debounce has run, so the gain of 200 must be dropped and not sent ahead of
    // the defaults.
    store->resetToDefaults(camera);
    h.queue->advance(0.5);
    h.settle();
    // The values are the defaults the camera itself reports, such as 32 for gain. No exposure time
    // is sent because the default mode is automatic.
    EXPECT_EQ(h.device->writesMade(), (Writes{{UVCControlKind::aeMode, 8},
                                              {UVCControlKind::gain, 32},
                                              {UVCControlKind::brightness, 0},
                                              {UVCControlKind::backlightCompensation, 1}}));
    // A reset removes the record instead of storing the defaults in it, both in memory and in the
    // file.
    EXPECT_FALSE(store->settings().contains(camera));
    EXPECT_EQ(readText(h.path()).find(camera), std::string::npos) << readText(h.path());
    ASSERT_TRUE(store->capabilities().contains(camera)) << "read again after the reset";
    EXPECT_EQ(store->capabilities().at(camera).aeModeBitmap, 9);
    EXPECT_EQ(h.eventTexts(),
              std::vector<std::string>{std::string("usb-camera ") + camera + ": exposure auto"});
}

TEST(USBCameraControlsStore, ProbesPublishCapabilitiesOrWhyNot) {
    Harness h;
    auto store = h.make();
    store->probe(camera);
    // Set as soon as probe() returns, before either queue has run, so a view can show that the
    // probe is under way.
    EXPECT_TRUE(store->probing().contains(camera));
    h.settle();
    EXPECT_FALSE(store->probing().contains(camera));
    const auto& caps = store->capabilities().at(camera);
    EXPECT_EQ(caps.aeModeBitmap, 9);
    EXPECT_EQ(caps.ranges.at(UVCControlKind::gain), (UVCControlRange{0, 255, 1, 32}));
    EXPECT_EQ(caps.current.at(UVCControlKind::exposureTimeAbsolute), 156);
    // The mode appears only as a bitmap, 9 here for aperture priority (8) plus manual (1), and has
    // no entry among the ranges.
    EXPECT_FALSE(caps.ranges.contains(UVCControlKind::aeMode));
    EXPECT_FALSE(store->controlsUnavailable().contains(camera));

    // A probe queued behind an apply reads what the apply wrote.
    store->applyNow(camera, Settings{false, 999, 77});
    // Queued with no settle() in between, so the fresh values depend on the controls queue keeping
    // its order. applyNow() does not wait for the debounce.
    store->probe(camera);
    h.settle();
    EXPECT_EQ(store->capabilities().at(camera).current.at(UVCControlKind::gain), 77);
    EXPECT_EQ(store->capabilities().at(camera).current.at(UVCControlKind::exposureTimeAbsolute),
              999);

    // A failing range read.
    h.device->getFailures[UVCControlKind::gain] =
        UVCError::transport("USB control request failed: stall");
    store->probe(camera);
    h.settle();
    // One failed range read withdraws the whole set, including what the earlier probe had
    // published.
    EXPECT_FALSE(store->capabilities().contains(camera));
    EXPECT_EQ(store->controlsUnavailable().at(camera),
              "Camera does not allow exposure control (USB control request failed: stall)");
    h.device->getFailures.clear();

    // Unplugged: the text, no capabilities, not probing.
    h.plugged = false;
    store->probe(camera);
    EXPECT_FALSE(store->controlsUnavailable().contains(camera)) << "cleared when a probe starts";
    h.settle();
    EXPECT_FALSE(store->probing().contains(camera));
    EXPECT_EQ(store->controlsUnavailable().at(camera),
              "Camera does not allow exposure control (could not open the camera)");

    // A camera that offers nothing.
    h.plugged = true;
    h.cameraBits = 0;
    h.processingBits = 0;
    store->probe(camera);
    h.settle();
    // The camera did answer, so an empty set is published, unlike the failures above, which leave
    // no entry. The text has no reason in brackets because nothing went wrong.
    EXPECT_EQ(store->capabilities().at(camera), USBCameraControlCapabilities{});
    EXPECT_EQ(store->controlsUnavailable().at(camera), "Camera does not allow exposure control");
}

TEST(USBCameraControlsStore, AnUnpluggedCameraKeepsItsSettingsAndSaysWhy) {
    Harness h;
    auto store = h.make();
    h.plugged = false;
    store->update(camera, [](Settings& s) { s.brightness = -3; });
    // Saved before the camera is tried, so an absent device cannot lose the change.
    EXPECT_EQ(h.storage->writes, 1);
    h.queue->advance(0.2);
    h.settle();
    EXPECT_EQ(store->controlsUnavailable().at(camera),
              "Camera does not allow exposure control (could not open the camera)");
    // Nothing was applied, so the event log has no exposure line to show.
    EXPECT_TRUE(h.eventTexts().empty());
    EXPECT_EQ(store->settings().at(camera).brightness, -3);
    // The next successful apply clears the text.
    h.plugged = true;
    store->applyNow(camera, store->settings().at(camera));
    h.settle();
    EXPECT_FALSE(store->controlsUnavailable().contains(camera));
}

TEST(USBCameraControlsStore, TheFileRoundTripsWithSortedKeysAndNoNulls) {
    Harness h;
    {
        auto store = h.make();
        store->update("usb-b", [](Settings& s) {
            s.autoExposure = false;
            s.exposureTime = 156;
            s.backlightCompensation = 0;
        });
        store->update("usb-a", [](Settings& s) { s.gain = 12; });
    }
    const auto text = readText(h.path());
    // Comparing parsed JSON ignores key order, which the text searches below check separately. A
    // backlight compensation of 0 is a chosen value and is written, while unset fields are left
    // out.
    EXPECT_EQ(nlohmann::json::parse(text),
              nlohmann::json::parse(R"({"cameras": {"usb-a": {"autoExposure": true, "gain": 12},
                  "usb-b": {"autoExposure": false, "backlightCompensation": 0,
                            "exposureTime": 156}}, "schemaVersion": 1})"));
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_LT(text.find("\"cameras\""), text.find("\"schemaVersion\""));
    EXPECT_LT(text.find("\"backlightCompensation\""), text.find("\"exposureTime\""));

    // A null counts as unset and the unknown key zoom is ignored; neither makes the file corrupt.
    writeText(h.path(), R"({"schemaVersion": 1, "cameras": {"usb-c": {"autoExposure": false,
        "exposureTime": null, "gain": 5, "zoom": 3}}})");
    auto store = h.make();
    EXPECT_EQ(store->settings(),
              (std::map<std::string, Settings>{{"usb-c", Settings{false, std::nullopt, 5}}}));
    EXPECT_TRUE(h.health->allIssues().empty());
    EXPECT_EQ(h.device->opens, 0) << "nothing is written to a camera at creation";
}

TEST(USBCameraControlsStore, UnreadableAndNewerFiles) {
    Harness h;
    // The record lacks autoExposure, which is required, so the whole file is rejected and set
    // aside under another name.
    writeText(h.path(), R"({"schemaVersion": 1, "cameras": {"usb-c": {"gain": 5}}})");
    auto store = h.make();
    EXPECT_TRUE(store->settings().empty());
    auto issues = h.health->allIssues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].store, "usb-camera-controls.json");
    EXPECT_EQ(issues[0].kind, PersistenceHealth::Issue::Kind::corrupt);
    EXPECT_TRUE(issues[0].quarantinedAs.has_value());

    Harness newer;
    // A higher schema version is still read as far as its fields are known, but saving is off so
    // that a newer program's data survives.
    const std::string future =
        R"({"schemaVersion": 2, "cameras": {"usb-d": {"autoExposure": true, "gain": 9}}})";
    writeText(newer.path(), future);
    auto newerStore = newer.make();
    EXPECT_EQ(newerStore->settings().at("usb-d").gain, 9);
    newerStore->update("usb-d", [](Settings& s) { s.gain = 10; });
    // Saves run inside update() here, so a forbidden write would already show in the file.
    EXPECT_EQ(readText(newer.path()), future) << "never overwritten";
    EXPECT_EQ(newerStore->settings().at("usb-d").gain, 10) << "kept in memory";
}

TEST(USBCameraControlsStore, BackgroundSavesEndAtTheLatestState) {
    Harness h;
    auto store = h.make(true);
    for (int i = 0; i < 50; ++i) {
        store->update(camera, [i](Settings& s) { s.gain = i; });
    }
    store->flush();
    // Saves may be merged while one is running, so the count can lie anywhere from 1 to 50.
    EXPECT_LE(h.storage->writes, 50);
    EXPECT_GE(h.storage->writes, 1);
    // flush() returns only once the newest state is on disk; the last pass of the loop set 49.
    EXPECT_EQ(nlohmann::json::parse(readText(h.path()))["cameras"][camera]["gain"], 49);
}

}  // namespace
}  // namespace lumetra
