/*
 * Runs the receiver's session with the media room: dialling with retries, orderly disconnects, and
 * the handling of participants and their video. RoomEvents copies client events onto the main
 * thread, where the handlers update the maps keyed by identity. A dial loop is a DialTask tied to
 * a lifecycle generation, so results from before a pause or restart can be told apart and ignored.
 * A lost session clears its cameras, promotes a replacement if the program was hit, and may start
 * a new loop with a backoff delay.
 */
#include "Diagnostics/EventLog.h"
#include "Receiver/RoomReceiver.h"
#include "Receiver/SessionSwap.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumetra {

// MARK: The dial

struct RoomReceiver::DialTask {
    // The lifecycleGeneration_ at the loop's start; once the two differ, the loop is stale and
    // stops.
    std::uint64_t generation = 0;
    std::string token;
    // Set when a newer dial or a disconnect takes over. Closures already queued still hold the
    // task and check this flag before acting.
    bool cancelled = false;
    // True only while the backoff timer is pending. beginConnect uses it to tell whether
    // dialBackoffPending_ was raised for this task.
    bool sleeping = false;
    // A connect is under way; the media server reported ready meanwhile.
    bool connecting = false;
    bool readyWhileConnecting = false;
    TimerHandle sleep;
};

// A disconnect of the room client; later dials wait until it finished. Main thread only.
struct RoomReceiver::PendingDisconnect {
    bool finished = false;
    std::vector<std::function<void()>> waiters;

    // Runs the action at once if the disconnect is already over, so a caller need not care which
    // came first.
    void whenFinished(std::function<void()> then) {
        if (finished) {
            then();
        } else {
            waiters.push_back(std::move(then));
        }
    }
    void finish() {
        finished = true;
        // The list is emptied before the waiters run. A waiter that registers another action finds
        // finished already true, so the list being walked does not change.
        for (auto& waiter : std::exchange(waiters, {})) {
            waiter();
        }
    }
};

// The room client's listener: reads each event on the client's thread, drops what the receiver
// does not handle, and hands the rest to the main thread, one task per event.
class RoomReceiver::RoomEvents final : public RoomClientDelegate {
public:
    RoomEvents(std::weak_ptr<RoomReceiver> receiver, std::shared_ptr<MainQueue> queue)
        : receiver_(std::move(receiver)), queue_(std::move(queue)) {}

    static std::string identity(const RemoteParticipantSnapshot& participant) {
        // Participants without an identity share the key "?", which handleParticipantJoined and
        // snapshotExistingParticipants use as well.
        return participant.identity.value_or("?");
    }
    static std::optional<std::string> sid(const RemoteTrackPublication& publication) {
        // An empty SID becomes nullopt, so that handleVideoUnpublished can compare it with
        // "nothing admitted".
        return publication.sid.empty() ? std::nullopt : std::optional(publication.sid);
    }

