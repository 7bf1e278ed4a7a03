#include "Receiver/RoomReceiver.h"

#include "Diagnostics/DevPairingDump.h"
#include "Diagnostics/EventLog.h"
#include "Pairing/WebJoinSecret.h"
#include "Platform/Text/JSONNesting.h"
#include "Platform/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace lumetra {

bool RoomReceiver::contains(const std::vector<std::string>& list, std::string_view identity) {
    return std::find(list.begin(), list.end(), identity) != list.end();
}

std::shared_ptr<RoomReceiver> RoomReceiver::make(std::shared_ptr<PairedDevicesStore> store,
                                                 std::shared_ptr<MainQueue> mainQueue,
                                                 MonotonicClock now, EventLog* eventLog) {
    std::shared_ptr<RoomReceiver> receiver(
        new RoomReceiver(std::move(store), std::move(mainQueue), std::move(now), eventLog));
    receiver->fpsCounterTimer =
        receiver->mainQueue_->scheduleRepeating(receiveRateInterval, std::weak_ptr(receiver),
                                                [](RoomReceiver& self) { self.tickReceiveFPS(); });
    receiver->useSystemNetwork();
    receiver->devPairingDump = DevPairingDump::fromProcessEnvironment();
    return receiver;
}

RoomReceiver::RoomReceiver(std::shared_ptr<PairedDevicesStore> store,
                           std::shared_ptr<MainQueue> mainQueue, MonotonicClock now,
                           EventLog* eventLog)
    : now(std::move(now)),
      store(std::move(store)),
      mainQueue_(std::move(mainQueue)),
      eventLog_(eventLog ? eventLog : &EventLog::shared()) {}

// The timers' handles cancel them as they go.
RoomReceiver::~RoomReceiver() {
    // Hot plug stops first; the cameras go while the main queue they post to is still held.
    hotPlugWatch_.cancel();
    localCameraDiscovery_.reset();
    localVideoSources.clear();
}

// MARK: Guest metadata and admission

std::optional<RoomReceiver::GuestCameraMetadata> RoomReceiver::parsedGuestCameraMetadata(
    const std::optional<std::string>& raw) {
    if (!raw || raw->empty() || exceedsJSONNesting(*raw)) {
        return std::nullopt;
    }
    const auto document = nlohmann::json::parse(*raw, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    GuestCameraMetadata metadata;
    if (const auto name = document.find("name"); name != document.end() && name->is_string()) {
        // Trimmed before the cut, so a cut name may end in whitespace.
        metadata.name = UnicodeText::graphemePrefix(
            UnicodeText::trimmedWhitespace(name->get_ref<const std::string&>()), guestNameLimit);
    }
    if (const auto tags = document.find("tags"); tags != document.end() && tags->is_array()) {
        std::vector<std::string> kept;
        for (const auto& tag : *tags) {
            if (kept.size() == guestTagCount) {
                break;
            }
            if (!tag.is_string()) {
                continue;
            }
            auto text = UnicodeText::graphemePrefix(
                UnicodeText::trimmedWhitespace(tag.get_ref<const std::string&>()), guestTagLimit);
            if (!text.empty()) {
                kept.push_back(std::move(text));
            }
        }
        metadata.tags = std::move(kept);
    }
    if (!metadata.tags && metadata.name.empty()) {
        return std::nullopt;
    }
    return metadata;
}

RoomReceiver::WebAdmission RoomReceiver::makeWebAdmission(std::shared_ptr<PairedDevicesStore> store,
                                                          std::shared_ptr<WebJoinSecret> joinSecret,
                                                          std::weak_ptr<RoomReceiver> owner,
                                                          std::shared_ptr<MainQueue> mainQueue) {
    return [store = std::move(store), joinSecret = std::move(joinSecret), owner = std::move(owner),
            mainQueue = std::move(mainQueue)](std::optional<std::string> clientSecret,
                                              std::optional<std::string> presented,
                                              std::function<void(WebClientAdmission)> completion) {
        mainQueue->post([store, joinSecret, owner, clientSecret = std::move(clientSecret),
                         presented = std::move(presented), completion = std::move(completion)] {
            if (owner.expired()) {
                completion(WebClientAdmission::joinSecretRequired());
                return;
            }
            const bool validJoinSecret = joinSecret->matches(presented);
            completion(store->admitWebClient(clientSecret, validJoinSecret));
        });
    };
}

// MARK: Health

bool RoomReceiver::isRemoteCamera(const std::string& identity) const {
    return !playbackIdentities_.contains(identity) && !localVideoSources.contains(identity) &&
           subscribedVideoTrackIdentities.contains(identity);
}

void RoomReceiver::noteHealthJoined(const std::string& identity) {
    if (!identity.starts_with("camera-")) {
        return;
    }
    const double at = now();
    auto& policy = healthPolicies[identity];
    policy.begin(at);
    if (policy.hasJoined) {
        policy.rejoins.push_back(at);
    }
    policy.hasJoined = true;
}

void RoomReceiver::noteHealthFlaps(double at) {
    for (auto& [identity, policy] : healthPolicies) {
        if (!isRemoteCamera(identity)) {
            continue;
        }
        if (connectedIdentities_.contains(identity) && freshness.isStalled(identity, at)) {
            // A stall that lasts over many checks counts once.
            if (healthStalled.insert(identity).second) {
                policy.begin(at);
                policy.flaps.push_back(at);
            }
        } else {
            healthStalled.erase(identity);
        }
    }
}

void RoomReceiver::updateCameraHealth(const std::map<std::string, double>& receiveRates) {
    const double at = now();
    for (const auto& identity : connectedIdentities_) {
        if (!isRemoteCamera(identity) || pausedIdentities_.contains(identity)) {
            continue;
        }
        auto& policy = healthPolicies[identity];
        policy.begin(at);
        const auto rate = receiveRates.find(identity);
        policy.samples.push_back({at, rate == receiveRates.end() ? 0.0 : rate->second});
    }
    IdentitySet weak;
    for (auto entry = healthPolicies.begin(); entry != healthPolicies.end();) {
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
            eventLog_->record("receiver", text);
        }
        if (policy.samples.empty() && policy.flaps.empty() && policy.rejoins.empty() &&
            !connectedIdentities_.contains(identity) && after != CameraHealth::weak) {
            healthStalled.erase(identity);
            entry = healthPolicies.erase(entry);
        } else {
            ++entry;
        }
    }
    if (weak != weakCameraIdentities) {
        publishChange();
        weakCameraIdentities = std::move(weak);
    }
}

