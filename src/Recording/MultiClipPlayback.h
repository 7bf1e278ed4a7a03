#pragma once

#include "Platform/Text/UUID.h"
#include "Recording/RecordedClipPlayback.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

// Plays every clip of one recording session at once, each as a camera of its own, on one
// timeline: a clip that began later in the session starts that much later. Paused, resumed and
// sought as a whole; a member whose end is passed stops and is withdrawn, and a seek back into
// it brings it back as a new playback with a new token, so a late end notice of the old one
// changes nothing. Main thread only; members decode on their own queues.
class MultiClipPlayback : public std::enable_shared_from_this<MultiClipPlayback> {
public:
    // How far ahead of a start or a seek the members' frames are scheduled.
    static constexpr double lead = 0.25;

    struct Member {
        Recording recording;
        std::string identity;
    };

    struct Configuration {
        UUID sessionID;
        std::string label;
        std::vector<Recording> recordings;
        std::function<void(const std::string& identity)> onClipEnded;
        std::function<void(const std::string& identity, const std::string& displayName)>
            onClipRevived;
        std::function<std::optional<std::filesystem::path>(const Recording&)> urlFor;
        RecordedClipPlayback::FrameHandler onFrame;
        std::function<void(const std::string& identity, double clipTime)> frameObserver;
        std::function<void()> onAllEnded;
        // Passed to every member.
        RecordedClipPlayback::ScheduleHop scheduleHop;
        PlaybackPacing pacing = PlaybackPacing::system();
        RecordedClipPlayback::ImageMaker makeImage;
    };

    static std::vector<double> startDelays(const std::vector<Recording>& recordings);
    static std::vector<Recording> primaryFirst(std::vector<Recording> recordings);

    static std::shared_ptr<MultiClipPlayback> make(Configuration configuration);
    MultiClipPlayback(const MultiClipPlayback&) = delete;
    MultiClipPlayback& operator=(const MultiClipPlayback&) = delete;

    const UUID& sessionID() const { return sessionID_; }
    const std::string& label() const { return label_; }
    const std::vector<Member>& members() const { return members_; }
    const std::vector<std::shared_ptr<RecordedClipPlayback>>& playbacks() const {
        return playbacks_;
    }
    const std::set<std::string>& endedIdentities() const { return endedIdentities_; }
    const std::vector<double>& delays() const { return delays_; }
    const std::vector<double>& durations() const { return durations_; }
    const std::optional<double>& pausedPosition() const { return pausedPosition_; }
    bool isStopped() const { return stopped_; }
    std::vector<std::string> identities() const;
    double sessionDuration() const;

    void start();
    double position(double now) const;
    void seek(double target);
    void pause(double now);
    void resume(double now);
    void stop();
    void handleClipEnded(const std::string& identity, std::int64_t token);

private:
    explicit MultiClipPlayback(Configuration configuration);

    std::shared_ptr<RecordedClipPlayback> makePlayback(std::size_t index, double sharedWallStart,
                                                       double startOffset,
                                                       std::optional<double> pausedStart);
    void revive(std::size_t index, double startWait, double clipOffset);

    const UUID sessionID_;
    const std::string label_;
    Configuration configuration_;
    std::vector<Member> members_;
    std::vector<std::shared_ptr<RecordedClipPlayback>> playbacks_;
    std::set<std::string> endedIdentities_;
    std::vector<double> delays_;
    std::vector<double> durations_;
    std::vector<std::int64_t> memberTokens_;
    double anchorWall_ = 0;
    double anchorPosition_ = 0;
    std::optional<double> pausedPosition_;
    bool stopped_ = false;
    bool notifiedAllEnded_ = false;
};

}  // namespace lumetra