    void connectionStateChanged(RoomConnectionState state, RoomConnectionState previous) override {
        post([state, previous](RoomReceiver& self) {
            self.handleConnectionStateChange(state, previous);
        });
    }
    void participantConnected(const RemoteParticipantSnapshot& participant) override {
        // The snapshot is captured by value, since the task runs after this call has returned and
        // the reference may no longer be valid.
        post([participant](RoomReceiver& self) { self.handleParticipantJoined(participant); });
    }
    void participantDisconnected(const RemoteParticipantSnapshot& participant) override {
        post([identity = identity(participant), sid = participant.sid](RoomReceiver& self) {
            self.handleParticipantLeft(identity, sid);
        });
    }
    void trackPublished(const RemoteParticipantSnapshot& participant,
                        const RemoteTrackPublication& publication) override {
        if (publication.kind != RoomTrackKind::video) {
            return;
        }
        post([participant, publication](RoomReceiver& self) {
            self.handleVideoPublished(participant, publication);
        });
    }
    void trackUnpublished(const RemoteParticipantSnapshot& participant,
                          const RemoteTrackPublication& publication) override {
        if (publication.kind != RoomTrackKind::video) {
            return;
        }
        post([identity = identity(participant), sid = sid(publication)](RoomReceiver& self) {
            self.record("video track unpublished: " + identity + " " + sid.value_or(""));
            self.handleVideoUnpublished(identity, sid);
        });
    }
    void trackSubscribed(const RemoteParticipantSnapshot& participant,
                         const RemoteTrackPublication& publication,
                         std::shared_ptr<RemoteVideoTrack> track) override {
        // An event without a video track has nothing to render and is dropped before it reaches
        // the main thread.
        if (!track) {
            return;
        }
        post([identity = identity(participant), publication,
              track = std::move(track)](RoomReceiver& self) mutable {
            self.record("video track subscribed: " + identity + " " + publication.sid);
            const std::weak_ptr<RoomReceiver> weak = self.weak_from_this();
            // Both actions below may run long after this event, so they hold the receiver weakly
            // and the publication by its SID.
            auto unsubscribe = [weak, sid = publication.sid] {
                if (auto receiver = weak.lock()) {
                    receiver->setSubscribed(sid, false);
                }
            };
            // Looks the participant up when it runs, not now, and then unsubscribes its other
            // subscribed videos. With A and B subscribed and B the new one, only A is let go.
            auto releaseSuperseded = [weak, identity, sid = publication.sid] {
                auto receiver = weak.lock();
                const auto participant =
                    receiver ? receiver->findParticipant(identity) : std::nullopt;
                if (!participant) {
                    return;
                }
                for (const auto& other : participant->videoPublications()) {
                    if (other.sid != sid && other.isSubscribed) {
                        receiver->setSubscribed(other.sid, false);
                    }
                }
            };
            self.handleSubscribed(identity, sid(publication), std::move(track),
                                  std::move(unsubscribe), std::move(releaseSuperseded));
        });
    }
    void trackUnsubscribed(const RemoteParticipantSnapshot& participant,
                           const RemoteTrackPublication& publication,
                           std::shared_ptr<RemoteVideoTrack> track) override {
        post([identity = identity(participant), sid = publication.sid,
              track = std::move(track)](RoomReceiver& self) mutable {
            self.record("video track unsubscribed: " + identity + " " + sid);
            self.handleUnsubscribed(identity, std::move(track));
        });
    }
    void trackSubscriptionFailed(const RemoteParticipantSnapshot& participant,
                                 const std::string& trackSID,
                                 const RoomClientError& error) override {
        post([identity = identity(participant), trackSID,
              reason = error.description](RoomReceiver& self) {
            self.record("subscribe failed: " + identity);
            self.setStatus("Track " + trackSID + " failed (" + reason + ")");
        });
    }
    void trackMuteChanged(const RemoteParticipantSnapshot& participant,
                          const RemoteTrackPublication& publication, bool muted) override {
        if (publication.kind != RoomTrackKind::video) {
            return;
        }
        post([identity = identity(participant), muted](RoomReceiver& self) {
            self.noteRemoteMute(identity, muted);
        });
    }
    void participantMetadataChanged(const RemoteParticipantSnapshot& participant,
                                    const std::optional<std::string>& metadata) override {
        // Metadata without an identity is dropped here instead of being filed under "?", because
        // it could not be matched to a camera.
        if (!participant.identity) {
            return;
        }
        post([identity = *participant.identity, metadata](RoomReceiver& self) {
            self.applyGuestCameraMetadata(identity, metadata);
        });
    }
    void dataReceived(const std::vector<std::uint8_t>& bytes, const std::string& topic,
                      const std::optional<std::string>& sender) override {
        // Data on other topics is ignored on the client's thread, so it costs the main thread
        // nothing.
        if (topic != controlTopic) {
            return;
        }
        post([bytes, sender](RoomReceiver& self) { self.handleDataReceived(bytes, sender); });
    }

private:
    template <typename F>
    void post(F body) {
        queue_->post(receiver_, std::move(body));
    }

    const std::weak_ptr<RoomReceiver> receiver_;
    const std::shared_ptr<MainQueue> queue_;
};

void RoomReceiver::record(const std::string& text) {
    eventLog_->record("receiver", text);
}

void RoomReceiver::attachRoomClient(std::unique_ptr<RoomClient> client) {
    // A null client is accepted: dialling, disconnecting and the participant snapshot then return
    // early.
    room = std::move(client);
    // The backoff reads the same clock as the rest of the receiver, so a replaced clock governs
    // both.
    reconnectBackoff.clock = now;
    if (room) {
        room->setDelegate(std::make_shared<RoomEvents>(weak_from_this(), mainQueue_));
    }
}

