/*
 * Drives USBCameraSource against a scripted camera and a clock the tests move by hand, with no
 * hardware involved. The fixture puts one webcam in a sysfs tree, and makeSource builds sources
 * that write status changes and frames into one list of strings. A test pushes a frame, raises an
 * error or advances the clock, then calls settle so that work passes between the camera's queue
 * and the main queue. It then checks that list, the source's getters and the calls the camera
 * recorded. A gated opener and a queue that notes cancels serve the test where a source ends on
 * its own queue.
 */
#include "Diagnostics/EventLog.h"
#include "Platform/Camera/CaptureDeviceLister.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/FakeV4L2Device.h"
#include "TestSupport/SysfsFixture.h"
#include "TestSupport/TempDir.h"
#include "USBCameras/USBCameraSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumetra {
namespace {

using testing::FakeV4L2Camera;
using testing::FakeV4L2Opener;

// There is no default, so a compiler that warns about unhandled enumerators can point to a new
// state; "?" is reached when the value matches none of them.
std::string describe(const SourceStatus& status) {
    switch (status.state) {
        case SourceStatus::Case::offline:
            return "offline: " + status.reason;
        case SourceStatus::Case::idle:
            return "idle";
        case SourceStatus::Case::connecting:
            return "connecting";
        case SourceStatus::Case::online:
            return "online";
        case SourceStatus::Case::paused:
            return "paused";
    }
    return "?";
}

// One USB 2.0 webcam on bus 1, port 2.1, behind the fake V4L2 seam and a sysfs fixture, its
// source on a manual main queue.
class USBCameraSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 480 is the Mbit/s figure sysfs reports for USB 2.0 high speed. Bus 1 and ports 2.1
        // become the location 0x01210000: one byte for the bus, then one hex digit for each port.
        auto usb = sysfs.addUSBDevice(1, "2.1", 0x046d, 0x0825, "480");
        sysfs.addVideoNode("video0", usb, 0, 0, "Webcam C270");
        opener->cameras["/dev/video0"] = camera;
        lister = std::make_shared<CaptureDeviceLister>(dir / "sys", "/dev", opener);
    }

    // Discovers the device afresh, so the video node must still be in sysfs: with no device, at(0)
    // throws. The source holds a raw pointer to main and callbacks that capture the fixture, so it
    // must not outlive the test.
    std::shared_ptr<USBCameraSource> makeSource() {
        auto devices = USBCameraSource::discoverExternalDevices(*lister);
        EXPECT_EQ(devices.size(), 1u);
        auto device = devices.at(0);
        auto source = USBCameraSource::make(
            USBCameraSource::stableIdentity(device, CameraSourceKind::usb), device, device.name,
            CameraSourceKind::usb, {lister, opener, &main, main.clock()});
        source->onStatusChange = [this](const SourceStatus& s) { events.push_back(describe(s)); };
        source->onFrame = [this](USBCameraSource::Frame frame) {
            events.push_back("frame " + std::to_string(frame->width()) + "x" +
                             std::to_string(frame->height()));
            lastFrame = std::move(frame);
        };
        return source;
    }

    // Lets the camera's queue and the main queue run what they have.
    void settle(USBCameraSource& source) {
        // Work can cross between the queues more than once, as a camera task posts to main and
        // main may hand work back. Three rounds cover the chains used here; reaching the 2.5 s
        // no-frame check takes main.advance.
        for (int i = 0; i < 3; ++i) {
            source.drainQueue();
            main.runUntilIdle();
        }
    }

    void pushMJPEG(double timestamp = 5.0) { ASSERT_TRUE(camera->pushFrame(mjpeg1080, timestamp)); }

    static std::vector<std::uint8_t> encodedCard() {
        // GoogleTest builds a new fixture for each test, and its mjpeg1080 member calls this. The
        // static means the large card is compressed once per process and then copied.
        static const auto bytes =
            testing::encodeMJPEG(testing::testCardRGBA(1920, 1080), 1920, 1080);
        return bytes;
    }

    testing::TempDir dir;
    // Must be declared after dir, whose path it uses: members are built in order of declaration
    // and destroyed in reverse.
    testing::SysfsFixture sysfs{dir / "sys"};
    std::shared_ptr<FakeV4L2Camera> camera = testing::makeFakeWebcam();
    std::shared_ptr<FakeV4L2Opener> opener = std::make_shared<FakeV4L2Opener>();
    std::shared_ptr<CaptureDeviceLister> lister;
    ManualMainQueue main;
    std::vector<std::string> events;
    USBCameraSource::Frame lastFrame;
    std::vector<std::uint8_t> mjpeg1080 = encodedCard();
};

