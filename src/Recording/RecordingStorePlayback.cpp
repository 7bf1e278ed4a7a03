// The recording store's playback of clips and sessions as cameras.

#include "Recording/PlaybackTimeline.h"
#include "Recording/RecordingStore.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

// Starts one looping clip and returns the generation that its end notice will carry. Asking again
// for the clip that is already in the playing state changes nothing: the current generation comes
// back and the handlers passed in are dropped. Otherwise a running session or clip is stopped
// first, which keeps at most one playback active.
std::int64_t RecordingStore::startPlayback(const Recording& recording, IdentityHandler onStart,
                                           RecordedClipPlayback::FrameHandler onFrame,
                                           IdentityHandler onEnd) {
    if (activePlayback_ && activePlayback_->recording().id == recording.id &&
        activePlayback_->state() == RecordedClipPlayback::State::playing) {
        return playbackGeneration_;
    }
    if (auto session = activeSessionPlayback_) {
        session->stop();
        setActiveSessionPlayback(nullptr);
    }
    // The stopped clip stays in activePlayback_ until setActivePlayback below replaces it, so the
    // position timer runs on across a change of clip.
    if (auto clip = activePlayback_) {
        clip->stop();
    }
    // Raised before the callbacks are built, because they capture it. If clip A started as
    // generation 4 and this start makes 5, a late end notice from A still carries 4 and
    // handlePlaybackEnded ignores it.
    const std::int64_t generation = ++playbackGeneration_;
    const std::string identity = PlaybackTimeline::cameraIdentity(recording);

    RecordedClipPlayback::Configuration c;
    c.recording = recording;
    c.identity = identity;
    c.url = fileURL(recording);
    c.loops = true;
    c.scheduleHop = [queue = mainQueue_](RecordedClipPlayback::WorkItem work) {
        queue->post(std::move(work));
    };
    c.onFrame = std::move(onFrame);
    // The caller's handler runs first and whatever the generation; only the store's own state
    // depends on it. That part goes through the main queue with the store held weakly, so a notice
    // that outlives the store is harmless to it.
    c.onEnd = [onEnd = std::move(onEnd), weak = weak_from_this(), queue = mainQueue_,
               generation](const std::string& ended) {
        if (onEnd) {
            onEnd(ended);
        }
        queue->post(weak, [ended, generation](RecordingStore& store) {
            store.handlePlaybackEnded(ended, generation);
        });
    };
    c.pacing = playbackPacing;
    c.makeImage = playbackImageMaker;
    auto playback = RecordedClipPlayback::make(std::move(c));
    // The playback is published and onStart has the camera identity before start() is called, so
    // the identity is known by the time frames are produced.
    setActivePlayback(playback);
    if (onStart) {
        onStart(identity);
    }
    playback->start();
    return generation;
}

std::int64_t RecordingStore::startSessionPlayback(const RecordingSessionGroup& group,
                                                  RegisterIdentity registerIdentity,
                                                  RecordedClipPlayback::FrameHandler onFrame,
                                                  IdentityHandler unregisterIdentity) {
    // A session counts as still running while it is not stopped and at least one member has not
    // ended. With three clips, two ended returns the current generation; all three ended falls
    // through and starts the session afresh.
    if (auto session = activeSessionPlayback_;
        session && session->sessionID() == group.id && !session->isStopped() &&
        session->endedIdentities().size() < session->playbacks().size()) {
        return playbackGeneration_;
    }
    if (auto clip = activePlayback_) {
        clip->stop();
        setActivePlayback(nullptr);
    }
    if (auto session = activeSessionPlayback_) {
        session->stop();
    }
    const std::int64_t generation = ++playbackGeneration_;

    MultiClipPlayback::Configuration c;
    c.sessionID = group.id;
    c.label = group.label;
    c.recordings = group.recordings;
    c.onClipEnded = unregisterIdentity;
    // A clip that ended was withdrawn through unregisterIdentity, so it has to be registered again
    // when it comes back. It passes false for promote, unlike the first member at the start.
    c.onClipRevived = [registerIdentity](const std::string& identity,
                                         const std::string& displayName) {
        if (registerIdentity) {
            registerIdentity(identity, displayName, false);
        }
    };
    c.urlFor = [weak = weak_from_this()](
                   const Recording& recording) -> std::optional<std::filesystem::path> {
        auto store = weak.lock();
        // Cannot be read, so the member ends.
        return store ? store->fileURL(recording) : std::filesystem::path("/dev/null");
    };
    c.onFrame = std::move(onFrame);
    c.onAllEnded = [weak = weak_from_this(), queue = mainQueue_, id = group.id, generation] {
        queue->post(weak, [id, generation](RecordingStore& store) {
            store.handleSessionPlaybackEnded(id, generation);
        });
    };
    c.scheduleHop = [queue = mainQueue_](RecordedClipPlayback::WorkItem work) {
        queue->post(std::move(work));
    };
    c.pacing = playbackPacing;
    c.makeImage = playbackImageMaker;
    auto session = MultiClipPlayback::make(std::move(c));
    const auto& members = session->members();
    // Every member is registered before session->start(), and only the first asks to be promoted.
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (registerIdentity) {
            registerIdentity(members[i].identity,
                             PlaybackTimeline::cameraDisplayName(members[i].recording), i == 0);
        }
    }
    setActiveSessionPlayback(session);
    session->start();
    return generation;
}