// Replaces a running dial loop with a new one; at most one task is current in reconnectTask_.
void RoomReceiver::beginConnect(double initialDelay) {
    if (reconnectTask_) {
        reconnectTask_->cancelled = true;
        // The flag is lowered only if the old task was asleep, because its timer will no longer do
        // so once the task is dropped.
        if (reconnectTask_->sleeping) {
            dialBackoffPending_ = false;
        }
        reconnectTask_.reset();
    }
    // Counted even when there is no room client and no dial follows.
    ++dialLoopStartCount_;
    if (!room) {
        return;
    }
    auto task = std::make_shared<DialTask>();
    task->generation = lifecycleGeneration_;
    // Minted once for each loop; every retry of the loop uses the same token.
    task->token = tokens_.mint(receiverIdentity, false, true);
    reconnectTask_ = task;
    std::weak_ptr<RoomReceiver> weak = weak_from_this();
    // Captures the disconnect pending at this moment, so the dial waits for it to finish. A
    // disconnect requested later cancels the task instead.
    mainQueue_->post([weak, task, pending = pendingDisconnect_, initialDelay] {
        auto start = [weak, task, initialDelay] {
            auto self = weak.lock();
            // The wait may have been long, so the receiver, the generation and the cancel flag are
            // checked only when the dial is about to start.
            if (!self || self->lifecycleGeneration_ != task->generation || task->cancelled) {
                return;
            }
            self->beginDial(task, initialDelay);
        };
        if (pending) {
            pending->whenFinished(std::move(start));
        } else {
            start();
        }
    });
}

// Dials now, or after sleeping out the delay with dialBackoffPending set.
void RoomReceiver::beginDial(std::shared_ptr<DialTask> task, double initialDelay) {
    if (initialDelay <= 0) {
        connectWithRetry(std::move(task));
        return;
    }
    dialBackoffPending_ = true;
    task->sleeping = true;
    task->sleep = mainQueue_->scheduleOnce(
        initialDelay, [weak = weak_from_this(), weakTask = std::weak_ptr<DialTask>(task)] {
            auto self = weak.lock();
            auto task = weakTask.lock();
            if (!self || !task) {
                return;
            }
            task->sleeping = false;
            self->dialBackoffPending_ = false;
            self->connectWithRetry(std::move(task));
        });
}

bool RoomReceiver::dialShouldStop(const DialTask& task) const {
    // Checked before each connect and again before a failed connect goes to sleep, so a pause or
    // restart ends the loop at either point.
    return task.cancelled || mode_ == Mode::paused || lifecycleGeneration_ != task.generation;
}

void RoomReceiver::noteReadyDuringConnect() {
    // Only a connect under way is marked. connectFinished reads the mark and skips the backoff if
    // that connect fails.
    if (reconnectTask_ && reconnectTask_->connecting) {
        reconnectTask_->readyWhileConnecting = true;
    }
}

std::uint16_t RoomReceiver::frontPort() const {
    return roomPort ? roomPort() : SignalingFront::defaultPort;
}

std::string RoomReceiver::roomAddress() const {
    return SignalingFront::roomAddress(frontPort());
}

void RoomReceiver::connectWithRetry(std::shared_ptr<DialTask> task) {
    if (dialShouldStop(*task) || !room) {
        return;
    }
    // With 0 failures the text is plain "Connecting"; with 2 it says attempt 3.
    const int attempt = reconnectBackoff.failures + 1;
    setStatus(reconnectBackoff.failures == 0
                  ? "Connecting\u2026"
                  : "Connecting (attempt " + std::to_string(attempt) + ")\u2026");
    task->connecting = true;
    room->connect(roomAddress(), task->token, RoomConnectOptions{},
                  [weak = weak_from_this(), queue = mainQueue_, task,
                   attempt](std::expected<void, RoomClientError> result) {
                      // The result is posted to the main queue first, because connectFinished
                      // changes receiver state that belongs to the main thread.
                      queue->post(weak, [task, attempt,
                                         result = std::move(result)](RoomReceiver& self) mutable {
                          self.connectFinished(std::move(task), attempt, std::move(result));
                      });
                  });
}

