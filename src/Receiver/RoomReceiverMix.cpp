/*
 * Answers questions about the picture on program and gives the compositor its view of the
 * receiver. Image requests go out to the compositor or the frame store. The CompositorCameras
 * methods run the other way: the compositor asks them which cameras exist, may deliver frames and
 * are fresh, and they pass each question to the receiver.
 */
#include "Receiver/RoomReceiver.h"

namespace lumetra {

std::optional<Image> RoomReceiver::composedProgramImage(std::optional<double> at) {
    return compositor_.mix(program_, at ? *at : now());
}

std::optional<Image> RoomReceiver::renderComposition(const CameraComposition& composition,
                                                     const SlotSelections& selections,
                                                     Effect* faceZoom) {
    return compositor_.render(composition, selections, faceZoom, picture_.picture());
}

// Slots count from 1 over the ordered cameras, and a slot below 1 or past the end gives no image.
std::optional<Image> RoomReceiver::latestImage(int slot) const {
    if (slot < 1) {
        return std::nullopt;
    }
    const auto cameras = orderedCameraIDs(true);
    if (static_cast<std::size_t>(slot) > cameras.size()) {
        return std::nullopt;
    }
    // Slot 1 reads index 0; with three cameras, slot 4 has already returned above.
    return frames_.imageCopy(cameras[static_cast<std::size_t>(slot) - 1]);
}

// MARK: The compositor's view

void RoomReceiver::CompositorCameras::orderedCameraIDs(std::vector<std::string>& ordered) const {
    receiver_.orderedCameraIDs(true, ordered);
}

bool RoomReceiver::CompositorCameras::canReceiveFrames(std::string_view identity) const {
    return receiver_.canReceiveFrames(identity);
}

const PairedDevicesStore::Slot* RoomReceiver::CompositorCameras::pairedSlot(
    const std::string& identity) const {
    return receiver_.store ? receiver_.store->slot(identity) : nullptr;
}

bool RoomReceiver::CompositorCameras::isCameraFresh(const std::string& identity, double at) const {
    return receiver_.isCameraFresh(identity, at);
}

bool RoomReceiver::CompositorCameras::isProgramHeld() const {
    // An unset hook counts as not held.
    return receiver_.isProgramHeld && receiver_.isProgramHeld();
}

std::chrono::system_clock::time_point RoomReceiver::CompositorCameras::wallNow() const {
    return receiver_.wallClock();
}

void RoomReceiver::CompositorCameras::shownCamerasChanged() {
    receiver_.syncFrameSinkRoles();
}

}  // namespace lumetra