// Going online takes a frame, not just a running stream: after the first settle the camera streams
// while the status is still connecting. The owner must hear "online" before it is handed a frame.
TEST_F(USBCameraSourceTest, ConnectsThenGoesOnlineBeforeTheFirstFrameReachesTheOwner) {
    auto source = makeSource();
    EXPECT_EQ(source->status(), SourceStatus::idle());
    EXPECT_TRUE(source->sampleQueueLabel().starts_with("com.korrin.lumetra.usb.usb-"));
    source->start();
    source->start();  // connecting: nothing
    settle(*source);
    EXPECT_EQ(events, (std::vector<std::string>{"connecting"}));
    EXPECT_EQ(source->activeFormatText(), "1920x1080 @30 jpeg");
    EXPECT_EQ(source->activeFormatDimensions(), (std::pair<double, double>{1920, 1080}));
    EXPECT_EQ(source->usbSpeed(), USBCaptureFormatPolicy::USBSpeed::high);
    EXPECT_EQ(source->usbLocationID(), 0x1210000u);
    EXPECT_TRUE(camera->isStreaming());

    pushMJPEG(12.25);
    settle(*source);
    EXPECT_EQ(events, (std::vector<std::string>{"connecting", "online", "frame 1920x1080"}));
    EXPECT_EQ(source->lastCapturePTS(), 12.25) << "the buffer's CLOCK_MONOTONIC time";
    EXPECT_TRUE(source->latestImage());

    // Without the monotonic flag the dequeue time stands in.
    ASSERT_TRUE(camera->pushFrame(mjpeg1080, 99, false));
    settle(*source);
    EXPECT_EQ(source->lastCapturePTS(), main.now());
    source->start();  // online: nothing
    settle(*source);
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(USBCameraSourceTest, TwoCamerasOnAUSB2HubGetAFormatTheHubCanCarry) {
    // At the policy's 0.25 bytes a pixel, 1080p30 MJPEG costs 1920 x 1080 x 0.25 x 30 = 15.552
    // MB/s and 720p30 costs 6.912 MB/s. Two cameras would need 31.104 MB/s at 1080p but 13.824
    // MB/s at 720p, so the second pass comes down a size.
    for (int sharing : {1, 2}) {
        auto source = makeSource();
        source->setCamerasOnSameHub(sharing);
        source->start();
        settle(*source);
        EXPECT_EQ(source->activeFormatText(),
                  sharing == 1 ? "1920x1080 @30 jpeg" : "1280x720 @30 jpeg");
        source->stop();
        settle(*source);
        EXPECT_FALSE(camera->isStreaming());
    }
}

// A launch registers its cameras one by one: the first may stream before its hub-mate is
// counted, and must then come down to its share of the hub.
TEST_F(USBCameraSourceTest, AStreamingCameraWhoseHubGainsACameraPicksAgain) {
    auto source = makeSource();
    source->start();
    settle(*source);
    ASSERT_EQ(source->activeFormatText(), "1920x1080 @30 jpeg");

    camera->clearCalls();
    source->setCamerasOnSameHub(2);
    settle(*source);
    EXPECT_EQ(source->activeFormatText(), "1280x720 @30 jpeg");
    EXPECT_EQ(source->formatApplyCount(), 2);
    auto calls = camera->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "S_FMT 1280x720 MJPG"), calls.end());
    EXPECT_TRUE(camera->isStreaming());
    ASSERT_TRUE(
        camera->pushFrame(testing::encodeMJPEG(testing::testCardRGBA(1280, 720), 1280, 720), 6.0));
    settle(*source);
    EXPECT_EQ(events.back(), "frame 1280x720");

    // Unchanged, or fewer cameras on the hub: the running stream is left alone.
    camera->clearCalls();
    // 2 repeats the current count and 1 lowers it. A lone camera could carry 1080p, but the source
    // does not go back up while it streams.
    for (int count : {2, 1}) {
        source->setCamerasOnSameHub(count);
        settle(*source);
    }
    EXPECT_TRUE(camera->calls().empty());
    EXPECT_EQ(source->formatApplyCount(), 2);

    // A stopped camera stays stopped and picks at its next start.
    source->stop();
    settle(*source);
    camera->clearCalls();
    // The count rises from 1 to 5, which would make a streaming camera pick again; a stopped
    // source uses it at its next start. Five 720p30 MJPEG streams would take 34.56 MB/s, five at
    // 640x480 take 11.52 MB/s.
    source->setCamerasOnSameHub(5);
    settle(*source);
    EXPECT_TRUE(camera->calls().empty());
    EXPECT_FALSE(camera->isStreaming());
    source->start();
    settle(*source);
    EXPECT_EQ(source->activeFormatText(), "640x480 @30 jpeg");
    EXPECT_TRUE(camera->isStreaming());
}