void RoomReceiver::connectFinished(std::shared_ptr<DialTask> task, int attempt,
                                   std::expected<void, RoomClientError> result) {
    task->connecting = false;
    // Read and cleared in one step, so the mark cannot carry over to the next attempt of the same
    // task.
    const bool readyMeanwhile = std::exchange(task->readyWhileConnecting, false);
    if (result) {
        // A connect that outlived a pause or a restart is undone.
        if (lifecycleGeneration_ != task->generation || mode_ == Mode::paused) {
            room->disconnect([] {});
            return;
        }
        // A newer task may already be current and must stay in place.
        if (reconnectTask_ == task) {
            reconnectTask_.reset();
        }
        reconnectBackoff.recordConnected();
        record("room connected");
        setStatus("Connected");
        if (!isConnected_) {
            publishChange();
            isConnected_ = true;
        }
        // Participants who were in the room before this connect are picked up from the client's
        // list here.
        snapshotExistingParticipants();
        broadcastStageState();
        discoverUSBCamerasIfAuthorized();
        return;
    }
    const double delay = reconnectBackoff.nextDialDelay();
    record("room connect failed (attempt " + std::to_string(attempt) + "); retrying");
    if (isConnected_) {
        publishChange();
        isConnected_ = false;
    }
    setStatus("Connection failed (" + result.error().description + ") \u2014 retrying");
    // A stopped loop's sleep would end at once: it does not wait, and leaves the flag alone.
    if (dialShouldStop(*task)) {
        return;
    }
    // Refused by a server that has come up since: dial again at once, as reconnectNow does.
    if (readyMeanwhile) {
        // The earlier failures say nothing about a server that has just come up, so the count
        // starts over along with the immediate dial.
        reconnectBackoff.reset();
        beginDial(std::move(task), 0);
        return;
    }
    beginDial(std::move(task), delay);
}

void RoomReceiver::disconnectRoom() {
    // Cancelled first, so that a loop that is waiting or asleep does not dial into the room being
    // left.
    if (reconnectTask_) {
        reconnectTask_->cancelled = true;
        reconnectTask_.reset();
    }
    if (!room) {
        return;
    }
    // Disconnects form a chain: of two calls in a row, the second starts when the first has
    // finished, and a later beginConnect waits for the second.
    auto previous = pendingDisconnect_;
    auto pending = std::make_shared<PendingDisconnect>();
    pendingDisconnect_ = pending;
    auto start = [weak = weak_from_this(), queue = mainQueue_, pending] {
        auto self = weak.lock();
        if (!self || !self->room) {
            // With no client left there is nothing to wait for, but finish must still run or the
            // waiting dials would never start.
            pending->finish();
            return;
        }
        // The client's completion is sent through the main queue, since the waiters may run only
        // on the main thread.
        self->room->disconnect([queue, pending] { queue->post([pending] { pending->finish(); }); });
    };
    mainQueue_->post([previous, start = std::move(start)]() mutable {
        if (previous) {
            previous->whenFinished(std::move(start));
        } else {
            start();
        }
    });
}

// MARK: Connection states

