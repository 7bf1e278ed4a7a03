/*
 * Maps one session clock onto several clip playbacks. The clock is a wall time paired with a
 * session position (anchorWall_, anchorPosition_), and make(), seek() and resume() set it anew.
 * members_, delays_, durations_, memberTokens_ and playbacks_ share one index, so they must keep
 * the same order and length. A member's end comes back through the schedule hop to
 * handleClipEnded(), which checks its token, records the identity in endedIdentities_ and closes
 * the session once every member has ended.
 */
#include "Recording/MultiClipPlayback.h"

#include "Platform/Runtime/MainQueue.h"
#include "Recording/PlaybackTimeline.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

// Delays count from the earliest clip: offsets of 5, 7 and 5.5 give 0, 2 and 0.5. A recording with
// a missing or negative offset counts as 0, which then becomes the earliest, so the others keep
// their full offsets as delays.
std::vector<double> MultiClipPlayback::startDelays(const std::vector<Recording>& recordings) {
    std::vector<double> offsets;
    offsets.reserve(recordings.size());
    for (const Recording& recording : recordings) {
        offsets.push_back(std::max(recording.sessionOffsetSeconds.value_or(0), 0.0));
    }
    if (offsets.empty()) {
        return offsets;
    }
    const double earliest = *std::min_element(offsets.begin(), offsets.end());
    for (double& offset : offsets) {
        offset -= earliest;
    }
    return offsets;
}

// Brings the first recording that starts within lead of the earliest one to the front. It takes
// the first match, not the smallest delay: with delays of 3, 0.1 and 0 the second recording moves
// to the front.
std::vector<Recording> MultiClipPlayback::primaryFirst(std::vector<Recording> recordings) {
    if (recordings.size() < 2) {
        return recordings;
    }
    const std::vector<double> delays = startDelays(recordings);
    for (std::size_t i = 0; i < delays.size(); ++i) {
        if (delays[i] <= lead) {
            // Rotating only the range up to i shifts the recordings before it back by one and
            // leaves all the others in place.
            std::rotate(recordings.begin(), recordings.begin() + std::ptrdiff_t(i),
                        recordings.begin() + std::ptrdiff_t(i) + 1);
            break;
        }
    }
    return recordings;
}

// sessionID_ and label_ are read before configuration_ takes the rest by move. Members are
// initialised in the order of their declaration, so configuration_ has to stay declared after
// those two.
MultiClipPlayback::MultiClipPlayback(Configuration configuration)
    : sessionID_(configuration.sessionID),
      label_(configuration.label),
      configuration_(std::move(configuration)) {
    if (!configuration_.scheduleHop) {
        configuration_.scheduleHop = [](RecordedClipPlayback::WorkItem work) {
            MainQueue::shared().post(std::move(work));
        };
    }
    for (Recording& recording : primaryFirst(std::move(configuration_.recordings))) {
        // Taken before the recording is moved into the member on the next line.
        std::string identity = PlaybackTimeline::cameraIdentity(recording);
        members_.push_back({std::move(recording), std::move(identity)});
    }
    configuration_.recordings.clear();
}

// The playbacks are built here and not in the constructor because makePlayback() calls
// weak_from_this(), which is empty until a shared_ptr owns the object. Built earlier, their end
// notices would reach no session.
std::shared_ptr<MultiClipPlayback> MultiClipPlayback::make(Configuration configuration) {
    std::shared_ptr<MultiClipPlayback> session(new MultiClipPlayback(std::move(configuration)));
    MultiClipPlayback& s = *session;
    const double now = s.configuration_.pacing.now();
    std::vector<Recording> recordings;
    for (const Member& member : s.members_) {
        recordings.push_back(member.recording);
    }
    // Computed from the reordered members, so that each delay has the index of its member.
    s.delays_ = startDelays(recordings);
    for (const Member& member : s.members_) {
        const double duration = member.recording.durationSeconds;
        // A comparison with NaN is false, so NaN needs its own test. A duration of 0 puts the
        // member at its end as soon as a seek reaches its delay.
        s.durations_.push_back(std::isnan(duration) || duration < 0 ? 0 : duration);
    }
    // Filled before the loop below, since makePlayback() copies the member's token into the end
    // callback.
    s.memberTokens_.assign(s.members_.size(), 0);
    s.anchorWall_ = now + lead;
    for (std::size_t i = 0; i < s.members_.size(); ++i) {
        // With now at 100, a member delayed by 2 seconds gets its first frame at 102.25.
        s.playbacks_.push_back(s.makePlayback(i, now + lead + s.delays_[i], 0, std::nullopt));
    }
    return session;
}