void RoomReceiver::noteCameraHealthForgotten(const std::string& identity) {
    healthPolicies.erase(identity);
    healthStalled.erase(identity);
    if (weakCameraIdentities.contains(identity)) {
        publishChange();
        weakCameraIdentities.erase(identity);
    }
}

// MARK: Receive rate

void RoomReceiver::countFrame(const std::string& identity) {
    ++framesSinceLastTick;
    ++framesSinceLastTickByIdentity[identity];
}

void RoomReceiver::tickReceiveFPS() {
    const auto total = static_cast<double>(framesSinceLastTick);
    if (fps != total) {
        publishChange();
        fps = total;
    }
    framesSinceLastTick = 0;
    receiveFPSByIdentity.clear();
    // Counters of cameras that sent frames are kept at zero, so the next second's counts reuse
    // their nodes; a counter that stayed at zero for a whole second goes.
    for (auto entry = framesSinceLastTickByIdentity.begin();
         entry != framesSinceLastTickByIdentity.end();) {
        if (entry->second == 0) {
            entry = framesSinceLastTickByIdentity.erase(entry);
            continue;
        }
        receiveFPSByIdentity[entry->first] = static_cast<double>(entry->second);
        entry->second = 0;
        ++entry;
    }
    for (const auto& identity : connectedIdentities_) {
        receiveFPSByIdentity.try_emplace(identity, 0.0);
    }
    updateCameraHealth(receiveFPSByIdentity);
}

// MARK: Departures

CameraDepartureTracker& RoomReceiver::departureTracker() {
    if (!departureTracker_) {
        departureTracker_.emplace([weak = weak_from_this()](const std::string& identity) {
            const auto self = weak.lock();
            return self && self->isRecordingCamera && self->isRecordingCamera(identity);
        });
    }
    return *departureTracker_;
}

void RoomReceiver::refreshDepartureChips() {
    auto rows = departureTracker().departures(now());
    if (rows != cameraDepartureChips) {
        publishChange();
        cameraDepartureChips = std::move(rows);
    }
    if (!departureTracker().hasPending()) {
        departureTimer.reset();
        return;
    }
    if (!departureTimer) {
        departureTimer = mainQueue_->scheduleRepeating(
            departureTickInterval, [weak = weak_from_this(), queue = std::weak_ptr(mainQueue_)] {
                // The queue only weakly: a repeating entry that owned its queue would keep it
                // alive.
                if (auto main = queue.lock()) {
                    main->post(weak, [](RoomReceiver& self) { self.refreshDepartureChips(); });
                }
            });
    }
}

// MARK: Published sets

void RoomReceiver::setConnectedIdentities(IdentitySet identities) {
    if (identities != connectedIdentities_) {
        publishChange();
        connectedIdentities_ = std::move(identities);
    }
}

void RoomReceiver::setPausedIdentities(IdentitySet identities) {
    if (identities != pausedIdentities_) {
        publishChange();
        pausedIdentities_ = std::move(identities);
    }
}

}  // namespace lumetra