void RoomReceiver::handleConnectionStateChange(ConnectionState state, ConnectionState previous) {
    // Publishes only on a real change, so a repeated state causes no extra notification.
    auto setConnected = [this](bool connected) {
        if (isConnected_ != connected) {
            publishChange();
            isConnected_ = connected;
        }
    };
    switch (state) {
        // A reconnect keeps tracks, sinks and program as they are; only the disconnected state
        // goes on to the cleanup below.
        case ConnectionState::reconnecting:
            setConnected(false);
            setStatus("Reconnecting\u2026");
            record("room state: reconnecting");
            return;
        case ConnectionState::connected:
            setConnected(true);
            setStatus("Connected");
            record("room state: connected");
            return;
        case ConnectionState::connecting:
        case ConnectionState::disconnecting:
            return;
        case ConnectionState::disconnected:
            break;
    }
    setConnected(false);
    record("room state: disconnected");

    IdentitySet dropped;
    // Dropped are the cameras with a subscribed track and the connected ones whose slot is wifi.
    // The wifi group catches a camera that joined but has no track yet. Identities in neither
    // group keep their status and roles.
    for (const auto& [identity, track] : subscribedTracks) {
        dropped.insert(identity);
    }
    for (const auto& identity : connectedIdentities_) {
        const auto* slot = store ? store->slot(identity) : nullptr;
        if (slot && slot->sourceKind == CameraSourceKind::wifi) {
            dropped.insert(identity);
        }
    }
    // Every replacement in flight goes, dropped or not; its release action is not run.
    IdentitySet replacing;
    // The names are collected first, so neither map is being walked while releaseReplacementState
    // works on them. The set also keeps an identity found in both maps from being released twice.
    for (const auto& [identity, tracks] : supersededTracks) {
        replacing.insert(identity);
    }
    for (const auto& [identity, probe] : replacementProbes) {
        replacing.insert(identity);
    }
    for (const auto& identity : replacing) {
        releaseReplacementState(identity);
    }
    // The dead session's tracks let go of the sinks and observers too.
    for (const auto& [identity, track] : subscribedTracks) {
        detachStreamHealthObserver(identity, track);
        // The sink has to be found now, because the loop below erases it from
        // frameSinksByIdentity.
        if (auto sink = frameSinksByIdentity.find(identity); sink != frameSinksByIdentity.end()) {
            track->removeRenderer(sink->second);
        }
    }
    publishChange();
    for (const auto& identity : dropped) {
        admittedRemotePublicationSIDs.erase(identity);
        connectedIdentities_.erase(identity);
        if (cameraRoleCoordinator.pinnedIdentity == identity) {
            cameraRoleCoordinator.pinnedIdentity.reset();
        }
        cameraRoleCoordinator.rolesByIdentity.erase(identity);
        // The status is set to offline and not erased, so cameraSourceStatuses still has an entry
        // with the reason.
        sourceStatusByIdentity[identity] = SourceStatus::offline("Room disconnected");
        forgetRemoteImage(identity);
        frameSinksByIdentity.erase(identity);
        captureOptionsByIdentity.erase(identity);
        batteryByIdentity.erase(identity);
    }
    compositor_.forgetCompositionPicture();
    // Cleared before the promotion below, so that a replacement is not chosen on the strength of a
    // dead session's track.
    subscribedTracks.clear();
    syncSubscribedIdentities();

    // A copy, because the promotion changes the program while armMixReturn still needs the list
    // and primary from before the loss.
    const auto program = activeCameraIdentities();
    const auto firstDropped = std::find_if(program.begin(), program.end(),
                                           [&](const auto& id) { return dropped.contains(id); });
    if (firstDropped != program.end()) {
        const auto primary = activeCameraIdentity();
        // A single lost camera is passed by name; a mix passes no name.
        promoteNextAvailable(program.size() == 1 ? std::optional(program.front()) : std::nullopt);
        // A mix comes back as the room does, as a single camera does.
        armMixReturn(program, primary);
    } else {
        broadcastStageState();
    }

    if (mode_ == Mode::paused) {
        // A paused receiver does not redial, whatever state came before.
        setStatus("Paused");
    } else if (shouldRedial(previous)) {
        // The ended session is recorded with the backoff, and the delay it returns goes to the new
        // loop, which sleeps it out before dialling.
        const double delay = reconnectBackoff.recordSessionEnded();
        setStatus("Disconnected \u2014 retrying");
        beginConnect(delay);
    }
}

// Treats participants found on connecting much like new arrivals, but without the join event or
// the SessionSwap decision of handleParticipantJoined.
void RoomReceiver::snapshotExistingParticipants() {
    if (!room) {
        return;
    }
    for (const auto& participant : room->remoteParticipants()) {
        const std::string identity = participant.identity.value_or("?");
        // Tested before anything is stored, so a blocked participant leaves no SID, slot or
        // presence behind.
        if (store && store->blockedIdentities().contains(identity)) {
            record("refused blocked participant: " + identity);
            removeFromRoom(identity);
            continue;
        }
        if (!participant.sid.empty()) {
            // Kept so that a later join or leave under the same identity can be matched to its
            // session.
            participantSIDsByIdentity[identity] = participant.sid;
        }
        if (store) {
            store->registerJoined(identity);
        }
        noteWebGuestPresence(identity, true);
        applyGuestCameraMetadata(identity, participant.metadata);
        for (const auto& publication : participant.videoPublications()) {
            considerRemoteVideoPublication(publication, participant);
        }
    }
    broadcastStageState();
}

// Clears what belongs to the old session when the same identity joins again. Program, roles, frame
// sink and source status stay, so no other camera is promoted during the swap.
void RoomReceiver::dropSessionState(const std::string& identity) {
    admittedRemotePublicationSIDs.erase(identity);
    releaseReplacementState(identity);
    detachCurrentTrack(identity);
    freshness.lastFrameAt.erase(identity);
    freshness.mutedAt.erase(identity);
    failover_.liftSilence(identity);
    streamHealthByIdentity.erase(identity);
    streamHealthAccumulatorsByIdentity.erase(identity);
}

