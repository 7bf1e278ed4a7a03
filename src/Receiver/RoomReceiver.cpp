/*
 * Creates and tears down the receiver, parses guest metadata, decides web admission and keeps
 * health, departure chips and the published identity sets up to date. Two repeating timers drive
 * it: one ticks the receive rates for the receiver's life, the other refreshes departure chips
 * while the tracker has some pending. Callbacks that can outlast a call hold the receiver weakly,
 * so they do not keep it alive. Published values are compared first, then announced, then stored.
 */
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
    // Plain new, because the constructor is private and std::make_shared cannot reach it. The
    // timer below needs a weak pointer, which exists only once a shared pointer owns the object,
    // so it is started here and not in the constructor.
    std::shared_ptr<RoomReceiver> receiver(
        new RoomReceiver(std::move(store), std::move(mainQueue), std::move(now), eventLog));
    receiver->fpsCounterTimer =
        receiver->mainQueue_->scheduleRepeating(receiveRateInterval, std::weak_ptr(receiver),
                                                [](RoomReceiver& self) { self.tickReceiveFPS(); });
    receiver->useSystemNetwork();
    receiver->devPairingDump = DevPairingDump::fromProcessEnvironment();
    return receiver;
}

// In the initialisers the name outside the parentheses is the member and the one inside the
// parameter. The fallback for a null log must stay: health_, network_ and other members declared
// after eventLog_ dereference it in their own initialisers.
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
    // Nesting is checked on the raw text, before the parser sees it, so metadata nested too deeply
    // is refused without being parsed.
    if (!raw || raw->empty() || exceedsJSONNesting(*raw)) {
        return std::nullopt;
    }
    // With exceptions switched off, malformed text gives a discarded value instead of throwing;
    // valid JSON that is not an object, such as a bare number, is refused as well.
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
            // The limit counts kept tags, not entries read: non-strings and blank texts take no
            // place, so ["a", 5, " ", "b"] keeps "a" and "b".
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
    // An empty tag list still counts as one: {"tags": []} is returned with an empty list, while
    // {"name": " "} trims to nothing, has no list and gives none.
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
        // The secrets are compared inside the posted task, so the join secret that counts is the
        // one in force when the task runs, not when the request arrived.
        mainQueue->post([store, joinSecret, owner, clientSecret = std::move(clientSecret),
                         presented = std::move(presented), completion = std::move(completion)] {
            if (owner.expired()) {
                completion(WebClientAdmission::joinSecretRequired());
                return;
            }
            // A failed match does not end the request here: the store gets the result together
            // with the client secret and decides on both.
            const bool validJoinSecret = joinSecret->matches(presented);
            completion(store->admitWebClient(clientSecret, validJoinSecret));
        });
    };
}

// MARK: Health

bool RoomReceiver::isRemoteCamera(const std::string& identity) const {
    return !playback_.contains(identity) && !localVideoSources.contains(identity) &&
           subscribedVideoTrackIdentities.contains(identity);
}

void RoomReceiver::noteHealthJoined(const std::string& identity) {
    health_.noteJoined(identity, now());
}

void RoomReceiver::noteHealthFlaps(double at) {
    // Pass a time from the same clock as now(), which stamps the joins recorded in the same
    // monitor.
    health_.noteFlaps(
        at, connectedIdentities_,
        [this](const std::string& identity) { return isRemoteCamera(identity); }, freshness);
}

void RoomReceiver::updateCameraHealth(const std::map<std::string, double>& receiveRates) {
    health_.update(receiveRates, now(), connectedIdentities_, pausedIdentities_,
                   [this](const std::string& identity) { return isRemoteCamera(identity); });
}

void RoomReceiver::noteCameraHealthForgotten(const std::string& identity) {
    health_.forget(identity);
}

// MARK: Receive rate

void RoomReceiver::countFrame(const std::string& identity) {
    health_.countFrame(identity);
}

void RoomReceiver::tickReceiveFPS() {
    health_.tick(now(), connectedIdentities_, pausedIdentities_,
                 [this](const std::string& identity) { return isRemoteCamera(identity); });
}

// MARK: Departures

CameraDepartureTracker& RoomReceiver::departureTracker() {
    // Built on first use because weak_from_this is still empty during construction, and a tracker
    // made then could never reach the receiver. The predicate answers false while
    // isRecordingCamera is not set.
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
    // The timer lives only while departures are pending. Dropping its handle cancels it, and a
    // later call arms it again, so code that notes a departure has to call this method for the
    // chips to keep moving.
    if (!departureTracker().hasPending()) {
        departureTimer.reset();
        return;
    }
    // A running timer is left alone, so frequent refreshes neither restart its one-second period
    // nor add a second timer.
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
    // An equal set is ignored, so callers may pass the full set after each room event without
    // waking listeners for nothing.
    if (identities != connectedIdentities_) {
        publishChange();
        connectedIdentities_ = std::move(identities);
    }
}

// Replaces the whole published set rather than adding to it, and does not itself stop or resume a
// camera's frames.
void RoomReceiver::setPausedIdentities(IdentitySet identities) {
    if (identities != pausedIdentities_) {
        publishChange();
        pausedIdentities_ = std::move(identities);
    }
}

}  // namespace lumetra
