/*
 * Feeds synthetic cameras into a receiver from one repeating timer on the main queue. The start
 * call fixes the list of cameras, registers them and arms the timer; from then on a tick delivers
 * one frame per camera. Frame times come from the queue's clock and not from counting ticks, so a
 * late tick skips material instead of slowing it down.
 */
#include "AppDiagnostics/BenchCameraDriver.h"

#include "CameraBookkeeping/CameraReceiver.h"
#include "Diagnostics/BenchCameras.h"
#include "Media/DemoSource.h"
#include "Media/DemoVideoProvider.h"
#include "Platform/Process/ProcessEnvironment.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Resources/AppResources.h"
#include "Updates/UpdateBundle.h"
#include "Updates/UpdateController.h"

namespace lumetra {

BenchCameraDriver::BenchCameraDriver(MainQueue* mainQueue,
                                     std::vector<std::filesystem::path> resourceBundles)
    : mainQueue_(mainQueue), resourceBundles_(std::move(resourceBundles)) {
    startedAt_ = this->mainQueue().now();
}

BenchCameraDriver::~BenchCameraDriver() = default;

BenchCameraDriver& BenchCameraDriver::shared() {
    // Allocated and not deleted, so no destructor runs at process exit, when the main queue it
    // schedules on may already be gone.
    static BenchCameraDriver* const driver =
        new BenchCameraDriver(nullptr, AppResources::defaultBundleLocations());
    return *driver;
}

MainQueue& BenchCameraDriver::mainQueue() const {
    // Looked up on each call when no queue was given, so a shared queue installed after
    // construction is picked up.
    return mainQueue_ ? *mainQueue_ : MainQueue::shared();
}

void BenchCameraDriver::startIfRequested(const std::shared_ptr<CameraReceiver>& receiver) {
    startIfRequested(receiver, processEnvironment(),
                     UpdateController::hasProductionConfiguration(UpdateBundle::main()));
}

void BenchCameraDriver::startIfRequested(const std::shared_ptr<CameraReceiver>& receiver,
                                         const std::map<std::string, std::string>& environment,
                                         bool isSignedRelease) {
    const int count = BenchCameras::count(environment, isSignedRelease);
    // The running check also protects the lists below, which only grow: a second start would
    // append the same identities again.
    if (count < 1 || isRunning()) {
        return;
    }
    receiver_ = receiver;
    // Material time counts from the start of the cameras, not from the construction of the driver.
    startedAt_ = mainQueue().now();
    for (int number = 1; number <= count; ++number) {
        identities_.push_back(identity(number));
        displayNames_.push_back(displayName(number));
    }
    if (receiver) {
        for (std::size_t i = 0; i < identities_.size(); ++i) {
            receiver->registerPlaybackIdentity(identities_[i], displayNames_[i], i == 0);
        }
    }
    // The timer goes with the driver, so it never fires on one that is gone.
    timer_ = mainQueue().scheduleRepeating(frameInterval, [this] { tick(); });
    Log::media.notice("[BenchCameras] {} synthetic cameras started", count);
}

void BenchCameraDriver::tick() {
    // Held for the whole tick, so the receiver cannot go away between two cameras. Once it is
    // gone, ticks do nothing.
    auto receiver = receiver_.lock();
    if (!receiver) {
        return;
    }
    // The flag is set before the search, so a missing video is looked for once and not on every
    // tick.
    if (!videoLookedFor_) {
        videoLookedFor_ = true;
        if (auto url = DemoSource::bundledVideoURL(resourceBundles_)) {
            videoProvider_ = std::make_unique<DemoVideoProvider>(*url);
        }
    }
    const double elapsed = mainQueue().now() - startedAt_;
    for (std::size_t i = 0; i < identities_.size(); ++i) {
        // Two seconds after the start, cameras 1, 2 and 3 ask for the material at 2, 5 and 8 s.
        const double t = elapsed + cameraOffsetSeconds * double(i);
        DemoSource::deliverPlaybackFrame(
            *receiver, identities_[i], displayNames_[i],
            DemoSource::videoOrSyntheticFrame(videoProvider_.get(), t));
    }
}

}  // namespace lumetra