// MARK: Participant events

void RoomReceiver::handleParticipantJoined(const RemoteParticipantSnapshot& participant) {
    const std::string identity = participant.identity.value_or("?");
    if (ejectIfBlocked(identity)) {
        return;
    }
    // Must run before the new SID is stored below, since the decision compares it with the
    // recorded one.
    const auto swap = SessionSwap::decide(identity, participant.sid, participantSIDsByIdentity);
    if (swap.replaceStale) {
        record("participant replaced: " + identity);
        dropSessionState(identity);
    }
    if (!participant.sid.empty()) {
        participantSIDsByIdentity[identity] = participant.sid;
    }
    record("participant joined: " + identity);
    if (onCameraEvent) {
        onCameraEvent({CameraEvent::Kind::join, identity, "remote"});
    }
    noteHealthJoined(identity);
    // The departure is cleared before the chips are refreshed, so the returning camera's chip is
    // not built again from old data.
    departureTracker().clearDeparture(identity);
    refreshDepartureChips();
    if (store) {
        store->registerJoined(identity);
    }
    noteWebGuestPresence(identity, true);
    applyGuestCameraMetadata(identity, participant.metadata);
    // The identity the present code was issued for has arrived, so the refresh is asked to rotate
    // the web secret as well.
    if (identity == pendingSlotIdentity_) {
        refreshPairingQR(true, false);
    }
    // Tracks that were already published at the join are taken from the snapshot here.
    for (const auto& publication : participant.videoPublications()) {
        considerRemoteVideoPublication(publication, participant);
    }
    broadcastStageState();
}

std::string RoomReceiver::describeLeave(std::optional<double> lastFrameAge) {
    if (!lastFrameAge) {
        return "left (no frames)";
    }
    // An age of 7.9 gives "signal lost 7s before leave" because the cast cuts the fraction, while
    // 2.5 gives plain "left". The finite check must come before the cast, as an infinite value has
    // no defined integer result.
    if (std::isfinite(*lastFrameAge) && *lastFrameAge >= 3) {
        return "signal lost " + std::to_string(static_cast<long long>(*lastFrameAge)) +
               "s before leave";
    }
    return "left";
}

void RoomReceiver::handleParticipantLeft(const std::string& identity, const std::string& sid) {
    // After a quick rejoin, the old session's leave can arrive behind the new join. Handling it
    // would tear down the live session, so it is ignored.
    if (SessionSwap::isStaleDisconnect(identity, sid, participantSIDsByIdentity)) {
        record("stale session ignored: " + identity);
        return;
    }
    participantSIDsByIdentity.erase(identity);
    std::optional<double> age;
    // The age is worked out here because the last frame time is erased further down.
    if (auto last = freshness.lastFrameAt.find(identity); last != freshness.lastFrameAt.end()) {
        age = now() - last->second;
    }
    const std::string leaveText = describeLeave(age);
    lastLeaveDescriptionByIdentity[identity] = leaveText;
    record("participant left: " + identity + " (" + leaveText + ")");
    if (onCameraLeft) {
        onCameraLeft(identity, leaveText);
    }
    if (onCameraEvent) {
        onCameraEvent({CameraEvent::Kind::leave, identity, leaveText});
    }

    const auto& program = activeCameraIdentities();
    // Remembered now, while the camera still has its state; the promotion follows at the end.
    const bool onProgram = contains(program, identity);
    auto& departures = departureTracker();
    if (onProgram) {
        departures.markShown(identity);
    }
    // Only a camera that has been shown or is being recorded gets a departure note; others leave
    // without one.
    if (departures.shown().contains(identity) ||
        (isRecordingCamera && isRecordingCamera(identity))) {
        std::string name = identity;
        // The live name is used only for an identity in playback; otherwise the slot's name
        // applies, and the bare identity if there is no slot.
        if (auto playback = displayName(identity); playback && playback_.contains(identity)) {
            name = *playback;
        } else if (const auto* slot = store ? store->slot(identity) : nullptr) {
            name = slot->displayName;
        }
        departures.noteDeparture(identity, name, now());
    }
    refreshDepartureChips();

    publishChange();
    noteWebGuestPresence(identity, false);
    admittedRemotePublicationSIDs.erase(identity);
    connectedIdentities_.erase(identity);
    if (cameraRoleCoordinator.pinnedIdentity == identity) {
        cameraRoleCoordinator.pinnedIdentity.reset();
    }
    cameraRoleCoordinator.rolesByIdentity.erase(identity);
    freshness.lastFrameAt.erase(identity);
    freshness.mutedAt.erase(identity);
    failover_.liftSilence(identity);
    releaseReplacementState(identity);
    detachCurrentTrack(identity);
    forgetRemoteImage(identity);
    compositor_.forgetCompositionPicture();
    frameSinksByIdentity.erase(identity);
    streamHealthByIdentity.erase(identity);
    streamHealthAccumulatorsByIdentity.erase(identity);
    captureOptionsByIdentity.erase(identity);
    batteryByIdentity.erase(identity);
    sourceStatusByIdentity[identity] = SourceStatus::offline("Disconnected");
    pausedIdentities_.erase(identity);
    // Comes after the track, health data and online status are gone, so the choice is made on the
    // state without this camera.
    if (onProgram) {
        promoteNextAvailable(identity);
    }
    broadcastStageState();
}

