#pragma once

#include "CameraBookkeeping/CameraEvent.h"
#include "Platform/Image/Image.h"
#include "Platform/Text/UUID.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class Effect;
struct CameraComposition;

// The camera receiver (RoomReceiver) as the program picture, the program views and the local
// sources such as the demo source reach it. Main thread.
class CameraReceiver {
public:
    using IdentitySet = std::set<std::string, std::less<>>;
    // Slot identifier to camera identity.
    using SlotSelections = std::map<UUID, std::string>;

    virtual ~CameraReceiver() = default;

    // --- The program source ---
    // The program camera, if any.
    virtual std::optional<std::string> activeCameraIdentity() const = 0;
    // Identities registered as local playback or synthetic cameras.
    virtual const IdentitySet& playbackIdentities() const = 0;
    // The newest program image: one camera, or the camera mix with its transition.
    virtual std::optional<Image> latestImage() const = 0;
    // The newest image of the camera in slot number `slot` (from 1 over the ordered camera
    // identities, playback included); none out of range or without an image.
    virtual std::optional<Image> latestImage(int slot) const = 0;
    // Composes the composition's slots into one image; faceZoom, when given, runs per slot.
    virtual std::optional<Image> renderComposition(const CameraComposition& composition,
                                                   const SlotSelections& slotSelections,
                                                   Effect* faceZoom) = 0;
    // The record that a composition is on air and which cameras it shows.
    virtual bool isCompositionProgramActive() const = 0;
    virtual void setCompositionProgramActive(bool active) = 0;
    virtual const IdentitySet& compositionProgramIdentities() const = 0;
    virtual void setCompositionProgramIdentities(IdentitySet identities) = 0;
    // Re-assigns each camera sink's role (program or standby).
    virtual void syncFrameSinkRoles() = 0;
    // The centre zoom a phone asked for; 1 for none.
    virtual double remoteZoomScale() const = 0;

    // --- What the program views read ---
    // A camera transition is running.
    virtual bool hasCameraTransition() const = 0;
    // The program has a live picture.
    virtual bool hasProgramSignal() const = 0;
    // Called on the main thread whenever a new program frame arrives; one per owner.
    virtual void setProgramFrameTap(const void* owner, std::function<void()> tap) = 0;
    virtual void removeProgramFrameTap(const void* owner) = 0;

    // --- Local cameras ---
    // Registers (or registers again) a local camera; returns its new registration number.
    virtual std::int64_t registerPlaybackIdentity(std::string_view identity,
                                                  std::string_view displayName,
                                                  bool promoteToActive) = 0;
    // With a registration number, does nothing when the identity was registered again since.
    virtual void unregisterPlaybackIdentity(std::string_view identity,
                                            std::optional<std::int64_t> generation) = 0;
    // Identities unregistered since their last registration, oldest first, at most 64.
    virtual const std::vector<std::string>& retiredPlaybackIdentities() const = 0;
    // The image as that camera's newest frame.
    virtual void receiveFrame(const Image& image, std::string_view identity) = 0;

    // --- Recording: hooks the application points at the recording store ---
    // Called for every frame taken in, with its camera's identity.
    std::function<void(std::string_view identity, const Image& image)> recordingTap;
    // A camera joined, left or was failed over.
    std::function<void(const CameraEvent& event)> onCameraEvent;
    // The camera is being recorded (its sink then counts as program).
    std::function<bool(std::string_view identity)> isRecordingCamera;
};

}  // namespace lumetra
