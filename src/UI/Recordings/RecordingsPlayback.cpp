/*
 * Starts and stops playback in the store and links the store's callbacks to a receiver that may go
 * away at any time. Starting registers an identity directly in the store's callback and puts the
 * returned generation in a box; frames and ends are posted to the main queue instead. The end
 * callback takes the generation from that box, so each start makes its own box and shares it
 * between the two. The receiver is held weakly, and a callback that finds it gone leaves it at
 * that.
 */
#include "UI/Recordings/RecordingsPlayback.h"

#include "Platform/Runtime/MainQueue.h"
#include "UI/Recordings/PlaybackGenerationBox.h"
#include "UI/Recordings/RecordingTexts.h"

namespace lumetra {

namespace {

using WeakReceiver = std::weak_ptr<PlaybackReceiver>;

// A frame, on a later turn of the main queue: dropped for a retired identity, and registering
// an identity again that the receiver no longer lists.
PlaybackStore::FrameCallback frameHop(WeakReceiver weak, MainQueue& queue,
                                      std::optional<std::string> displayName,
                                      std::string reRegisterName) {
    return [weak, queue = &queue, displayName, reRegisterName](const std::string& identity,
                                                               const Image& image) {
        // identity and image are captured by value because the task runs after the callback's
        // references may have ended.
        queue->post([weak, displayName, reRegisterName, identity, image] {
            auto receiver = weak.lock();
            if (!receiver) {
                return;
            }
            if (displayName) {
                receiver->setPlaybackDisplayName(identity, *displayName);
            }
            // Must come before the registration below, or a frame still queued when its identity
            // was retired would list it again.
            if (receiver->isRetiredPlaybackIdentity(identity)) {
                return;
            }
            if (!receiver->isPlaybackIdentity(identity)) {
                (void)receiver->registerPlaybackIdentity(identity, reRegisterName, true);
            }
            receiver->receiveFrame(image, identity);
        });
    };
}

// An end: the generation read at once, the unregistration on the main queue.
PlaybackStore::EndCallback endHop(WeakReceiver weak, MainQueue& queue,
                                  std::shared_ptr<PlaybackGenerationBox> box) {
    return [weak, queue = &queue, box](const std::string& identity) {
        // Read now, not in the task: by then the box could hold a later registration's generation.
        const auto generation = box->generation(identity);
        queue->post([weak, identity, generation] {
            if (auto receiver = weak.lock()) {
                receiver->unregisterPlaybackIdentity(identity, generation);
            }
        });
    };
}

}  // namespace

// The store and the queue are kept by reference and must outlive this object; the callbacks handed
// to the store also point to the queue.
RecordingsPlayback::RecordingsPlayback(PlaybackStore& store,
                                       std::weak_ptr<PlaybackReceiver> receiver,
                                       MainQueue& mainQueue)
    : store_(store), receiver_(std::move(receiver)), mainQueue_(mainQueue) {}

void RecordingsPlayback::play(const Recording& recording) {
    // Asking for the clip that is already playing stops it, so one call serves as a toggle.
    if (store_.activePlaybackRecordingID() == recording.id) {
        store_.stopPlayback();
        return;
    }
    const std::string label = RecordingTexts::clipDisplayName(recording.displayLabel);
    auto box = std::make_shared<PlaybackGenerationBox>();
    store_.startPlayback(
        recording,
        [weak = receiver_, label, box](const std::string& identity) {
            if (auto receiver = weak.lock()) {
                box->store(identity, receiver->registerPlaybackIdentity(identity, label, true));
            }
        },
        frameHop(receiver_, mainQueue_, label, label), endHop(receiver_, mainQueue_, box));
}

void RecordingsPlayback::playSession(const RecordingSessionGroup& group) {
    if (store_.activeSessionPlaybackID() == group.id) {
        store_.stopPlayback();
        return;
    }
    auto box = std::make_shared<PlaybackGenerationBox>();
    // Names come from the store for each member, so frameHop gets no display name to set.
    store_.startSessionPlayback(
        group,
        [weak = receiver_, box](const std::string& identity, const std::string& name,
                                bool promote) {
            if (auto receiver = weak.lock()) {
                box->store(identity, receiver->registerPlaybackIdentity(identity, name, promote));
            }
        },
        frameHop(receiver_, mainQueue_, std::nullopt, ""), endHop(receiver_, mainQueue_, box));
}

void RecordingsPlayback::activateSessionClip(const Recording& recording) {
    if (!store_.activeSessionPlaybackID()) {
        return;
    }
    auto receiver = receiver_.lock();
    if (!receiver) {
        return;
    }
    for (const auto& [member, identity] : store_.activeSessionPlaybackMembers()) {
        if (member.id != recording.id) {
            continue;
        }
        // A member that cannot receive frames is not cut to; the active camera state is cleared
        // instead. A recording outside the session matches no member and changes nothing.
        if (receiver->canReceiveFrames(identity)) {
            receiver->cutCameraProgram({identity}, identity);
        } else {
            receiver->clearActiveCameraState();
        }
        return;
    }
}

}  // namespace lumetra