void RoomReceiver::handleVideoPublished(const RemoteParticipantSnapshot& participant,
                                        const RemoteTrackPublication& publication) {
    record("video track published: " + participant.identity.value_or("?") + " " + publication.sid);
    considerRemoteVideoPublication(publication, participant);
}

void RoomReceiver::handleVideoUnpublished(const std::string& identity,
                                          const std::optional<std::string>& sid) {
    const auto admitted = admittedRemotePublicationSIDs.find(identity);
    const std::optional<std::string> admittedSID = admitted == admittedRemotePublicationSIDs.end()
                                                       ? std::nullopt
                                                       : std::optional(admitted->second);
    // Only the admitted publication counts: with TR_2 admitted, the end of TR_1 changes nothing.
    // Two empty values are equal, so an event without a SID goes through when nothing is admitted.
    if (admittedSID != sid) {
        return;
    }
    publishChange();
    admittedRemotePublicationSIDs.erase(identity);
    connectedIdentities_.erase(identity);
    // The participant is still in the room, so the camera becomes paused or idle and not offline.
    setSourceStatus(identity, pausedIdentities_.contains(identity) ? SourceStatus::paused()
                                                                   : SourceStatus::idle());
    const auto& program = activeCameraIdentities();
    if (contains(program, identity)) {
        promoteNextAvailable(identity);
    } else {
        broadcastStageState();
    }
}

void RoomReceiver::applyGuestCameraMetadata(const std::string& identity,
                                            const std::optional<std::string>& rawMetadata) {
    // Only identities starting with "camera-" can carry guest metadata, and a blocked one is
    // stopped here.
    if (!identity.starts_with("camera-") || ejectIfBlocked(identity)) {
        return;
    }
    const auto metadata = parsedGuestCameraMetadata(rawMetadata);
    if (!metadata || !store) {
        return;
    }
    // Registered first, so that there is a slot before the tags are read and the metadata is
    // written.
    if (!store->slot(identity)) {
        store->registerJoined(identity);
    }
    std::vector<std::string> tags;
    // Missing tags keep the slot's present ones, while a list that is there, even an empty one,
    // replaces them.
    if (metadata->tags) {
        tags = *metadata->tags;
    } else if (const auto* slot = store->slot(identity)) {
        tags = slot->tags;
    }
    updateCameraMetadata(identity, metadata->name, tags);
}

void RoomReceiver::noteRemoteMute(const std::string& identity, bool isMuted) {
    freshness.setMuted(identity, isMuted, now());
    // A mute runs the stale frame check at once, while an unmute only updates the freshness
    // record.
    if (isMuted) {
        runStaleFrameCheck(now());
    }
}

void RoomReceiver::handleDataReceived(const std::vector<std::uint8_t>& bytes,
                                      const std::optional<std::string>& sender) {
    if (!controlBridge) {
        return;
    }
    // An action without JSON is not passed on from here.
    if (auto action = controlBridge(bytes, sender); action && action->json) {
        handlePhoneSpecific(action->action, *action->json, sender);
    }
}

}  // namespace lumetra