std::vector<std::string> MultiClipPlayback::identities() const {
    std::vector<std::string> result;
    for (const Member& member : members_) {
        result.push_back(member.identity);
    }
    return result;
}

double MultiClipPlayback::sessionDuration() const {
    return PlaybackTimeline::sessionDuration(delays_, durations_);
}

// Builds the playback without starting it or storing it; the caller does both. The index must
// already have its current token. The callbacks capture copies and a weak reference, so a member
// never keeps the session alive and can run them from its own queue.
std::shared_ptr<RecordedClipPlayback> MultiClipPlayback::makePlayback(
    std::size_t index, double sharedWallStart, double startOffset,
    std::optional<double> pausedStart) {
    const Member& member = members_[index];
    RecordedClipPlayback::Configuration c;
    c.recording = member.recording;
    c.identity = member.identity;
    c.url = configuration_.urlFor ? configuration_.urlFor(member.recording) : std::nullopt;
    c.sharedWallStart = sharedWallStart;
    c.loops = false;
    c.startOffset = startOffset;
    c.initiallyPausedStartIn = pausedStart;
    if (configuration_.frameObserver) {
        c.frameObserver = [observer = configuration_.frameObserver, identity = member.identity](
                              double clipTime) { observer(identity, clipTime); };
    }
    c.scheduleHop = configuration_.scheduleHop;
    c.onFrame = configuration_.onFrame;
    // The token is captured by value and stays that of this playback when revive() raises the
    // member's. The hop lets the notice be handled apart from the call that ended the clip, which
    // may be a loop over the members in seek() or stop().
    c.onEnd = [weak = weak_from_this(), token = memberTokens_[index],
               hop = configuration_.scheduleHop](const std::string& identity) {
        hop([weak, token, identity] {
            if (auto session = weak.lock()) {
                session->handleClipEnded(identity, token);
            }
        });
    };
    c.pacing = configuration_.pacing;
    c.makeImage = configuration_.makeImage;
    return RecordedClipPlayback::make(std::move(c));
}

void MultiClipPlayback::start() {
    for (const auto& playback : playbacks_) {
        playback->start();
    }
}

// Before the anchor's wall time the position stands still. After a seek to 10 at time 100 the
// anchor is 100.25, so the position is 10 at 100.1 and 13 at 103.25, held within the session's
// length.
double MultiClipPlayback::position(double now) const {
    if (pausedPosition_) {
        return *pausedPosition_;
    }
    const double position = std::clamp(anchorPosition_ + std::max(0.0, now - anchorWall_), 0.0,
                                       std::max(sessionDuration(), 0.0));
    return std::isfinite(position) ? position : 0;
}

void MultiClipPlayback::seek(double target) {
    if (stopped_) {
        return;
    }
    target = std::isfinite(target) ? std::clamp(target, 0.0, std::max(sessionDuration(), 0.0)) : 0;
    const double now = configuration_.pacing.now();
    anchorWall_ = now + lead;
    anchorPosition_ = target;
    // A paused session stays paused and only its frozen position moves.
    if (pausedPosition_) {
        pausedPosition_ = target;
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
        // Session position turned into the member's own time. For a target of 5, a member with
        // delay 2 and duration 10 plays from 3 at once; one with delay 8 plays from 0 after
        // waiting 3 more seconds; one with delay 0 and duration 4 is past its end.
        const double local = target - delays_[i];
        const double duration = std::max(durations_[i], 0.0);
        const double clipOffset = local < 0 ? 0 : std::min(duration, local);
        const double startWait = local < 0 ? -local : 0;
        const bool pastEnd = local >= 0 && duration <= local;
        if (endedIdentities_.contains(members_[i].identity)) {
            // An ended member that is still past its end is left alone, so its end is not
            // announced again.
            if (!pastEnd) {
                revive(i, startWait, clipOffset);
            }
        } else if (pastEnd) {
            // The end notice this causes withdraws the member through handleClipEnded(). A target
            // past the end of all members therefore ends the whole session once their notices have
            // arrived.
            playbacks_[i]->stop();
        } else if (!playbacks_[i]->seek(clipOffset, anchorWall_ + startWait, startWait, false)) {
            // The playback refuses a seek when it is not playing, for instance when it has just
            // run out and its notice is still on the way. The new token makes that notice stale.
            revive(i, startWait, clipOffset);
        }
    }
}

