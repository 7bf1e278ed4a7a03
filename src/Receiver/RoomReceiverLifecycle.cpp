#include "Platform/Text/UnicodeText.h"
#include "Receiver/RoomReceiver.h"

#include <algorithm>
#include <array>

namespace lumetra {

namespace {

constexpr std::array<std::string_view, 2> modeNames{"running", "paused"};
constexpr std::array<std::string_view, 3> transitionNames{"cut", "dissolve", "flash"};

}  // namespace

std::string_view RoomReceiver::modeRawValue(Mode mode) {
    return modeNames[static_cast<std::size_t>(mode)];
}

std::optional<RoomReceiver::Mode> RoomReceiver::modeFromRawValue(std::string_view raw) {
    const auto found = std::find(modeNames.begin(), modeNames.end(), raw);
    return found == modeNames.end() ? std::nullopt
                                    : std::optional(static_cast<Mode>(found - modeNames.begin()));
}

std::string_view RoomReceiver::transitionRawValue(CameraTransition transition) {
    return transitionNames[static_cast<std::size_t>(transition)];
}

std::optional<CameraTransition> RoomReceiver::transitionFromRawValue(std::string_view raw) {
    const auto found = std::find(transitionNames.begin(), transitionNames.end(), raw);
    return found == transitionNames.end()
               ? std::nullopt
               : std::optional(static_cast<CameraTransition>(found - transitionNames.begin()));
}

bool RoomReceiver::ReceiverActivityFlag::isActive() const {
    std::lock_guard guard(lock_);
    return active_;
}

void RoomReceiver::ReceiverActivityFlag::setActive(bool active) {
    std::lock_guard guard(lock_);
    active_ = active;
}

void RoomReceiver::setStatus(std::string status) {
    if (status != status_) {
        publishChange();
        status_ = std::move(status);
    }
}

std::string RoomReceiver::previewPlaceholder(bool qrVisible) const {
    if (mode_ == Mode::paused) {
        return "Paused \u2014 press Resume to re-connect";
    }
    if (store && !store->slots().empty()) {
        return "Waiting for a paired camera to publish\u2026";
    }
    if (qrVisible) {
        return "Scan the code with a phone to add a camera";
    }
    return "No cameras paired yet \u2014 open the Cameras card to add one.";
}

std::vector<CameraCaptureOption> RoomReceiver::availableCaptureOptions() const {
    const auto found =
        active_ ? captureOptionsByIdentity.find(*active_) : captureOptionsByIdentity.end();
    return found == captureOptionsByIdentity.end() ? std::vector<CameraCaptureOption>{}
                                                   : found->second;
}

void RoomReceiver::setSelectedCapture(std::optional<CameraCaptureOption> option) {
    if (option == selectedCapture_) {
        return;
    }
    publishChange();
    selectedCapture_ = std::move(option);
    // The active local source applies the size here once the local sources land.
    broadcastStageState();
}

// MARK: Start-up and the dial

void RoomReceiver::startServerAndPublishPairing() {
    network_.start(frontPort());
    network_.startWatch([this] { handleNetworkChange(); });
    // The thumbnail refresh starts here with the camera panels' issue.
    startStaleFrameWatchdog();
    prepareWebCameraServerIfNeeded();
    refreshPairingQR(true, false);
    if (mode_ == Mode::running) {
        beginConnect(0);
    }
}

void RoomReceiver::reconnectNow() {
    if (mode_ != Mode::running || isConnected_) {
        return;
    }
    // A connect under way may yet be refused by the server that was starting: that refusal
    // redials at once, once.
    if (!dialBackoffPending_) {
        noteReadyDuringConnect();
        return;
    }
    reconnectBackoff.reset();
    beginConnect(0);
}

bool RoomReceiver::shouldRedial(ConnectionState previous) {
    return previous == ConnectionState::reconnecting || previous == ConnectionState::connected;
}

// MARK: Pause and resume

void RoomReceiver::pause() {
    if (mode_ == Mode::paused) {
        return;
    }
    publishChange();
    ++lifecycleGeneration_;
    mode_ = Mode::paused;
    webCameraActivity.setActive(false);
    setStatus("Paused");
    // The dial stops; the room disconnects in a task that the next dial waits for.
    disconnectRoom();
    dialBackoffPending_ = false;
    reconnectBackoff.reset();
    admittedRemotePublicationSIDs.clear();
    participantSIDsByIdentity.clear();
    webGuests_.forgetConnected();
    // The room's cameras leave; the cameras of this computer stay registered.
    IdentitySet kept;
    for (const auto& identity : connectedIdentities_) {
        if (playback_.contains(identity) || localVideoSources.contains(identity)) {
            kept.insert(identity);
        }
    }
    connectedIdentities_ = std::move(kept);
    isConnected_ = false;
    // The program set empties; the primary stays named.
    program_.clear();
    activeCameraChanges_.emit();
    stopLocalVideoSources(true);
    picture_.setPicture(std::nullopt);
    frames_.clear();
    compositor_.forgetPictures();
    picture_.endTransition();
}

void RoomReceiver::resume() {
    if (mode_ == Mode::running) {
        return;
    }
    publishChange();
    ++lifecycleGeneration_;
    mode_ = Mode::running;
    webCameraActivity.setActive(true);
    prepareWebCameraServerIfNeeded();
    reconnectBackoff.reset();
    beginConnect(0);
    restartLocalVideoSources();
    // A playback primary that is still registered comes back on program, as an arriving
    // camera would: nothing of it arrives again.
    if (active_ && playback_.contains(*active_) && canReceiveFrames(*active_)) {
        setCameraProgram({*active_}, *active_);
    }
    // Without a room to dial, nothing else says what the receiver does now.
    if (!room && status_ == "Paused") {
        setStatus("Idle");
    }
}

}  // namespace lumetra
