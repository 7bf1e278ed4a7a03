/*
 * Follows a camera's video from its publication to its frames. A publication is admitted or
 * refused, its subscription requested, and the arriving track is connected to the camera's one
 * frame sink and to a health observer. When a newer track replaces an older one, the older keeps
 * feeding the sink until a probe sees the first frame of the new one. The maps of current tracks,
 * superseded tracks, probes and publication SIDs are keyed by identity and have to change
 * together. Callbacks from sinks, probes and statistics pass through the main queue before they
 * touch those maps.
 */
#include "Platform/Runtime/Log.h"
#include "Receiver/FirstFrameProbe.h"
#include "Receiver/RoomReceiver.h"
#include "RoomFront/RoomServiceClient.h"

#include <algorithm>

namespace lumetra {

namespace {

// A camera's stream-health observer as a track's statistics delegate.
class StreamHealthDelegate final : public TrackStatisticsDelegate {
public:
    explicit StreamHealthDelegate(CameraStreamHealthTrackObserver observer)
        : observer_(std::move(observer)) {}
    void didUpdateStatistics(const TrackStatistics& statistics) override {
        observer_.didUpdateStatistics(statistics);
    }

private:
    const CameraStreamHealthTrackObserver observer_;
};

}  // namespace

// MARK: Small helpers

void RoomReceiver::setSourceStatus(const std::string& identity, SourceStatus status) {
    auto found = sourceStatusByIdentity.find(identity);
    // An unchanged status returns before publishChange, so repeated reports do not announce
    // changes.
    if (found != sourceStatusByIdentity.end() && found->second == status) {
        return;
    }
    publishChange();
    sourceStatusByIdentity[identity] = std::move(status);
}

// The set is a copy of the keys of subscribedTracks, so it has to be rebuilt whenever a camera is
// added to that map or erased from it.
void RoomReceiver::syncSubscribedIdentities() {
    IdentitySet identities;
    for (const auto& [identity, track] : subscribedTracks) {
        identities.insert(identity);
    }
    subscribedVideoTrackIdentities = std::move(identities);
}

std::optional<RemoteParticipantSnapshot> RoomReceiver::findParticipant(
    const std::string& identity) const {
    if (!room) {
        return std::nullopt;
    }
    for (auto& participant : room->remoteParticipants()) {
        if (participant.identity.value_or("?") == identity) {
            return participant;
        }
    }
    return std::nullopt;
}

void RoomReceiver::setSubscribed(const std::string& sid, bool subscribed,
                                 std::function<void(bool succeeded)> completion) {
    // Without a room nothing is posted and the completion is not called.
    if (!room) {
        return;
    }
    // The request runs in a task of its own; its answer comes back on the main thread.
    mainQueue_->post(weak_from_this(), [sid, subscribed, completion = std::move(completion),
                                        queue = mainQueue_](RoomReceiver& self) mutable {
        self.room->setSubscribed(
            sid, subscribed,
            [queue, completion = std::move(completion)](std::expected<void, RoomClientError> r) {
                if (completion) {
                    queue->post([completion, succeeded = r.has_value()] { completion(succeeded); });
                }
            });
    });
}

void RoomReceiver::forgetRemoteImage(const std::string& identity) {
    // The frames stay while the identity is also in use by playback.
    if (playback_.contains(identity)) {
        return;
    }
    frames_.forget(identity);
}

void RoomReceiver::receiveRemoteFrame(const Image& image, const std::string& identity) {
    // A frame still in flight for a camera whose track went is dropped.
    if (!subscribedTracks.contains(identity) && !supersededTracks.contains(identity)) {
        return;
    }
    receiveFrame(image, identity);
}

// The camera's current track goes: its sink (which the camera keeps) and its observer let go.
void RoomReceiver::detachCurrentTrack(const std::string& identity) {
    const auto found = subscribedTracks.find(identity);
    if (found == subscribedTracks.end()) {
        return;
    }
    // The pointer is copied first, because erasing invalidates the iterator while the track is
    // still needed to remove its renderer and observer.
    auto track = found->second;
    subscribedTracks.erase(found);
    syncSubscribedIdentities();
    if (auto sink = frameSinksByIdentity.find(identity); sink != frameSinksByIdentity.end()) {
        track->removeRenderer(sink->second);
    }
    detachStreamHealthObserver(identity, track);
}

// MARK: Admission

bool RoomReceiver::ejectIfBlocked(const std::string& identity) {
    // True tells the caller to stop handling the camera. That holds even without a room admin,
    // when removeFromRoom can do nothing.
    if (!store || !store->blockedIdentities().contains(identity)) {
        return false;
    }
    record("refused blocked participant: " + identity);
    removeFromRoom(identity);
    return true;
}

void RoomReceiver::removeFromRoom(const std::string& identity) {
    if (!roomAdmin) {
        return;
    }
    // The task carries copies of the admin pointer, the room name and the identity, so it does not
    // depend on the receiver still existing.
    mainQueue_->post([admin = roomAdmin, room = roomName, identity] {
        admin->removeParticipant(room, identity,
                                 [identity](std::expected<void, RoomServiceError> result) {
                                     if (result) {
                                         Log::livekit.info("Removed {} from the room", identity);
                                     } else {
                                         Log::livekit.error("RemoveParticipant({}) failed: {}",
                                                            identity, result.error().description());
                                     }
                                 });
    });
}

void RoomReceiver::considerRemoteVideoPublication(const RemoteTrackPublication& publication,
                                                  const RemoteParticipantSnapshot& participant) {
    const std::string identity = participant.identity.value_or("?");
    if (ejectIfBlocked(identity)) {
        return;
    }
    if (store) {
        store->registerJoined(identity);
    }
    // The request to unsubscribe is sent even if nothing was subscribed yet, so that a paused
    // camera's new publication does not start to deliver.
    if (mode_ == Mode::paused || pausedIdentities_.contains(identity)) {
        setSourceStatus(identity, SourceStatus::paused());
        setSubscribed(publication.sid, false);
        return;
    }
    const std::optional<std::string> sid =
        publication.sid.empty() ? std::nullopt : std::optional(publication.sid);
    // Recorded before the request goes out, so that a failure can be matched against the
    // publication admitted by then.
    recordAdmittedPublication(identity, sid, publication.isSubscribed);
    setSubscribed(publication.sid, true, [weak = weak_from_this(), identity, sid](bool succeeded) {
        auto self = weak.lock();
        if (succeeded || !self) {
            return;
        }
        // If publication A is admitted and then B, a late failure of A finds B here and changes
        // nothing. A publication with an empty SID has no entry, so its failure is ignored too.
        const auto admitted = self->admittedRemotePublicationSIDs.find(identity);
        // A newer publication of the same camera is left alone.
        if (admitted == self->admittedRemotePublicationSIDs.end() ||
            std::optional(admitted->second) != sid) {
            return;
        }
        self->publishChange();
        self->admittedRemotePublicationSIDs.erase(admitted);
        self->connectedIdentities_.erase(identity);
        self->setSourceStatus(identity, SourceStatus::offline("Could not subscribe to camera"));
    });
}

void RoomReceiver::recordAdmittedPublication(const std::string& identity,
                                             const std::optional<std::string>& sid,
                                             bool isSubscribed) {
    if (sid) {
        admittedRemotePublicationSIDs[identity] = *sid;
    } else {
        admittedRemotePublicationSIDs.erase(identity);
    }
    if (!connectedIdentities_.contains(identity)) {
        publishChange();
        connectedIdentities_.insert(identity);
    }
    // A camera whose old track still runs stays online while its new publication is being
    // subscribed, and does not drop back to connecting.
    setSourceStatus(identity, isSubscribed || subscribedTracks.contains(identity)
                                  ? SourceStatus::online()
                                  : SourceStatus::connecting());
}

void RoomReceiver::subscribeRemotePublications(const std::string& identity) {
    const auto participant = findParticipant(identity);
    if (!participant) {
        return;
    }
    // Each publication goes through the full admission again, so blocking and pausing apply here
    // as they do for a new arrival.
    for (const auto& publication : participant->videoPublications()) {
        considerRemoteVideoPublication(publication, *participant);
    }
}

void RoomReceiver::unsubscribeRemotePublications(const std::string& identity,
                                                 bool retainParticipantConnection) {
    const auto participant = findParticipant(identity);
    if (!participant) {
        return;
    }
    for (const auto& publication : participant->videoPublications()) {
        setSubscribed(publication.sid, false);
    }
    // The replacement state and the current track both go before the image is forgotten. The
    // identity is then in neither track map, so receiveRemoteFrame drops frames still in flight
    // and they cannot bring the picture back.
    releaseReplacementState(identity);
    detachCurrentTrack(identity);
    streamHealthByIdentity.erase(identity);
    streamHealthAccumulatorsByIdentity.erase(identity);
    forgetRemoteImage(identity);
    publishChange();
    // A paused camera stays listed as connected though it delivers nothing; otherwise it leaves
    // the connected set and its last status is left as it is.
    if (retainParticipantConnection) {
        connectedIdentities_.insert(identity);
        setSourceStatus(identity, SourceStatus::paused());
    } else {
        connectedIdentities_.erase(identity);
    }
    compositor_.forgetCompositionPicture();
}

// One sink serves all tracks of a camera and outlives them, which lets an old and a new track feed
// the same mailbox during a replacement. The role is chosen here just once, when the sink is made.
std::shared_ptr<RoomFrameSink> RoomReceiver::frameSink(const std::string& identity) {
    if (auto found = frameSinksByIdentity.find(identity); found != frameSinksByIdentity.end()) {
        return found->second;
    }
    auto sink = std::make_shared<RoomFrameSink>(
        [queue = mainQueue_](RoomFrameSink::Mailbox::WorkItem item) {
            queue->post(std::move(item));
        });
    const bool onProgram = compositor_.onProgram(identity, program_);
    const bool recorded = isRecordingCamera && isRecordingCamera(identity);
    sink->setRole(onProgram || recorded ? RoomFrameSink::Role::program
                                        : RoomFrameSink::Role::standby);
    // The receiver owns the sink through its map, so a strong pointer in this callback would form
    // a cycle and neither would be freed.
    sink->mailbox().setOnFrame([weak = weak_from_this(), identity](Image image) {
        if (auto self = weak.lock()) {
            self->receiveRemoteFrame(image, identity);
        }
    });
    frameSinksByIdentity.emplace(identity, sink);
    return sink;
}

// MARK: Stream health

void RoomReceiver::detachStreamHealthObserver(const std::string& identity,
                                              const std::shared_ptr<RemoteVideoTrack>& track) {
    auto found = streamHealthObserversByIdentity.find(identity);
    if (found == streamHealthObserversByIdentity.end()) {
        return;
    }
    // With no track given, the observer is still taken off the map.
    if (track) {
        track->removeStatisticsDelegate(found->second);
    }
    streamHealthObserversByIdentity.erase(found);
}

void RoomReceiver::attachStreamHealthObserver(const std::string& identity,
                                              const std::shared_ptr<RemoteVideoTrack>& track) {
    // Reads the camera's current track to take the old observer off it. A caller that swaps tracks
    // therefore detaches the previous observer itself before it puts the new track in the map.
    const auto current = subscribedTracks.find(identity);
    detachStreamHealthObserver(identity,
                               current == subscribedTracks.end() ? nullptr : current->second);
    // Figures gathered from the previous track must not flow into those of the new one.
    streamHealthByIdentity.erase(identity);
    streamHealthAccumulatorsByIdentity.erase(identity);
    // The statistics are copied and posted to the main queue, because updateStreamHealth works on
    // the receiver's maps. A weak pointer keeps the observer from holding the receiver.
    auto delegate = std::make_shared<StreamHealthDelegate>(CameraStreamHealthTrackObserver(
        identity, [weak = weak_from_this(), queue = mainQueue_](const std::string& identity,
                                                                const TrackStatistics& stats) {
            queue->post(weak, [identity, stats](RoomReceiver& self) {
                self.updateStreamHealth(identity, stats);
            });
        }));
    streamHealthObserversByIdentity[identity] = delegate;
    track->addStatisticsDelegate(delegate);
    mainQueue_->post([track] { track->setStatisticsReporting(true); });
}

void RoomReceiver::updateStreamHealth(const std::string& identity,
                                      const TrackStatistics& statistics) {
    // A report of a track that is no longer the camera's is dropped.
    if (!streamHealthObserversByIdentity.contains(identity) &&
        !subscribedVideoTrackIdentities.contains(identity)) {
        return;
    }
    const auto sample = lumetraVideoHealthSample(statistics);
    if (!sample) {
        return;
    }
    std::optional<LatestFrameMailboxMetrics> metrics;
    if (auto sink = frameSinksByIdentity.find(identity); sink != frameSinksByIdentity.end()) {
        metrics = sink->second->mailbox().metrics();
    }
    // The first sample after an attach creates a fresh accumulator here; later samples build on
    // it.
    auto health = streamHealthAccumulatorsByIdentity[identity].makeHealth(identity, *sample,
                                                                          metrics, wallClock());
    const auto found = streamHealthByIdentity.find(identity);
    if (found == streamHealthByIdentity.end() || !(found->second == health)) {
        publishChange();
        streamHealthByIdentity.insert_or_assign(identity, std::move(health));
    }
}

// MARK: Subscribed tracks and replacement

void RoomReceiver::releaseReplacementState(const std::string& identity) {
    if (auto probe = replacementProbes.find(identity); probe != replacementProbes.end()) {
        probe->second.track->removeRenderer(probe->second.probe);
        replacementProbes.erase(probe);
    }
    confirmedPublicationSIDs.erase(identity);
    if (auto superseded = supersededTracks.find(identity); superseded != supersededTracks.end()) {
        auto tracks = std::move(superseded->second);
        supersededTracks.erase(superseded);
        if (auto sink = frameSinksByIdentity.find(identity); sink != frameSinksByIdentity.end()) {
            for (const auto& track : tracks) {
                track->removeRenderer(sink->second);
            }
        }
    }
}

void RoomReceiver::handleSubscribed(const std::string& identity,
                                    const std::optional<std::string>& sid,
                                    std::shared_ptr<RemoteVideoTrack> track,
                                    std::function<void()> unsubscribe,
                                    std::function<void()> releaseSuperseded) {
    // Comes before the null check, so a blocked participant is removed even if no track came with
    // the event.
    if (ejectIfBlocked(identity)) {
        unsubscribe();
        return;
    }
    if (!track) {
        return;
    }
    if (mode_ == Mode::paused || pausedIdentities_.contains(identity)) {
        setSourceStatus(identity, SourceStatus::paused());
        unsubscribe();
        return;
    }
    const auto admitted = admittedRemotePublicationSIDs.find(identity);
    const auto current = subscribedTracks.find(identity);
    // A track of another publication than the admitted one has come late. Say B is admitted and A
    // arrives: once B is confirmed, A is unsubscribed; until then A is kept as superseded and
    // feeds the sink, so that the camera has a picture while B is awaited.
    if (sid && admitted != admittedRemotePublicationSIDs.end() && admitted->second != *sid &&
        current != subscribedTracks.end()) {
        const auto confirmed = confirmedPublicationSIDs.find(identity);
        if (confirmed != confirmedPublicationSIDs.end() && confirmed->second == admitted->second) {
            record("superseded video track released: " + identity + " " + *sid);
            unsubscribe();
            return;
        }
        const auto listed = supersededTracks.find(identity);
        // The same track may be reported twice; it must not be listed twice or get the sink a
        // second time.
        if (current->second == track || (listed != supersededTracks.end() &&
                                         std::find(listed->second.begin(), listed->second.end(),
                                                   track) != listed->second.end())) {
            return;
        }
        track->addRenderer(frameSink(identity));
        supersededTracks[identity].push_back(std::move(track));
        return;
    }
    // Covers a track that arrives without its publication having been admitted first.
    if (admitted == admittedRemotePublicationSIDs.end() && sid) {
        admittedRemotePublicationSIDs[identity] = *sid;
    }
    if (!connectedIdentities_.contains(identity)) {
        publishChange();
        connectedIdentities_.insert(identity);
    }
    if (store) {
        store->registerJoined(identity);
    }
    setSourceStatus(identity, SourceStatus::online());

    bool replacing = false;
    // The previous track loses its health observer but keeps the sink, so its frames go on until
    // confirmReplacement takes the sink away.
    if (current != subscribedTracks.end() && current->second != track) {
        replacing = true;
        auto previous = current->second;
        detachStreamHealthObserver(identity, previous);
        auto& superseded = supersededTracks[identity];
        if (std::find(superseded.begin(), superseded.end(), previous) == superseded.end()) {
            superseded.push_back(std::move(previous));
        }
    }
    if (auto superseded = supersededTracks.find(identity); superseded != supersededTracks.end()) {
        // A superseded track can become current again. Left in the list, it would lose its sink
        // when confirmReplacement releases the superseded ones.
        std::erase(superseded->second, track);
    }
    // The map is updated before the observer is attached, since attachStreamHealthObserver looks
    // up the current track there.
    subscribedTracks[identity] = track;
    syncSubscribedIdentities();
    track->addRenderer(frameSink(identity));
    attachStreamHealthObserver(identity, track);
    // A probe is needed whenever older tracks still wait for release, even if this arrival
    // replaced nothing itself. A camera's plain first track gets none, and releaseSuperseded is
    // then dropped uncalled.
    if (auto superseded = supersededTracks.find(identity);
        replacing || (superseded != supersededTracks.end() && !superseded->second.empty())) {
        startReplacementProbe(identity, track, sid, std::move(releaseSuperseded));
    }

    const auto& program = program_;
    if (shouldPromoteArrivingCamera(identity)) {
        takeProgramForReturn(identity);
    } else if (replacing && contains(program, identity)) {
        // The program waits for a frame of the current tracks, not an image of the old one.
        forgetRemoteImage(identity);
        compositor_.forgetPictures();
    }
    broadcastStageState();
}

void RoomReceiver::startReplacementProbe(const std::string& identity,
                                         const std::shared_ptr<RemoteVideoTrack>& track,
                                         const std::optional<std::string>& sid,
                                         std::function<void()> releaseSuperseded) {
    // The earlier confirmation belonged to the track being replaced. Kept, it could make
    // handleSubscribed release a late track before the new one has shown a frame.
    confirmedPublicationSIDs.erase(identity);
    if (auto old = replacementProbes.find(identity); old != replacementProbes.end()) {
        old->second.track->removeRenderer(old->second.probe);
        replacementProbes.erase(old);
    }
    // The callback holds the track weakly: a track that keeps its renderers would otherwise keep
    // itself alive through the probe.
    std::weak_ptr<RemoteVideoTrack> weakTrack = track;
    auto probe = std::make_shared<FirstFrameProbe<RoomVideoFrame>>(
        [weak = weak_from_this(), queue = mainQueue_, identity, weakTrack, sid] {
            queue->post(weak, [identity, weakTrack, sid](RoomReceiver& self) {
                if (auto track = weakTrack.lock()) {
                    self.confirmReplacement(identity, track, sid);
                }
            });
        });
    // Stored before the probe starts to receive frames, so that confirmReplacement finds both the
    // probe and the release callback.
    replacementProbes[identity] = {track, probe, sid, std::move(releaseSuperseded)};
    track->addRenderer(probe);
}

void RoomReceiver::confirmReplacement(const std::string& identity,
                                      const std::shared_ptr<RemoteVideoTrack>& track,
                                      const std::optional<std::string>& sid) {
    // The confirmation was queued, so the camera may have moved on. If C became current after B's
    // first frame, B's confirmation is ignored and the superseded tracks wait for C.
    const auto current = subscribedTracks.find(identity);
    if (current == subscribedTracks.end() || current->second != track) {
        return;
    }
    std::function<void()> release;
    if (auto probe = replacementProbes.find(identity); probe != replacementProbes.end()) {
        probe->second.track->removeRenderer(probe->second.probe);
        // Moved out before the entry is erased and called at the very end, so that whatever it
        // triggers finds the maps already settled.
        release = std::move(probe->second.release);
        replacementProbes.erase(probe);
    }
    if (sid) {
        confirmedPublicationSIDs[identity] = *sid;
    } else {
        confirmedPublicationSIDs.erase(identity);
    }
    if (auto superseded = supersededTracks.find(identity); superseded != supersededTracks.end()) {
        auto tracks = std::move(superseded->second);
        supersededTracks.erase(superseded);
        const auto sink = frameSink(identity);
        for (const auto& old : tracks) {
            old->removeRenderer(sink);
        }
        // The list can be present but empty, because handleSubscribed and handleUnsubscribed erase
        // tracks from it without removing the entry.
        if (!tracks.empty()) {
            record("video track confirmed, " + std::to_string(tracks.size()) +
                   " superseded released: " + identity);
        }
    }
    if (release) {
        release();
    }
}

void RoomReceiver::handleUnsubscribed(const std::string& identity,
                                      std::shared_ptr<RemoteVideoTrack> track) {
    // A superseded track that ends is just taken off the list: the current track, its observer and
    // its probe go on undisturbed.
    if (track) {
        if (auto superseded = supersededTracks.find(identity);
            superseded != supersededTracks.end()) {
            auto& tracks = superseded->second;
            if (std::find(tracks.begin(), tracks.end(), track) != tracks.end()) {
                track->removeRenderer(frameSink(identity));
                std::erase(tracks, track);
                broadcastStageState();
                return;
            }
        }
    }
    const auto current = subscribedTracks.find(identity);
    // An event without a track, or for one that is not the camera's current track, must not tear
    // down the track in use.
    if (!track || current == subscribedTracks.end() || current->second != track) {
        broadcastStageState();
        return;
    }
    auto superseded = supersededTracks.find(identity);
    if (superseded != supersededTracks.end() && !superseded->second.empty()) {
        // Fall back to the newest superseded track; it still feeds the camera's sink.
        auto newest = std::move(superseded->second.back());
        // With A and B superseded and C current, the end of C makes B current and leaves A in the
        // list.
        superseded->second.pop_back();
        track->removeRenderer(frameSink(identity));
        detachStreamHealthObserver(identity, track);
        // The probe was waiting for a frame of the track that has gone. Its release callback is
        // dropped uncalled, since one of the superseded tracks is now in use.
        if (auto probe = replacementProbes.find(identity); probe != replacementProbes.end()) {
            probe->second.track->removeRenderer(probe->second.probe);
            replacementProbes.erase(probe);
        }
        // The identity keeps its entry in the map, so the set of subscribed identities needs no
        // rebuild. The observer was detached above, while the old track was still at hand.
        subscribedTracks[identity] = newest;
        attachStreamHealthObserver(identity, newest);
        broadcastStageState();
        return;
    }
    // No track is left to fall back to, so the camera is cleared completely. Its sink stays in the
    // map for a later track.
    releaseReplacementState(identity);
    detachCurrentTrack(identity);
    forgetRemoteImage(identity);
    compositor_.forgetCompositionPicture();
    streamHealthByIdentity.erase(identity);
    streamHealthAccumulatorsByIdentity.erase(identity);
    setSourceStatus(identity, pausedIdentities_.contains(identity) ? SourceStatus::paused()
                                                                   : SourceStatus::idle());
    const auto& program = program_;
    // Done after the camera's track and image are gone and before the broadcast, so that the
    // snapshot carries the program that results.
    if (contains(program, identity)) {
        promoteNextAvailable(identity);
    }
    broadcastStageState();
}

}  // namespace lumetra