// Raises the generation even when nothing plays, and does so before the stops, so end notices
// already queued or caused by stopping no longer match. The setters publish only when there was
// something to clear.
void RecordingStore::stopPlayback() {
    ++playbackGeneration_;
    if (auto clip = activePlayback_) {
        clip->stop();
    }
    setActivePlayback(nullptr);
    if (auto session = activeSessionPlayback_) {
        session->stop();
    }
    setActiveSessionPlayback(nullptr);
}

// Matches by identifier, either the session itself or a single clip that belongs to it; a playback
// of anything else goes on.
void RecordingStore::stopPlaybackOf(const RecordingSessionGroup& group) {
    const bool sessionPlays =
        activeSessionPlayback_ && activeSessionPlayback_->sessionID() == group.id;
    const bool clipPlays =
        activePlayback_ &&
        std::any_of(group.recordings.begin(), group.recordings.end(), [&](const Recording& row) {
            return row.id == activePlayback_->recording().id;
        });
    if (sessionPlays || clipPlays) {
        stopPlayback();
    }
}

// Clears the clip only if both generation and identity still match. The generation is what tells
// apart two runs of the same recording, whose identity may be equal.
void RecordingStore::handlePlaybackEnded(const std::string& identity, std::int64_t generation) {
    if (generation == playbackGeneration_ && activePlayback_ &&
        activePlayback_->identity() == identity) {
        setActivePlayback(nullptr);
    }
}

void RecordingStore::handleSessionPlaybackEnded(const UUID& sessionID, std::int64_t generation) {
    if (generation == playbackGeneration_ && activeSessionPlayback_ &&
        activeSessionPlayback_->sessionID() == sessionID) {
        setActiveSessionPlayback(nullptr);
    }
}

// Computed at the moment of the call from the monotonic clock, not stored; nothing is returned
// when no playback is active.
std::optional<double> RecordingStore::playbackPosition() const {
    if (activeSessionPlayback_) {
        return activeSessionPlayback_->position(monotonicNow_());
    }
    if (activePlayback_) {
        return activePlayback_->position(monotonicNow_());
    }
    return std::nullopt;
}

std::optional<double> RecordingStore::playbackDuration() const {
    if (activeSessionPlayback_) {
        return activeSessionPlayback_->sessionDuration();
    }
    if (activePlayback_) {
        return std::max(activePlayback_->recording().durationSeconds, 0.0);
    }
    return std::nullopt;
}

bool RecordingStore::isPlaybackPaused() const {
    if (activeSessionPlayback_) {
        return activeSessionPlayback_->pausedPosition().has_value();
    }
    return activePlayback_ && activePlayback_->isPaused();
}

// The tick is raised at once so that observers read the new state without waiting for the timer,
// up to 0.25 seconds away.
void RecordingStore::pausePlayback() {
    const double now = monotonicNow_();
    if (activeSessionPlayback_) {
        activeSessionPlayback_->pause(now);
    }
    if (activePlayback_) {
        activePlayback_->pause(now);
    }
    raisePlaybackPositionTick();
}

void RecordingStore::resumePlayback() {
    const double now = monotonicNow_();
    if (activeSessionPlayback_) {
        activeSessionPlayback_->resume(now);
    }
    if (activePlayback_) {
        activePlayback_->resume(now);
    }
    raisePlaybackPositionTick();
}

// A session receives the position as given, while a clip's is limited here to its length: in a 12
// second clip, 15 becomes 12 and -3 becomes 0.
void RecordingStore::seekPlayback(double position) {
    if (activeSessionPlayback_) {
        activeSessionPlayback_->seek(position);
    } else if (activePlayback_) {
        const double duration = std::max(activePlayback_->recording().durationSeconds, 0.0);
        // NaN would pass through std::clamp unchanged, so any position that is not finite,
        // infinity included, goes to the start.
        const double target = std::isfinite(position) ? std::clamp(position, 0.0, duration) : 0;
        activePlayback_->seek(target, monotonicNow_(), 0, true);
    }
    raisePlaybackPositionTick();
}

// Assign activePlayback_ only through here: the change is announced before the value moves, and
// the position timer follows it.
void RecordingStore::setActivePlayback(std::shared_ptr<RecordedClipPlayback> playback) {
    if (playback == activePlayback_) {
        updatePositionTimer();
        return;
    }
    publishChange();
    activePlayback_ = std::move(playback);
    updatePositionTimer();
}

void RecordingStore::setActiveSessionPlayback(std::shared_ptr<MultiClipPlayback> playback) {
    if (playback == activeSessionPlayback_) {
        updatePositionTimer();
        return;
    }
    publishChange();
    activeSessionPlayback_ = std::move(playback);
    updatePositionTimer();
}

void RecordingStore::updatePositionTimer() {
    if (activePlayback_ || activeSessionPlayback_) {
        // A timer already running is kept, so replacing one playback with another does not restart
        // its period.
        if (!positionTimer_.isActive()) {
            positionTimer_ = mainQueue_->scheduleRepeating(
                playbackPositionTickPeriod, weak_from_this(),
                [](RecordingStore& store) { store.raisePlaybackPositionTick(); });
        }
    } else {
        positionTimer_.cancel();
    }
}

// The counter carries no position; its change only prompts observers to read playbackPosition()
// again.
void RecordingStore::raisePlaybackPositionTick() {
    publishChange();
    ++playbackPositionTick_;
}

}  // namespace lumetra
