#pragma once

#include "UI/Recordings/RecordingsPlayback.h"

#include <memory>

namespace lumetra {

class RoomReceiver;
class RecordingStore;

// The recording store as the panel's playback sees it. Holds the store weakly: once the store
// is gone, nothing plays and nothing starts. Main thread.
class StorePlaybackAdapter final : public PlaybackStore {
public:
    explicit StorePlaybackAdapter(std::weak_ptr<RecordingStore> store);

    std::optional<UUID> activePlaybackRecordingID() const override;
    std::optional<UUID> activeSessionPlaybackID() const override;
    std::vector<Member> activeSessionPlaybackMembers() const override;
    void startPlayback(const Recording& recording,
                       std::function<void(const std::string& identity)> onStart,
                       FrameCallback onFrame, EndCallback onEnd) override;
    void startSessionPlayback(
        const RecordingSessionGroup& group,
        std::function<void(const std::string& identity, const std::string& name, bool promote)>
            registerIdentity,
        FrameCallback onFrame, EndCallback unregisterIdentity) override;
    void stopPlayback() override;

private:
    std::weak_ptr<RecordingStore> store_;
};

// The camera receiver as the panel's playback sees it: the playback cameras are its
// registered identities. Holds the receiver weakly. Main thread.
class LocalReceiverPlaybackAdapter final : public PlaybackReceiver {
public:
    explicit LocalReceiverPlaybackAdapter(std::weak_ptr<RoomReceiver> receiver);

    std::int64_t registerPlaybackIdentity(std::string_view identity, std::string_view displayName,
                                          bool promoteToActive) override;
    void unregisterPlaybackIdentity(std::string_view identity,
                                    std::optional<std::int64_t> generation) override;
    void receiveFrame(const Image& image, std::string_view identity) override;
    bool canReceiveFrames(std::string_view identity) const override;
    void cutCameraProgram(std::vector<std::string> identities, std::string primary) override;
    void clearActiveCameraState() override;
    bool isPlaybackIdentity(std::string_view identity) const override;
    bool isRetiredPlaybackIdentity(std::string_view identity) const override;
    void setPlaybackDisplayName(std::string_view identity, std::string_view name) override;

private:
    std::weak_ptr<RoomReceiver> receiver_;
};

}  // namespace lumetra
