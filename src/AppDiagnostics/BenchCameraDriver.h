#pragma once

#include "Platform/Runtime/Cancellable.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumetra {

class CameraReceiver;
class DemoVideoProvider;
class MainQueue;

// The bench cameras "bench-1" to "bench-n" ("Bench 1"...): playback identities of the receiver
// fed 30 frames a second each, of the demo video (camera i + 1 showing it 3 i seconds on) or
// the synthetic demo frame until a decoded frame is there. Started at most once per process and
// never stopped; a camera the operator removed stays removed. Main thread.
class BenchCameraDriver {
public:
    static constexpr double frameInterval = 1.0 / 30;
    // Each camera shows the material this many seconds after the one before it.
    static constexpr double cameraOffsetSeconds = 3;

    // Timers and time on mainQueue (the shared one when null); the demo video looked for in the
    // resource bundles, in order.
    explicit BenchCameraDriver(MainQueue* mainQueue = nullptr,
                               std::vector<std::filesystem::path> resourceBundles = {});
    ~BenchCameraDriver();
    BenchCameraDriver(const BenchCameraDriver&) = delete;
    BenchCameraDriver& operator=(const BenchCameraDriver&) = delete;

    // Looks for the demo video in the application's resource bundles.
    static BenchCameraDriver& shared();

    // The process environment's count, none in a build with the production update
    // configuration.
    void startIfRequested(const std::shared_ptr<CameraReceiver>& receiver);
    // Starts BenchCameras::count cameras for the environment; nothing when that is 0 or the
    // cameras run already. Only camera 1 is promoted to active. Keeps the receiver weakly.
    void startIfRequested(const std::shared_ptr<CameraReceiver>& receiver,
                          const std::map<std::string, std::string>& environment,
                          bool isSignedRelease);

    // One frame for each camera that is not retired, at the time since the start.
    void tick();

    bool isRunning() const { return timer_.isActive(); }
    const std::vector<std::string>& identities() const { return identities_; }
    // Made on the first tick and kept; none without a demo video.
    DemoVideoProvider* videoProvider() const { return videoProvider_.get(); }

    static std::string identity(int number) { return "bench-" + std::to_string(number); }
    static std::string displayName(int number) { return "Bench " + std::to_string(number); }

private:
    MainQueue& mainQueue() const;

    MainQueue* mainQueue_;
    std::vector<std::filesystem::path> resourceBundles_;
    std::vector<std::string> identities_;
    std::vector<std::string> displayNames_;
    std::weak_ptr<CameraReceiver> receiver_;
    TimerHandle timer_;
    double startedAt_ = 0;
    bool videoLookedFor_ = false;
    std::unique_ptr<DemoVideoProvider> videoProvider_;
};

}  // namespace lumetra
