#pragma once

#include "Platform/Runtime/Signal.h"
#include "Room/CameraReceiver.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// The camera receiver for the cameras of this computer (the demo camera, recordings played back
// as cameras): each camera's newest frame, the program camera and the taps told of its frames.
// The room's cameras, compositions and transitions come with LiveKitReceiver, which takes this
// role over. Observable (its cameras). Main thread.
class LocalCameraReceiver final : public CameraReceiver, public ObservableObject {
public:
    static constexpr std::size_t retiredCapacity = 64;

    // The cameras connected now (every registered local camera); the activity guard and the
    // show's liveness count them.
    const IdentitySet& connectedIdentities() const { return playback_; }

    std::optional<std::string> activeCameraIdentity() const override { return active_; }
    const IdentitySet& playbackIdentities() const override { return playback_; }
    std::optional<Image> latestImage() const override;
    std::optional<Image> latestImage(int slot) const override;
    // Compositions are the room receiver's: none here.
    std::optional<Image> renderComposition(const CameraComposition& composition,
                                           const SlotSelections& slotSelections,
                                           Effect* faceZoom) override;
    bool isCompositionProgramActive() const override { return compositionActive_; }
    void setCompositionProgramActive(bool active) override { compositionActive_ = active; }
    const IdentitySet& compositionProgramIdentities() const override { return compositionIDs_; }
    void setCompositionProgramIdentities(IdentitySet identities) override;
    // Local cameras have no frame sinks to assign.
    void syncFrameSinkRoles() override {}
    double remoteZoomScale() const override { return 1; }
    bool hasCameraTransition() const override { return false; }
    bool hasProgramSignal() const override;
    void setProgramFrameTap(const void* owner, std::function<void()> tap) override;
    void removeProgramFrameTap(const void* owner) override;
    std::int64_t registerPlaybackIdentity(std::string_view identity, std::string_view displayName,
                                          bool promoteToActive) override;
    void unregisterPlaybackIdentity(std::string_view identity,
                                    std::optional<std::int64_t> generation) override;
    const std::vector<std::string>& retiredPlaybackIdentities() const override { return retired_; }
    // A frame of a camera that is not registered is dropped.
    void receiveFrame(const Image& image, std::string_view identity) override;

    // The name a camera was registered under.
    std::optional<std::string> displayName(std::string_view identity) const;
    // Renames a registered camera; its registration stays. Nothing for one not registered.
    void setDisplayName(std::string_view identity, std::string_view name);

    // --- The program camera set and the paused cameras ---
    // Every local camera is online: a registered camera that is not paused delivers frames.
    const std::optional<std::string>& activeIdentity() const { return active_; }
    // The program set; the active identity is its primary.
    const std::vector<std::string>& programIdentities() const { return program_; }
    // Emitted after the active identity or the program set changed.
    Signal<>& activeCameraChanges() { return activeCameraChanges_; }
    const IdentitySet& pausedIdentities() const { return paused_; }
    bool canReceiveFrames(std::string_view identity) const;
    // The cameras that deliver frames, in registration (slot) order.
    std::vector<std::string> orderedCameraIDs() const;
    // In registration order, the paused ones included.
    std::vector<std::string> orderedCameraIDsIncludingPaused() const;
    // The identities become the program set, primary (or the first) its active camera.
    void setCameraProgram(std::vector<std::string> identities, std::optional<std::string> primary);
    void clearActiveCameraState();
    // A paused camera is taken up again; any other is paused, and the next camera that
    // delivers frames takes the program over when it was the program camera.
    void togglePauseCamera(std::string_view identity);

    // --- All cameras at once ---
    enum class Mode { running, paused };
    Mode mode() const { return mode_; }
    // Paused, every camera's newest frame is dropped and frames coming in are ignored until
    // resume; registrations and the program set stay.
    void pause();
    void resume();
    // Frames taken in since the receiver was made (not published).
    std::uint64_t framesReceived() const { return framesReceived_; }
    // Counts the camera's frames taken in; 0 for a camera that is not registered.
    std::uint64_t frameVersion(std::string_view identity) const;
    struct LatestFrame {
        std::string identity;
        Image image;
        std::uint64_t version = 0;
    };
    // Every camera with a newest frame, in registration order.
    std::vector<LatestFrame> latestFrames() const;
    // The size of the camera's newest frame.
    std::optional<Size> latestFrameSize(std::string_view identity) const;

private:
    struct Camera {
        std::string identity;
        std::string displayName;
        std::int64_t registration = 0;
        std::optional<Image> latest;
        std::uint64_t frameVersion = 0;
    };
    Camera* find(std::string_view identity);
    const Camera* find(std::string_view identity) const;

    // In registration order: the slot numbers count over them.
    std::vector<Camera> cameras_;
    IdentitySet playback_;
    std::vector<std::string> retired_;
    std::optional<std::string> active_;
    std::vector<std::string> program_;
    IdentitySet paused_;
    Mode mode_ = Mode::running;
    std::uint64_t framesReceived_ = 0;
    Signal<> activeCameraChanges_;
    std::int64_t lastRegistration_ = 0;
    bool compositionActive_ = false;
    IdentitySet compositionIDs_;
    std::map<const void*, std::function<void()>> taps_;
    std::vector<const void*> tapOwners_;
};

}  // namespace lumetra
