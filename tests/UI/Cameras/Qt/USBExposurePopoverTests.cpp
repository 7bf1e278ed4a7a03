/*
 * Drives the exposure popover against a real controls store whose camera is a fake UVC device, and
 * checks both directions: what a probe reports decides which rows appear, and what the user
 * changes lands in the store. The fixture owns the device and a main queue that runs only when
 * told to, so a test can stop between a probe's start and its result. Tests change the device or
 * its flags first, then probe, then look at the widgets. Store writes are checked right after the
 * click or slider move, while widget state is checked only after Qt events have been processed.
 */
#include "Diagnostics/EventLog.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/FakeUVCCamera.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/Cameras/Qt/USBExposureEntry.h"
#include "UI/Cameras/Qt/USBExposurePopover.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Recordings/Qt/RecordPopover.h"
#include "USBCameras/USBCameraControlsStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <atomic>

namespace lumetra {
namespace {

using testing::FakeUVCDevice;
using Settings = USBCameraControlSettings;

constexpr const char* camera = "usb-0011223344556677";

// The store is declared last and so released first, while the queue, event log and device that its
// configuration refers to still exist.
class USBExposurePopoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs an application object before the first widget is built, so this comes before
        // everything else.
        testing::testApplication();
        USBCameraControlsStore::Configuration c;
        c.directory = dir.path();
        c.health = PersistenceHealth::create(queue);
        c.mainQueue = queue;
        c.eventLog = &events;
        c.backgroundSaves = false;
        // Runs for each open and reads the flags and bits at that moment, so a test's change takes
        // effect with the next probe. A null result is how a camera that cannot be opened is
        // reported.
        c.openCamera = [this](const std::string& identity) -> std::unique_ptr<UVCCamera> {
            if (!plugged || identity != camera) {
                return nullptr;
            }
            return device->open(cameraBits, processingBits);
        };
        store = USBCameraControlsStore::make(std::move(c));
    }

    // The store's queue and continuations, then the popover's refresh.
    void settle() {
        // The order matters: drained work leaves continuations on the manual queue, and running
        // those is what gives the popover something to refresh. Processing Qt events earlier would
        // show the old state.
        store->drainIO();
        queue->runUntilIdle();
        QApplication::processEvents();
    }
    void probe() {
        store->probe(camera);
        settle();
    }
    std::unique_ptr<USBExposurePopover> makePopover() {
        auto popover = std::make_unique<USBExposurePopover>(camera, "Stage left", store);
        popover->show();
        QApplication::processEvents();
        return popover;
    }
    template <typename T = QWidget>
    T* find(QWidget& root, const char* anchor) {
        // Anchors are Qt object names, searched through the whole subtree; the result is null if
        // no child has both the name and the type.
        return root.findChild<T*>(anchor);
    }
    bool shown(QWidget& root, const char* anchor) {
        auto* widget = find(root, anchor);
        // A missing row and a hidden row both count as not shown. Visibility is taken relative to
        // the root, so it does not depend on the root itself being on screen.
        return widget && widget->isVisibleTo(&root);
    }
    QSlider* slider(QWidget& root, const char* anchor) {
        // The anchor names the row and the slider sits inside it. There is no null check, so the
        // row must exist.
        return find(root, anchor)->findChild<QSlider*>();
    }
    std::vector<std::string> shownAnchors(QWidget& root) {
        std::vector<std::string> names;
        // Results follow this fixed order, not the layout on screen, and an anchor absent from the
        // list is never reported.
        for (const char* name :
             {"usb.exposure.progress", "usb.exposure.unavailable", "usb.exposure.auto",
              "usb.exposure.time", "usb.exposure.gain", "usb.exposure.brightness",
              "usb.exposure.backlight", "usb.exposure.reset"}) {
            if (shown(root, name)) {
                names.push_back(name);
            }
        }
        return names;
    }