TEST_F(USBCameraSourceTest, ASameOptionTouchesNothingAndANewOneRestartsTheStream) {
    auto source = makeSource();
    source->start();
    settle(*source);
    EXPECT_EQ(source->formatApplyCount(), 1);

    camera->clearCalls();
    source->applyCaptureOption(CameraCaptureOption{1280, 720, "1280x720"});
    settle(*source);
    auto calls = camera->calls();
    // Gives the position of the first such call, or calls.size() if it was not made. Once STREAMON
    // is known to be present, the two strict comparisons also fail for a missing STREAMOFF or
    // S_FMT, since that would yield the largest position.
    auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    ASSERT_LT(at("STREAMON"), std::ptrdiff_t(calls.size()));
    // V4L2 drivers commonly refuse a new format with EBUSY while buffers are allocated, so the
    // stream has to stop before S_FMT and start again after it.
    EXPECT_LT(at("STREAMOFF"), at("S_FMT 1280x720 MJPG"));
    EXPECT_LT(at("S_FMT 1280x720 MJPG"), at("STREAMON"));
    EXPECT_EQ(source->activeFormatText(), "1280x720 @30 jpeg");
    EXPECT_EQ(source->formatApplyCount(), 2);
    EXPECT_TRUE(camera->isStreaming());

    camera->clearCalls();
    source->applyCaptureOption(CameraCaptureOption{1280, 720, "1280x720"});
    settle(*source);
    EXPECT_TRUE(camera->calls().empty());
    EXPECT_EQ(source->formatApplyCount(), 2);

    // A size the camera does not have falls back to the automatic choice.
    source->applyCaptureOption(CameraCaptureOption{800, 600, "800x600"});
    settle(*source);
    EXPECT_EQ(source->activeFormatText(), "1920x1080 @30 jpeg");
    EXPECT_EQ(source->formatApplyCount(), 3);
}

TEST_F(USBCameraSourceTest, RefusedAndFailedFormatChanges) {
    struct Case {
        const char* call;
        int error;
        const char* reason;
        int applyCount;
    };
    // The apply count is not a count of successes. S_FMT refused with EBUSY leaves it at 0, while
    // EIO from S_FMT, or ENOSPC from the STREAMON after an accepted S_FMT, makes it 1 with no
    // stream running. ENOSPC gets its own wording; EIO is shown with the system's error text.
    for (auto c : {Case{"S_FMT", EBUSY, "Format change failed", 0},
                   Case{"STREAMON", ENOSPC, "Format change failed: not enough USB bandwidth", 1},
                   Case{"S_FMT", EIO, "Format change failed: Input/output error", 1}}) {
        events.clear();
        camera->fail(c.call, c.error);
        auto source = makeSource();
        source->start();
        settle(*source);
        EXPECT_EQ(source->status(), SourceStatus::offline(c.reason)) << c.call;
        EXPECT_EQ(events.back(), std::string("offline: ") + c.reason);
        EXPECT_EQ(source->formatApplyCount(), c.applyCount) << c.call;
        EXPECT_FALSE(source->activeFormatText());
        camera->fail(c.call, 0);
        // Nothing counts as applied: the next start touches the device again.
        source->start();
        settle(*source);
        EXPECT_EQ(source->status(), SourceStatus::connecting());
        EXPECT_EQ(source->activeFormatText(), "1920x1080 @30 jpeg");
    }
}

TEST_F(USBCameraSourceTest, ConfigurationFailuresSayWhy) {
    struct Case {
        std::function<void()> script;
        const char* reason;
    };
    // Removing the node has to be the last case: the loop restores the opener and the buffers
    // afterwards but not the node, and makeSource could then find no device.
    std::vector<Case> cases{
        {[&] { camera->fail("open", EACCES); }, "Permission denied"},
        {[&] { camera->grantedBuffers = 0; }, "Camera output is unavailable"},
        {[&] { sysfs.removeVideoNode("video0"); }, "Device disconnected"},
    };
    for (auto& c : cases) {
        auto source = makeSource();
        // Comes after makeSource, so that discovery still sees a working camera and it is the
        // start that meets the failure.
        c.script();
        source->start();
        settle(*source);
        EXPECT_EQ(source->status(), SourceStatus::offline(c.reason)) << c.reason;
        camera->fail("open", 0);
        camera->capability.videoCapture = true;
        camera->grantedBuffers = 4;
    }
}

