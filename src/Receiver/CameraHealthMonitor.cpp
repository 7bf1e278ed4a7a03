/*
 * Grades the connection of remote cameras from the frames they deliver and the events around them.
 * Frames are counted as they arrive; once a second tick turns the counts into rates, and update
 * stores them as samples in a policy per camera and grades it. Joins and stalls reach the same
 * policies through noteJoined and noteFlaps, so a grade rests on samples, rejoins and flaps
 * together. The change callback runs before the total rate or the weak set is written, so a
 * listener can still read the old values.
 */
#include "Receiver/CameraHealthMonitor.h"

#include "Diagnostics/EventLog.h"

namespace lumetra {

CameraHealthMonitor::CameraHealthMonitor(EventLog& eventLog, std::function<void()> willChange)
    : eventLog_(eventLog), willChange_(std::move(willChange)) {}

// MARK: Health

void CameraHealthMonitor::noteJoined(const std::string& identity, double at) {
    if (!identity.starts_with("camera-")) {
        return;
    }
    // The first join creates the policy and counts no rejoin. hasJoined lives in the policy, so
    // once update or forget erases that policy the next join is a first one again.
    auto& policy = policies[identity];
    policy.begin(at);
    if (policy.hasJoined) {
        policy.rejoins.push_back(at);
    }
    policy.hasJoined = true;
}

void CameraHealthMonitor::noteFlaps(double at, const IdentitySet& connected,
                                    const IsRemote& isRemote, const CameraFreshness& freshness) {
    // Walks the policies that exist and adds none, so a camera without a join or a sample so far
    // collects no flap.
    for (auto& [identity, policy] : policies) {
        if (!isRemote(identity)) {
            continue;
        }
        if (connected.contains(identity) && freshness.isStalled(identity, at)) {
            // A stall that lasts over many checks counts once.
            if (stalled_.insert(identity).second) {
                policy.begin(at);
                policy.flaps.push_back(at);
            }
        } else {
            // A camera that recovers or disconnects leaves the set, so its next stall counts as a
            // new flap.
            stalled_.erase(identity);
        }
    }
}

void CameraHealthMonitor::update(const std::map<std::string, double>& receiveRates, double at,
                                 const IdentitySet& connected, const IdentitySet& paused,
                                 const IsRemote& isRemote) {
    for (const auto& identity : connected) {
        if (!isRemote(identity) || paused.contains(identity)) {
            continue;
        }
        auto& policy = policies[identity];
        policy.begin(at);
        const auto rate = receiveRates.find(identity);
        // A connected camera without a rate is sampled as 0, so silence lowers its grade instead
        // of going unseen.
        policy.samples.push_back({at, rate == receiveRates.end() ? 0.0 : rate->second});
    }
    IdentitySet weak;
    for (auto entry = policies.begin(); entry != policies.end();) {
        auto& [identity, policy] = *entry;
        const auto before = policy.health;
        const auto after = policy.evaluate(at);
        if (after == CameraHealth::weak) {
            weak.insert(identity);
        }
        if (after != before) {
            std::string text = "camera health: " + identity + " " + std::string(rawValue(after));
            if (after == CameraHealth::weak) {
                text += " (" + policy.summary() + ")";
            }
            eventLog_.record("receiver", text);
        }
        // A policy goes when it has no evidence left, its camera is away and its grade is not
        // weak. A weak one stays until a later grading lifts it, which keeps the weak set and the
        // policies in step.
        if (policy.samples.empty() && policy.flaps.empty() && policy.rejoins.empty() &&
            !connected.contains(identity) && after != CameraHealth::weak) {
            stalled_.erase(identity);
            entry = policies.erase(entry);
        } else {
            ++entry;
        }
    }
    if (weak != weak_) {
        willChange_();
        weak_ = std::move(weak);
    }
}

void CameraHealthMonitor::forget(const std::string& identity) {
    policies.erase(identity);
    stalled_.erase(identity);
    if (weak_.contains(identity)) {
        willChange_();
        weak_.erase(identity);
    }
}

// MARK: Receive rate

void CameraHealthMonitor::countFrame(const std::string& identity) {
    ++framesSinceLastTick_;
    ++framesSinceLastTickByIdentity_[identity];
}

void CameraHealthMonitor::tick(double at, const IdentitySet& connected, const IdentitySet& paused,
                               const IsRemote& isRemote) {
    const auto total = static_cast<double>(framesSinceLastTick_);
    if (fps_ != total) {
        willChange_();
        fps_ = total;
    }
    // The counts are used as frames per second without dividing by elapsed time, so the calls must
    // come one second apart.
    framesSinceLastTick_ = 0;
    receiveFPSByIdentity.clear();
    // Counters of cameras that sent frames are kept at zero, so the next second's counts reuse
    // their nodes; a counter that stayed at zero for a whole second goes.
    for (auto entry = framesSinceLastTickByIdentity_.begin();
         entry != framesSinceLastTickByIdentity_.end();) {
        if (entry->second == 0) {
            entry = framesSinceLastTickByIdentity_.erase(entry);
            continue;
        }
        // With 30 frames in one second and none in the next, the first tick gives 30 and keeps the
        // counter at 0; the second tick erases it, and a connected camera then gets 0.0 from the
        // loop below.
        receiveFPSByIdentity[entry->first] = static_cast<double>(entry->second);
        entry->second = 0;
        ++entry;
    }
    for (const auto& identity : connected) {
        receiveFPSByIdentity.try_emplace(identity, 0.0);
    }
    update(receiveFPSByIdentity, at, connected, paused, isRemote);
}

}  // namespace lumetra