    testing::TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    EventLog events;
    std::shared_ptr<FakeUVCDevice> device = FakeUVCDevice::webcam();
    // Atomic, so that the opener may read these on another thread than the one on which the test
    // sets them.
    std::atomic<bool> plugged = true;
    std::atomic<std::uint32_t> cameraBits = 0x0A, processingBits = 0x0301;
    std::shared_ptr<USBCameraControlsStore> store;
};

TEST_F(USBExposurePopoverTest, ShowsOnlyWhatTheCameraReported) {
    auto popover = makePopover();
    EXPECT_EQ(popover->width(), 260);
    EXPECT_TRUE(ProbeAnchor::bounds(popover.get(), "usb.exposure.popover"));
    EXPECT_EQ(shownAnchors(*popover), std::vector<std::string>{}) << "never probed: header only";

    plugged = false;
    probe();
    EXPECT_EQ(shownAnchors(*popover), std::vector<std::string>{"usb.exposure.unavailable"});
    EXPECT_EQ(find<QLabel>(*popover, "usb.exposure.unavailable")->text().toStdString(),
              "Camera does not allow exposure control (could not open the camera)");

    plugged = true;
    probe();
    EXPECT_EQ(shownAnchors(*popover),
              (std::vector<std::string>{"usb.exposure.auto", "usb.exposure.time",
                                        "usb.exposure.gain", "usb.exposure.brightness",
                                        "usb.exposure.backlight", "usb.exposure.reset"}));
    auto* toggle = find<QCheckBox>(*popover, "usb.exposure.auto");
    EXPECT_TRUE(toggle->isChecked()) << "no stored settings: auto exposure on";
    EXPECT_EQ(toggle->accessibleName().toStdString(), "Auto exposure for Stage left");
    EXPECT_FALSE(slider(*popover, "usb.exposure.time")->isEnabled()) << "dimmed while auto";
    // The second label in the row holds the value: 10000 / 156 is 64.1, shown as 1/64 s.
    EXPECT_EQ(find(*popover, "usb.exposure.time")->findChildren<QLabel*>().at(1)->text(), "1/64 s")
        << "the camera's current 156 units";

    // While a new probe runs: the progress row over the earlier controls, no warning.
    store->markUnavailable(camera, "earlier");
    // No settle here: the probe's result waits on the manual queue, so the popover stays in its
    // probing state for the checks below.
    store->probe(camera);
    QApplication::processEvents();
    auto during = shownAnchors(*popover);
    EXPECT_EQ(during.front(), "usb.exposure.progress");
    // The failure recorded just before the probe must stay hidden while the probe is running.
    EXPECT_EQ(std::count(during.begin(), during.end(), "usb.exposure.unavailable"), 0);
    EXPECT_EQ(std::count(during.begin(), during.end(), "usb.exposure.gain"), 1);
    // Finishes the pending probe before the device bits change, so the next probe starts from a
    // known state.
    settle();

    // An auto-exposure mode only: the toggle and the reset, no sliders.
    cameraBits = 0x02;
    processingBits = 0;
    probe();
    EXPECT_EQ(shownAnchors(*popover),
              (std::vector<std::string>{"usb.exposure.auto", "usb.exposure.reset"}));
    // Ranges but no mode control, and a gain range without room: no toggle, no gain row.
    cameraBits = 0x08;
    processingBits = 0x0301;
    // Minimum and maximum are both 10, which leaves a slider nothing to move over, so the row is
    // dropped although the camera reports the control.
    device->ranges[UVCControlKind::gain] = {10, 10, 1, 10};
    probe();
    EXPECT_EQ(shownAnchors(*popover),
              (std::vector<std::string>{"usb.exposure.time", "usb.exposure.brightness",
                                        "usb.exposure.backlight", "usb.exposure.reset"}));
    EXPECT_FALSE(slider(*popover, "usb.exposure.time")->isEnabled())
        << "no stored settings count as auto exposure";
}