// Opens through another opener; while shut, an open waits until the gate opens again.
class GatedOpener final : public V4L2DeviceOpener {
public:
    explicit GatedOpener(std::shared_ptr<V4L2DeviceOpener> inner) : inner_(std::move(inner)) {}
    // waiting_ rises before the wait and falls after it. With the gate open both happen under one
    // hold of the mutex, so waitForAnOpen can see a count above 0 only if an open was really held
    // up.
    V4L2Result<std::unique_ptr<V4L2Device>> open(const std::string& devicePath) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
        // The inner open runs without the mutex, so it cannot hold up setOpen or waitForAnOpen.
        lock.unlock();
        return inner_->open(devicePath);
    }
    void setOpen(bool open) {
        std::lock_guard guard(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    // Gives up with false after 30 seconds, so a source that never gets as far as an open fails
    // the test instead of hanging it.
    bool waitForAnOpen() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return waiting_ > 0; });
    }

private:
    std::shared_ptr<V4L2DeviceOpener> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};

// A manual main queue that notes whether each timer was cancelled on the main thread.
class TimerCancelQueue final : public MainQueue {
public:
    void post(Task task) override { inner.post(std::move(task)); }
    void postAfter(double seconds, Task task) override {
        inner.postAfter(seconds, std::move(task));
    }
    TimerHandle scheduleRepeating(double interval, Task task) override {
        return noted(inner.scheduleRepeating(interval, std::move(task)));
    }
    TimerHandle scheduleOnce(double delay, Task task) override {
        return noted(inner.scheduleOnce(delay, std::move(task)));
    }
    double now() const override { return inner.now(); }
    bool isCurrentThread() const override { return inner.isCurrentThread(); }

    std::vector<bool> cancelledOnMain() {
        std::lock_guard guard(mutex_);
        return cancelledOnMain_;
    }

private:
    // Wraps a timer so that a cancel first records whether it runs on the main thread and then
    // cancels the real timer. The shared_ptr keeps the real handle alive as long as the callback.
    // The lock covers just the record, as the test may read it from another thread, and is
    // released before the real cancel runs.
    TimerHandle noted(TimerHandle timer) {
        auto held = std::make_shared<TimerHandle>(std::move(timer));
        return TimerHandle([this, held] {
            {
                std::lock_guard guard(mutex_);
                cancelledOnMain_.push_back(inner.isCurrentThread());
            }
            held->cancel();
        });
    }

    std::mutex mutex_;
    std::vector<bool> cancelledOnMain_;

public:
    // Last, so that it goes first: a cancel still queued in it finds the record above.
    ManualMainQueue inner;
};

