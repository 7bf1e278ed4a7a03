#pragma once

#include "CameraBookkeeping/CameraFreshness.h"
#include "CameraBookkeeping/CameraHealthPolicy.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace lumetra {

class EventLog;

// The receive rates of the cameras (frames counted as they arrive, made per-second rates by the
// receiver's 1 s tick) and each remote camera's health over those rates, its stalls and its
// rejoins, with the set graded weak. Main thread only.
class CameraHealthMonitor {
public:
    using IdentitySet = std::set<std::string, std::less<>>;
    using IsRemote = std::function<bool(const std::string& identity)>;

    // willChange runs before the published rate or the weak set changes.
    CameraHealthMonitor(EventLog& eventLog, std::function<void()> willChange);

    // A phone ("camera-") joined the room; a second join counts as a rejoin.
    void noteJoined(const std::string& identity, double at);
    // A remote camera that is connected and stalled counts one flap per stall.
    void noteFlaps(double at, const IdentitySet& connected, const IsRemote& isRemote,
                   const CameraFreshness& freshness);
    // One sample per connected, unpaused remote camera, then every policy graded; policies with
    // nothing left go.
    void update(const std::map<std::string, double>& receiveRates, double at,
                const IdentitySet& connected, const IdentitySet& paused, const IsRemote& isRemote);
    void forget(const std::string& identity);
    const IdentitySet& weakCameras() const { return weak_; }

    void countFrame(const std::string& identity);
    // The second's counts become the rates (every connected camera has one, 0 without frames),
    // and update grades them.
    void tick(double at, const IdentitySet& connected, const IdentitySet& paused,
              const IsRemote& isRemote);
    // Frames of every camera in the last whole second.
    double framesPerSecond() const { return fps_; }

    std::map<std::string, CameraHealthPolicy> policies;
    std::map<std::string, double> receiveFPSByIdentity;

private:
    EventLog& eventLog_;
    std::function<void()> willChange_;
    IdentitySet stalled_;
    IdentitySet weak_;
    std::int64_t framesSinceLastTick_ = 0;
    std::map<std::string, std::int64_t> framesSinceLastTickByIdentity_;
    double fps_ = 0;
};

}  // namespace lumetra