TEST_F(USBExposurePopoverTest, ChangesGoStraightToTheStore) {
    // The probe finishes before the popover exists, so the popover has to build its rows from what
    // the store already holds.
    probe();
    // Only the time is stored; auto exposure keeps its default of on, so the click below turns it
    // off.
    store->update(camera, [](Settings& s) { s.exposureTime = 333; });
    auto popover = makePopover();
    QApplication::processEvents();

    auto* toggle = find<QCheckBox>(*popover, "usb.exposure.auto");
    toggle->click();
    EXPECT_EQ(store->settings().at(camera), (Settings{false, 333})) << "the exposure stays";
    // The store changed at once, but the slider is enabled only when the popover refreshes.
    QApplication::processEvents();
    auto* exposure = slider(*popover, "usb.exposure.time");
    EXPECT_TRUE(exposure->isEnabled());
    EXPECT_NEAR(exposure->value(), 6820, 5) << "333 units on 1–5000";

    // The scale is logarithmic, so the middle of 1–5000 is the square root of 5000, 70.7, rounded
    // to 71, not 2500.
    exposure->setValue(USBExposurePopoverModel::exposureSteps / 2);
    EXPECT_EQ(store->settings().at(camera).exposureTime, 71);
    EXPECT_FALSE(store->settings().at(camera).autoExposure);

    // The new range reaches the slider only through a probe, and the slider is looked up after it.
    device->ranges[UVCControlKind::gain] = {0, 255, 4, 32};
    probe();
    auto* gain = slider(*popover, "usb.exposure.gain");
    EXPECT_EQ(gain->accessibleName().toStdString(), "Gain for Stage left");
    // Slider positions are step indexes, not gain values: 1 gives 4, 7 gives 28 and 30 gives 120.
    // The last, 64, would give 256 and is held at 255, the one value allowed off the grid of 4.
    for (int index : {1, 7, 30, gain->maximum()}) {
        gain->setValue(index);
        auto stored = *store->settings().at(camera).gain;
        EXPECT_TRUE(stored % 4 == 0 || stored == 255) << stored;
        EXPECT_GE(stored, 0);
        EXPECT_LE(stored, 255);
    }
    EXPECT_EQ(store->settings().at(camera).gain, 255);
    gain->setValue(7);
    EXPECT_EQ(store->settings().at(camera).gain, 28);

    auto* brightness = slider(*popover, "usb.exposure.brightness");
    brightness->setValue(brightness->minimum());
    EXPECT_EQ(store->settings().at(camera).brightness, -64);

    find<QPushButton>(*popover, "usb.exposure.reset")->click();
    // Reset removes the camera's entry altogether instead of storing defaults; with no entry, auto
    // exposure counts as on again.
    EXPECT_FALSE(store->settings().contains(camera));
    settle();
    EXPECT_TRUE(find<QCheckBox>(*popover, "usb.exposure.auto")->isChecked());
}

TEST_F(USBExposurePopoverTest, TheEntryProbesAndPresentsThePopoverUnderItself) {
    QWidget window;
    window.resize(400, 300);
    auto* entry = new QPushButton("Exposure", &window);
    entry->move(40, 40);
    window.show();
    USBExposureControls controls(store);
    EXPECT_TRUE(controls.autoExposure(camera));
    auto* shownPopover = presentExposurePopover(controls, camera, "Stage left", entry);
    // Checked before settling, since the probe that presenting the popover started is over once
    // the queue has run.
    EXPECT_TRUE(store->probing().contains(camera));
    ASSERT_NE(shownPopover, nullptr);
    auto* content = shownPopover->findChild<USBExposurePopover*>("usb.exposure.popover");
    ASSERT_NE(content, nullptr);
    settle();
    EXPECT_TRUE(shown(*content, "usb.exposure.gain"));
    // The popover's top must be at or below the button's bottom edge in screen coordinates, with
    // one pixel of tolerance.
    EXPECT_GE(shownPopover->geometry().top(),
              entry->mapToGlobal(QPoint(0, entry->height())).y() - 1);
    find<QCheckBox>(*content, "usb.exposure.auto")->click();
    // The controls object reads the same store that the popover's checkbox wrote to.
    EXPECT_FALSE(controls.autoExposure(camera));
    shownPopover->close();
}

}  // namespace
}  // namespace lumetra