// The token is raised first: the old playback's stop() then reports with a stale token, and
// makePlayback() gives the new one to the replacement.
void MultiClipPlayback::revive(std::size_t index, double startWait, double clipOffset) {
    ++memberTokens_[index];
    playbacks_[index]->stop();
    // While the session is paused the replacement starts paused too, with its remaining wait
    // frozen, and may still show one frame.
    auto playback = makePlayback(index, anchorWall_ + startWait, clipOffset,
                                 pausedPosition_ ? std::optional<double>(startWait) : std::nullopt);
    playbacks_[index] = playback;
    const Member& member = members_[index];
    endedIdentities_.erase(member.identity);
    // Announced before start(), so the listener knows of the camera before its first frame.
    if (configuration_.onClipRevived) {
        configuration_.onClipRevived(member.identity,
                                     PlaybackTimeline::cameraDisplayName(member.recording));
    }
    playback->start();
}

void MultiClipPlayback::pause(double now) {
    if (stopped_ || pausedPosition_) {
        return;
    }
    // Read while pausedPosition_ is still empty, since position() would otherwise return the
    // frozen value. The members get the same now, which keeps them in step.
    pausedPosition_ = position(now);
    for (const auto& playback : playbacks_) {
        playback->pause(now);
    }
}

void MultiClipPlayback::resume(double now) {
    if (stopped_ || !pausedPosition_) {
        return;
    }
    // Moving the anchor to now leaves the pause out of the count: paused at 4 and resumed a minute
    // later, the session goes on from 4.
    anchorWall_ = now;
    anchorPosition_ = *pausedPosition_;
    pausedPosition_.reset();
    for (const auto& playback : playbacks_) {
        playback->resume(now);
    }
}

void MultiClipPlayback::stop() {
    if (stopped_) {
        return;
    }
    // Set before any callback runs, so a call back into stop() or seek() returns at once.
    stopped_ = true;
    // Copied: a member's end notice may not change the list while it is walked.
    const auto playbacks = playbacks_;
    for (const auto& playback : playbacks) {
        playback->stop();
    }
    for (const Member& member : members_) {
        // insert() reports whether the identity was new, so members that ended earlier are not
        // announced twice. The notices from the loop above that arrive later find their identity
        // here and are ignored.
        if (endedIdentities_.insert(member.identity).second && configuration_.onClipEnded) {
            configuration_.onClipEnded(member.identity);
        }
    }
    if (!notifiedAllEnded_) {
        notifiedAllEnded_ = true;
        if (configuration_.onAllEnded) {
            configuration_.onAllEnded();
        }
    }
}

// Drops a notice from a replaced playback or for a member already ended. The last member to end
// stops the session for good: seek() does nothing from then on.
void MultiClipPlayback::handleClipEnded(const std::string& identity, std::int64_t token) {
    auto found = std::find_if(members_.begin(), members_.end(),
                              [&](const Member& member) { return member.identity == identity; });
    if (found == members_.end()) {
        return;
    }
    const auto index = std::size_t(found - members_.begin());
    if (token != memberTokens_[index] || endedIdentities_.contains(identity)) {
        return;
    }
    endedIdentities_.insert(identity);
    if (configuration_.onClipEnded) {
        configuration_.onClipEnded(identity);
    }
    if (endedIdentities_.size() >= playbacks_.size()) {
        stopped_ = true;
        if (!notifiedAllEnded_) {
            notifiedAllEnded_ = true;
            if (configuration_.onAllEnded) {
                configuration_.onAllEnded();
            }
        }
    }
}

}  // namespace lumetra
