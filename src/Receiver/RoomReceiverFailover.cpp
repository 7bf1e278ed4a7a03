/*
 * Keeps a usable picture on the program when cameras fall silent, and brings them back when they
 * return. A repeating timer runs the stale frame check on the main queue; it compares frame and
 * mute times, then cuts to a fresh candidate or blanks the picture. A failover from a single
 * camera arms a return, which receiveFrame tests as frames arrive and completes through
 * takeProgramForReturn. The camera orders at the end supply the candidates for both failover and
 * promotion.
 */
#include "Diagnostics/EventLog.h"
#include "Receiver/RoomReceiver.h"
#include "Recording/PlaybackTimeline.h"

#include <algorithm>

namespace lumetra {

// MARK: Which cameras are watched

bool RoomReceiver::isWatchedRemote(const std::string& identity) const {
    return isRemoteCamera(identity) || remoteCameraIdentitiesForTesting.contains(identity);
}

// The demo source and this computer's cameras register as playback too, but only recordings
// are left out of the pickers and put last in the failover order.
bool RoomReceiver::isPlayedRecording(const std::string& identity) const {
    // Both tests are needed: the identity must be registered at the moment and must also be of the
    // recording kind.
    return playback_.contains(identity) && PlaybackTimeline::isPlaybackIdentity(identity);
}

// MARK: The watchdog

void RoomReceiver::startStaleFrameWatchdog() {
    // The receiver is held weakly too, so the timer does not prolong its life.
    staleFrameTimer_ = mainQueue_->scheduleRepeating(
        staleFrameCheckInterval, [weak = weak_from_this(), queue = std::weak_ptr(mainQueue_)] {
            // The queue only weakly: a repeating entry that owned its queue would keep it alive.
            if (auto main = queue.lock()) {
                main->post(weak, [](RoomReceiver& self) { self.runStaleFrameCheck(self.now()); });
            }
        });
}

// Fails over only when every program camera has been silent long enough; one live member of a mix
// is enough to stop it. Mix membership is refreshed first, so a silent member can leave the
// picture without a failover.
void RoomReceiver::runStaleFrameCheck(double at) {
    noteHealthFlaps(at);
    refreshMixIfMembershipChanged();
    if (program_.empty()) {
        return;
    }
    // Local sources and recordings report their own loss.
    for (const auto& identity : program_) {
        // One such member ends the check for the whole program, so a mix of a remote and a local
        // camera does not fail over here.
        if (!isWatchedRemote(identity)) {
            return;
        }
    }
    // Silence is logged ahead of the waiting time and hold checks, so it is on record even if no
    // switch follows.
    for (const auto& identity : freshness.stalledProgram(program_, at)) {
        if (failover_.reportSilent(identity)) {
            eventLog_->record("receiver", "program camera silent: " + identity);
        }
    }
    for (const auto& identity : program_) {
        if (!freshness.isStalled(identity, at)) {
            return;
        }
        const auto muted = freshness.mutedAt.find(identity);
        const auto last = freshness.lastFrameAt.find(identity);
        std::optional<double> since;
        // The mute time takes precedence over the last frame. With a limit of 5 seconds, say, a
        // last frame at 98 and a mute at 100, the limit is reached at 105, not 103. With neither
        // time known there is nothing to measure, and the check ends.
        if (muted != freshness.mutedAt.end()) {
            since = muted->second;
        } else if (last != freshness.lastFrameAt.end()) {
            since = last->second;
        }
        if (!since || at - *since < failoverSilence) {
            return;
        }
    }
    // An unset callback counts as not held.
    if (isProgramHeld && isProgramHeld()) {
        return;
    }
    std::optional<std::string> pick;
    for (auto& candidate : failoverCandidates()) {
        // The first candidate in promotion order that is off the program and fresh wins; a stalled
        // one would only swap one silent picture for another.
        if (!contains(program_, candidate) && freshness.isFresh(candidate, at)) {
            pick = std::move(candidate);
            break;
        }
    }
    if (!pick) {
        // The flag keeps later checks from clearing the picture and setting the status again.
        // receiveFrame resets it when a program camera's silence lifts.
        if (failover_.programBlacked()) {
            return;
        }
        failover_.setProgramBlacked(true);
        picture_.setPicture(std::nullopt);
        if (active_) {
            setStatus("Camera silent \u2014 waiting for frames");
        }
        return;
    }
    // Copied because the switch below replaces program_, while the return still needs the old one.
    // It cannot be empty here, so front() is valid.
    const auto failed = program_;
    eventLog_->record("receiver", "auto failover " + failed.front() + "\u2192" + *pick);
    if (onCameraEvent) {
        onCameraEvent({CameraEvent::Kind::failover, *pick, "from " + failed.front()});
    }
    failover_.setProgramBlacked(false);
    if (canReceiveFrames(*pick)) {
        setCameraProgram({*pick}, *pick, CameraTransition::cut);
    } else {
        clearActiveCameraState();
    }
    // A mix that failed over does not return.
    if (failed.size() == 1 && active_ == pick) {
        armFailoverReturn(failed.front(), pick);
    }
}

// MARK: Failover return

void RoomReceiver::armFailoverReturn(const std::optional<std::string>& failed,
                                     const std::optional<std::string>& fallback) {
    // The third argument tells whether the failed camera is a playback identity; testing failed
    // first avoids dereferencing an empty optional.
    failover_.armReturn(failed, fallback, failed && playback_.contains(*failed), program_, now());
}

void RoomReceiver::armMixReturn(const std::vector<std::string>& mix,
                                const std::optional<std::string>& primary) {
    failover_.armMixReturn(mix, primary, program_, now());
}

bool RoomReceiver::failoverReturnApplies(const std::string& identity, std::optional<double> at) {
    return failover_.returnApplies(identity, at ? *at : now(), program_,
                                   isProgramHeld && isProgramHeld());
}

// Puts a returning camera back on the program, either alone or with those members of its earlier
// mix that can deliver frames.
void RoomReceiver::takeProgramForReturn(const std::string& identity) {
    if (!canReceiveFrames(identity)) {
        clearActiveCameraState();
        return;
    }
    // No result means there is no mix to restore, so the camera returns alone.
    auto taken = failover_.takeMixReturn(identity, program_);
    if (!taken) {
        setCameraProgram({identity}, identity, CameraTransition::cut);
        return;
    }
    auto pending = std::move(*taken);
    std::vector<std::string> back;
    // Walking the stored mix keeps its order, whichever camera returns first. If A and C of [A, B,
    // C] are available, the program becomes [A, C].
    for (const auto& member : pending.mix) {
        if (canReceiveFrames(member)) {
            back.push_back(member);
        }
    }
    setCameraProgram(back, pending.identity, CameraTransition::cut);
    // Members still away join when they return, until the window closes.
    if (back.size() < pending.mix.size() && program_ == back) {
        // In that example 2 of 3 members are back, so the return is stored again with [A, C] as
        // its fallback, and B can still join. With all 3 back, nothing is stored again.
        pending.fallback = program_;
        failover_.setReturn(std::move(pending));
    }
}

// MARK: Candidates and promotion

std::vector<std::string> RoomReceiver::failoverCandidates() const {
    std::vector<std::string> cameras;
    std::vector<std::string> recordings;
    for (auto& identity : orderedCameraIDs(true)) {
        (isPlayedRecording(identity) ? recordings : cameras).push_back(std::move(identity));
    }
    // Only cameras go through the role order; recordings are appended afterwards, so they are
    // tried when no camera ahead of them fits.
    auto order = cameraRoleCoordinator.promotionOrder(cameras);
    order.insert(order.end(), recordings.begin(), recordings.end());
    return order;
}

// Replaces the program with one candidate, or empties it if there are none. A caller that names a
// failed camera gets a return armed, provided that camera was the whole program; passing nullopt
// arms none.
void RoomReceiver::promoteNextAvailable(std::optional<std::string> failedCamera) {
    // Read before the switch, which changes program_.
    const std::optional<std::string> single =
        program_.size() == 1 ? std::optional(program_.front()) : std::nullopt;
    const auto candidates = failoverCandidates();
    if (candidates.empty()) {
        publishProgram({}, std::nullopt);
        picture_.setPicture(std::nullopt);
        if (isConnected_) {
            setStatus("Connected");
        }
        broadcastStageState();
        return;
    }
    // The failed camera is skipped unless it is the sole candidate: [A, B] with A failed gives B,
    // while [A] gives A. With nullopt the first candidate is taken.
    auto pick =
        std::find_if(candidates.begin(), candidates.end(),
                     [&](const std::string& candidate) { return candidate != failedCamera; });
    const std::string& chosen = pick == candidates.end() ? candidates.front() : *pick;
    if (canReceiveFrames(chosen)) {
        setCameraProgram({chosen}, chosen, CameraTransition::cut);
    } else {
        clearActiveCameraState();
    }
    if (failedCamera && single == failedCamera) {
        armFailoverReturn(failedCamera, chosen);
    }
}

bool RoomReceiver::shouldPromoteArrivingCamera(std::string_view identity) {
    const std::string key(identity);
    if (failoverReturnApplies(key, std::nullopt)) {
        return true;
    }
    if (!active_) {
        return true;
    }
    // A pending return has been ruled out above, so a running program is not interrupted by an
    // arrival.
    if (!program_.empty()) {
        return false;
    }
    if (*active_ == identity) {
        return true;
    }
    // The program is empty but a primary is still named. If that is A and B arrives, B is promoted
    // only when A cannot deliver frames.
    return !canReceiveFrames(*active_);
}

// MARK: Camera orders

std::vector<std::string> RoomReceiver::sortedRest(const IdentitySet& taken, bool includePaused,
                                                  bool includePlayback) const {
    // A set, because one identity may appear in several of the collections below and must be
    // listed once.
    IdentitySet rest;
    const auto consider = [&](const std::string& identity) {
        if (taken.contains(identity)) {
            return;
        }
        if (includePaused ? (pausedIdentities_.contains(identity) || canReceiveFrames(identity))
                          : canReceiveFrames(identity)) {
            rest.insert(identity);
        }
    };
    for (const auto& identity : subscribedVideoTrackIdentities) {
        consider(identity);
    }
    for (const auto& [identity, source] : localVideoSources) {
        consider(identity);
    }
    for (const auto& identity : playback_.identities()) {
        if (includePlayback || !isPlayedRecording(identity)) {
            consider(identity);
        }
    }
    // Pausing erases a camera's subscription entry, so a paused remote camera may be found in this
    // set alone.
    if (includePaused) {
        for (const auto& identity : pausedIdentities_) {
            consider(identity);
        }
    }
    return {rest.begin(), rest.end()};
}

std::vector<std::string> RoomReceiver::orderedCameraIDs(bool includePlayback) const {
    std::vector<std::string> ordered;
    orderedCameraIDs(includePlayback, ordered);
    return ordered;
}

void RoomReceiver::orderedCameraIDs(bool includePlayback, std::vector<std::string>& ordered) const {
    // Entries are assigned in place and looked up by a linear search, so a list that stays
    // alike costs no allocation.
    std::size_t count = 0;
    const auto put = [&](const std::string& identity) {
        // Only the first count entries belong to this run; anything after them is left from the
        // caller's earlier list and must not count as a duplicate.
        if (!canReceiveFrames(identity) || (!includePlayback && isPlayedRecording(identity)) ||
            std::find(ordered.begin(), ordered.begin() + std::ptrdiff_t(count), identity) !=
                ordered.begin() + std::ptrdiff_t(count)) {
            return;
        }
        if (count < ordered.size()) {
            ordered[count].assign(identity);
        } else {
            ordered.push_back(identity);
        }
        ++count;
    };
    if (store) {
        for (const auto& slot : store->slots()) {
            put(slot.identity);
        }
    }
    // Marks where slot order ends. Slots [C, A] with further cameras D and B give [C, A, B, D].
    const std::size_t inSlots = count;
    for (const auto& identity : subscribedVideoTrackIdentities) {
        put(identity);
    }
    for (const auto& [identity, source] : localVideoSources) {
        put(identity);
    }
    for (const auto& identity : playback_.identities()) {
        put(identity);
    }
    // Leftover entries have to go before the sort, or they would be mixed in with the current
    // ones.
    ordered.resize(count);
    std::sort(ordered.begin() + std::ptrdiff_t(inSlots), ordered.end());
}

std::vector<std::string> RoomReceiver::orderedCameraIDsIncludingPaused() const {
    std::vector<std::string> ordered;
    IdentitySet taken;
    if (store) {
        for (const auto& slot : store->slots()) {
            const auto& identity = slot.identity;
            // Paused cameras keep their slot position here. The taken set prevents duplicates now
            // and keeps sortedRest from listing these cameras again.
            if (!taken.contains(identity) && !isPlayedRecording(identity) &&
                (pausedIdentities_.contains(identity) || canReceiveFrames(identity))) {
                taken.insert(identity);
                ordered.push_back(identity);
            }
        }
    }
    auto rest = sortedRest(taken, true, false);
    ordered.insert(ordered.end(), rest.begin(), rest.end());
    return ordered;
}

// MARK: Freshness and the live mix

bool RoomReceiver::isCameraFresh(const std::string& identity, double at) const {
    // Local sources and recordings count as fresh here, since frame times are judged for watched
    // remote cameras only.
    return !isWatchedRemote(identity) || !freshness.isStalled(identity, at);
}

std::vector<std::string> RoomReceiver::liveMixIdentities(const std::vector<std::string>& program,
                                                         std::optional<double> at) const {
    if (program.size() <= 1 || (isProgramHeld && isProgramHeld())) {
        return program;
    }
    const double t = at ? *at : now();
    std::vector<std::string> live;
    for (const auto& identity : program) {
        if (isCameraFresh(identity, t)) {
            live.push_back(identity);
        }
    }
    // If B of [A, B] stalls, the result is [A]; if both stall, the full program is returned, so
    // the mix is never reduced to nothing.
    return live.empty() ? program : live;
}

void RoomReceiver::refreshMixIfMembershipChanged() {
    if (program_.size() < 2) {
        failover_.forgetLiveMix();
        return;
    }
    // receiveFrame redraws when a frame arrives, but a member falling silent sends none, so the
    // change is caught here.
    if (failover_.liveMixChanged(liveMixIdentities(program_, std::nullopt))) {
        refreshProgramImage();
    }
}

}  // namespace lumetra
