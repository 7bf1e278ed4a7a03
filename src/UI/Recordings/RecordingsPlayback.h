#pragma once

#include "Platform/Image/Image.h"
#include "Recording/Recording.h"
#include "Recording/RecordingSessionGroup.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra {

class MainQueue;

// What the panel's playback needs of the camera receiver. Main thread.
class PlaybackReceiver {
public:
    virtual ~PlaybackReceiver() = default;
    virtual std::int64_t registerPlaybackIdentity(std::string_view identity,
                                                  std::string_view displayName,
                                                  bool promoteToActive) = 0;
    virtual void unregisterPlaybackIdentity(std::string_view identity,
                                            std::optional<std::int64_t> generation) = 0;
    virtual void receiveFrame(const Image& image, std::string_view identity) = 0;
    virtual bool canReceiveFrames(std::string_view identity) const = 0;
    // The program to these cameras with a cut.
    virtual void cutCameraProgram(std::vector<std::string> identities, std::string primary) = 0;
    virtual void clearActiveCameraState() = 0;
    virtual bool isPlaybackIdentity(std::string_view identity) const = 0;
    virtual bool isRetiredPlaybackIdentity(std::string_view identity) const = 0;
    virtual void setPlaybackDisplayName(std::string_view identity, std::string_view name) = 0;
};

// What it needs of the recording store's playback. Main thread, except where noted.
class PlaybackStore {
public:
    using Member = std::pair<Recording, std::string>;
    using FrameCallback = std::function<void(const std::string& identity, const Image& image)>;
    // Any thread.
    using EndCallback = std::function<void(const std::string& identity)>;

    virtual ~PlaybackStore() = default;
    virtual std::optional<UUID> activePlaybackRecordingID() const = 0;
    virtual std::optional<UUID> activeSessionPlaybackID() const = 0;
    virtual std::vector<Member> activeSessionPlaybackMembers() const = 0;
    virtual void startPlayback(const Recording& recording,
                               std::function<void(const std::string& identity)> onStart,
                               FrameCallback onFrame, EndCallback onEnd) = 0;
    virtual void startSessionPlayback(
        const RecordingSessionGroup& group,
        std::function<void(const std::string& identity, const std::string& name, bool promote)>
            registerIdentity,
        FrameCallback onFrame, EndCallback unregisterIdentity) = 0;
    virtual void stopPlayback() = 0;
};

// The recordings panel's three playback operations: a clip or a whole session played back as
// cameras of the show (a second press stops it), and one clip of a playing session cut to the
// program. Every callback holds the receiver weakly; frames and ends reach it through one hop
// to the main queue each, and an end carries the generation of its own registration, so a late
// end of a replaced playback leaves the newer registration alone. Main thread.
class RecordingsPlayback {
public:
    RecordingsPlayback(PlaybackStore& store, std::weak_ptr<PlaybackReceiver> receiver,
                       MainQueue& mainQueue);

    void play(const Recording& recording);
    void playSession(const RecordingSessionGroup& group);
    void activateSessionClip(const Recording& recording);

private:
    PlaybackStore& store_;
    std::weak_ptr<PlaybackReceiver> receiver_;
    MainQueue& mainQueue_;
};

}  // namespace lumetra
