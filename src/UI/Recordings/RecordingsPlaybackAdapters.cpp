/*
 * Forwards the panel's playback calls to the recording store and to the camera receiver, both held
 * weakly. Each method locks its pointer first, and the locked shared_ptr keeps the object alive
 * until the call returns. With the target gone, queries answer empty or false, commands do nothing
 * and a registration returns 0, so a caller needs no check of its own. The two adapters share no
 * state; they meet only through the identity strings and callbacks passed in.
 */
#include "UI/Recordings/RecordingsPlaybackAdapters.h"

#include "Receiver/RoomReceiver.h"
#include "Recording/RecordingStore.h"

#include <algorithm>

namespace lumetra {

StorePlaybackAdapter::StorePlaybackAdapter(std::weak_ptr<RecordingStore> store)
    : store_(std::move(store)) {}

std::optional<UUID> StorePlaybackAdapter::activePlaybackRecordingID() const {
    auto store = store_.lock();
    // A store that is gone and a store with no clip playing give the same answer, so a caller
    // cannot tell the two apart.
    if (!store || !store->activePlayback()) {
        return std::nullopt;
    }
    return store->activePlayback()->recording().id;
}

std::optional<UUID> StorePlaybackAdapter::activeSessionPlaybackID() const {
    auto store = store_.lock();
    if (!store || !store->activeSessionPlayback()) {
        return std::nullopt;
    }
    return store->activeSessionPlayback()->sessionID();
}

// Copies each member into a pair of recording and identity, in the store's order, so the result
// stays usable after the session playback ends. An empty vector means no session is playing or the
// store is gone.
std::vector<PlaybackStore::Member> StorePlaybackAdapter::activeSessionPlaybackMembers() const {
    std::vector<Member> members;
    auto store = store_.lock();
    if (!store || !store->activeSessionPlayback()) {
        return members;
    }
    for (const auto& member : store->activeSessionPlayback()->members()) {
        members.emplace_back(member.recording, member.identity);
    }
    return members;
}

// The callbacks are moved on only when the store can be locked. Otherwise they are destroyed
// uncalled at return: no start, frame or end arrives, so a caller must not wait for onEnd. The
// store's own result is dropped.
void StorePlaybackAdapter::startPlayback(const Recording& recording,
                                         std::function<void(const std::string& identity)> onStart,
                                         FrameCallback onFrame, EndCallback onEnd) {
    if (auto store = store_.lock()) {
        (void)store->startPlayback(recording, std::move(onStart), std::move(onFrame),
                                   std::move(onEnd));
    }
}

void StorePlaybackAdapter::startSessionPlayback(
    const RecordingSessionGroup& group,
    std::function<void(const std::string& identity, const std::string& name, bool promote)>
        registerIdentity,
    FrameCallback onFrame, EndCallback unregisterIdentity) {
    if (auto store = store_.lock()) {
        (void)store->startSessionPlayback(group, std::move(registerIdentity), std::move(onFrame),
                                          std::move(unregisterIdentity));
    }
}

void StorePlaybackAdapter::stopPlayback() {
    if (auto store = store_.lock()) {
        store->stopPlayback();
    }
}

LocalReceiverPlaybackAdapter::LocalReceiverPlaybackAdapter(std::weak_ptr<RoomReceiver> receiver)
    : receiver_(std::move(receiver)) {}

std::int64_t LocalReceiverPlaybackAdapter::registerPlaybackIdentity(std::string_view identity,
                                                                    std::string_view displayName,
                                                                    bool promoteToActive) {
    auto receiver = receiver_.lock();
    // No registration: an end carrying 0 matches none.
    return receiver ? receiver->registerPlaybackIdentity(identity, displayName, promoteToActive)
                    : 0;
}

// The generation is passed on untouched, nullopt included; comparing it with the current
// registration is left to the receiver.
void LocalReceiverPlaybackAdapter::unregisterPlaybackIdentity(
    std::string_view identity, std::optional<std::int64_t> generation) {
    if (auto receiver = receiver_.lock()) {
        receiver->unregisterPlaybackIdentity(identity, generation);
    }
}

void LocalReceiverPlaybackAdapter::receiveFrame(const Image& image, std::string_view identity) {
    if (auto receiver = receiver_.lock()) {
        receiver->receiveFrame(image, identity);
    }
}

bool LocalReceiverPlaybackAdapter::canReceiveFrames(std::string_view identity) const {
    auto receiver = receiver_.lock();
    return receiver && receiver->canReceiveFrames(identity);
}

void LocalReceiverPlaybackAdapter::cutCameraProgram(std::vector<std::string> identities,
                                                    std::string primary) {
    // Local cameras have no transitions: a cut is setting the program.
    if (auto receiver = receiver_.lock()) {
        receiver->setCameraProgram(std::move(identities), std::move(primary));
    }
}

void LocalReceiverPlaybackAdapter::clearActiveCameraState() {
    if (auto receiver = receiver_.lock()) {
        receiver->clearActiveCameraState();
    }
}

// The lookup is made with the view itself, so the receiver's container must accept a string_view
// as a key.
bool LocalReceiverPlaybackAdapter::isPlaybackIdentity(std::string_view identity) const {
    auto receiver = receiver_.lock();
    return receiver && receiver->playbackIdentities().contains(identity);
}

bool LocalReceiverPlaybackAdapter::isRetiredPlaybackIdentity(std::string_view identity) const {
    auto receiver = receiver_.lock();
    if (!receiver) {
        return false;
    }
    // A reference into the receiver's data: the shared_ptr locked above has to stay in scope while
    // the list is searched.
    const auto& retired = receiver->retiredPlaybackIdentities();
    return std::find(retired.begin(), retired.end(), identity) != retired.end();
}

// Ends in the receiver's general setDisplayName; nothing here checks that the identity is a
// playback one.
void LocalReceiverPlaybackAdapter::setPlaybackDisplayName(std::string_view identity,
                                                          std::string_view name) {
    if (auto receiver = receiver_.lock()) {
        receiver->setDisplayName(identity, name);
    }
}

}  // namespace lumetra