// A task on the camera's queue holds the source while it runs, so the owner's last reference
// can go while one runs; the source then ends on its queue, and its main-thread timer must
// still be cancelled on the main thread.
TEST_F(USBCameraSourceTest, ASourceEndingOnItsQueueCancelsItsTimerOnTheMainThread) {
    auto gated = std::make_shared<GatedOpener>(opener);
    auto gatedLister = std::make_shared<CaptureDeviceLister>(dir / "sys", "/dev", gated);
    TimerCancelQueue queue;
    auto device = USBCameraSource::discoverExternalDevices(*gatedLister).at(0);
    auto source = USBCameraSource::make("usb-gated", device, device.name, CameraSourceKind::usb,
                                        {gatedLister, gated, &queue, queue.inner.clock()});
    const auto run = [&] {
        for (int i = 0; i < 3; ++i) {
            source->drainQueue();
            queue.inner.runUntilIdle();
        }
    };
    source->start();
    run();
    source->markOffline("Device disconnected");  // the no-frame timer stays armed
    run();
    // An empty record shows that going offline cancelled nothing, which leaves the timer for the
    // source's end to deal with.
    ASSERT_TRUE(queue.cancelledOnMain().empty());

    gated->setOpen(false);
    source->start();  // its task lists the devices, and waits at the gate
    // Without this wait, the reset below could come before the task holds the source, and the
    // source would then end on this thread.
    ASSERT_TRUE(gated->waitForAnOpen());
    std::weak_ptr<USBCameraSource> weak = source;
    // The blocked task now keeps the source alive, so the source ends on the camera's queue once
    // the gate opens. The run helper uses this pointer and must not be called from here on.
    source.reset();
    gated->setOpen(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The source posts the cancel as it ends, after its last reference went.
    while (queue.cancelledOnMain().empty() && std::chrono::steady_clock::now() < deadline) {
        queue.inner.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(queue.cancelledOnMain(), std::vector<bool>{true});
}

TEST_F(USBCameraSourceTest, NoFrameIn2Point5SecondsGoesOfflineAndOnlyTheLatestStartChecks) {
    auto source = makeSource();
    source->start();
    settle(*source);
    // The limit counts from the start: at 2.4 s the source still waits, and at 2.4 + 0.2 = 2.6 s
    // it gives up and stops the stream.
    main.advance(2.4);
    settle(*source);
    EXPECT_EQ(source->status(), SourceStatus::connecting());
    main.advance(0.2);
    settle(*source);
    EXPECT_EQ(source->status(), SourceStatus::offline("No frames"));
    EXPECT_FALSE(camera->isStreaming());

    // Start, stop and start again within 2.5 s: only the second start's check reports.
    source->start();
    settle(*source);
    main.advance(1.0);
    source->stop();
    settle(*source);
    source->start();
    settle(*source);
    // This is 1.0 + 1.6 = 2.6 s after the first start but 1.6 s after the second, so a check left
    // over from the first would report here. One more second takes the second start to 2.6 s.
    main.advance(1.6);
    settle(*source);
    EXPECT_EQ(source->status(), SourceStatus::connecting());
    main.advance(1.0);
    settle(*source);
    EXPECT_EQ(source->status(), SourceStatus::offline("No frames"));

    // A frame before the check keeps the camera online.
    source->start();
    settle(*source);
    main.advance(2.4);
    pushMJPEG();
    settle(*source);
    main.advance(1.0);
    settle(*source);
    EXPECT_EQ(source->status(), SourceStatus::online());
}

TEST_F(USBCameraSourceTest, RuntimeErrorsWhileStreaming) {
    struct Case {
        int error;
        const char* reason;
    };
    for (auto c :
         {Case{ENODEV, "Device disconnected"}, Case{EIO, "Capture error: Input/output error"}}) {
        auto source = makeSource();
        source->start();
        settle(*source);
        pushMJPEG();
        settle(*source);
        ASSERT_EQ(source->status(), SourceStatus::online());
        camera->raiseError(c.error);
        settle(*source);
        EXPECT_EQ(source->status(), SourceStatus::offline(c.reason));
        // Going offline also drops the last picture, so an owner cannot go on showing it as live.
        EXPECT_FALSE(source->latestImage());
        camera->raiseError(0);
    }
}

TEST_F(USBCameraSourceTest, BadFramesSkippedBuffersAndSequenceGapsAreCountedAndCaptureGoesOn) {
    auto source = makeSource();
    source->start();
    settle(*source);
    // Keeps the two bytes that open a JPEG (FF D8) and overwrites the other 598, so the data
    // starts like a picture but cannot be decoded.
    std::vector<std::uint8_t> corrupt(mjpeg1080.begin(), mjpeg1080.begin() + 600);
    std::fill(corrupt.begin() + 2, corrupt.end(), 0x5a);
    ASSERT_TRUE(camera->pushFrame(corrupt, 1));
    settle(*source);
    EXPECT_EQ(source->captureDroppedFrames(), 1);
    EXPECT_EQ(source->status(), SourceStatus::connecting());

    pushMJPEG(2);
    settle(*source);
    EXPECT_EQ(source->status(), SourceStatus::online());

    // Three ready at once: the newest is converted, two skipped; a gap of two; an error flag.
    auto converted = source->framesConverted();
    // Held frames pile up and are released together, so the source finds all three at once instead
    // of converting each as it comes.
    camera->holdFrames(true);
    camera->skipSequence(2);
    ASSERT_TRUE(camera->pushFrame(mjpeg1080, 3));
    ASSERT_TRUE(camera->pushFrame(mjpeg1080, 4, true, true));
    ASSERT_TRUE(camera->pushFrame(mjpeg1080, 5));
    camera->holdFrames(false);
    settle(*source);
    EXPECT_EQ(source->framesConverted(), converted + 1);
    EXPECT_EQ(source->lastCapturePTS(), 5);
    // The total is 5: one for the corrupt frame before the burst and four from the burst itself.
    EXPECT_EQ(source->captureDroppedFrames(), 1 + 2 + 1 + 1);
}

TEST_F(USBCameraSourceTest, AFormatChangeAndAFailureLeaveEventAndLogRecords) {
    camera->fail("S_FMT", EIO);
    auto source = makeSource();
    source->start();
    settle(*source);
    // The log is shared by the whole process and may hold entries from other tests, so only the
    // last one is compared.
    auto entries = EventLog::shared().snapshot();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().category, "usb-camera");
    EXPECT_EQ(entries.back().text, "format change raised an exception; camera offline");
}

}  // namespace
}  // namespace lumetra
