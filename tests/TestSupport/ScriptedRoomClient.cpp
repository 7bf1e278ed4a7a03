/*
 * Plays a room client and its video tracks in memory. Requests are recorded under a mutex;
 * subscriptions and data are answered inside the call, while connects and held disconnects wait
 * until the test releases them. Completions, renderers and delegates are called with the mutex
 * released, because they may call back into the same object and the mutex is not recursive.
 * Connection state changes pass through emitState, which stores the new state before it tells the
 * delegate.
 */
#include "TestSupport/ScriptedRoomClient.h"

#include <algorithm>
#include <utility>

namespace lumetra::testing {

void ScriptedVideoTrack::addRenderer(std::shared_ptr<RoomVideoRenderer> renderer) {
    std::lock_guard guard(lock_);
    // Duplicates are kept: a renderer added twice gets each frame twice.
    renderers_.push_back(std::move(renderer));
}

void ScriptedVideoTrack::removeRenderer(const std::shared_ptr<RoomVideoRenderer>& renderer) {
    std::lock_guard guard(lock_);
    // Removes every entry for this same object, and does nothing if there is none.
    std::erase(renderers_, renderer);
}

void ScriptedVideoTrack::addStatisticsDelegate(std::shared_ptr<TrackStatisticsDelegate> delegate) {
    std::lock_guard guard(lock_);
    delegates_.push_back(std::move(delegate));
}

void ScriptedVideoTrack::removeStatisticsDelegate(
    const std::shared_ptr<TrackStatisticsDelegate>& delegate) {
    std::lock_guard guard(lock_);
    std::erase(delegates_, delegate);
}

void ScriptedVideoTrack::setStatisticsReporting(bool enabled) {
    std::lock_guard guard(lock_);
    reporting_ = enabled;
}

void ScriptedVideoTrack::deliver(int width, int height) {
    // Four bytes per pixel, all 0x80, alpha included: a 4 × 2 frame has 32 bytes in rows of 16.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0x80);
    RoomVideoFrame frame;
    frame.pixels = {pixels->data(), width, height, width * 4, PixelFormat::rgba};
    // The pixels field only points into the buffer, so the frame carries the buffer itself along
    // as its owner.
    frame.owner = pixels;
    std::vector<std::shared_ptr<RoomVideoRenderer>> renderers;
    {
        std::lock_guard guard(lock_);
        // The copy lets a renderer add or remove renderers while it draws. One removed meanwhile
        // still gets this frame, and the copy keeps it alive until then.
        renderers = renderers_;
    }
    for (const auto& renderer : renderers) {
        renderer->render(frame);
    }
}

void ScriptedVideoTrack::report(const TrackStatistics& statistics) {
    std::vector<std::shared_ptr<TrackStatisticsDelegate>> delegates;
    {
        std::lock_guard guard(lock_);
        // While reporting is off, statistics are dropped, not kept for later.
        if (!reporting_) {
            return;
        }
        delegates = delegates_;
    }
    for (const auto& delegate : delegates) {
        delegate->didUpdateStatistics(statistics);
    }
}

std::size_t ScriptedVideoTrack::rendererCount() const {
    std::lock_guard guard(lock_);
    return renderers_.size();
}

bool ScriptedVideoTrack::hasRenderer(const std::shared_ptr<RoomVideoRenderer>& renderer) const {
    std::lock_guard guard(lock_);
    return std::find(renderers_.begin(), renderers_.end(), renderer) != renderers_.end();
}

std::size_t ScriptedVideoTrack::delegateCount() const {
    std::lock_guard guard(lock_);
    return delegates_.size();
}

bool ScriptedVideoTrack::statisticsReporting() const {
    std::lock_guard guard(lock_);
    return reporting_;
}

void ScriptedRoomClient::setDelegate(std::shared_ptr<RoomClientDelegate> delegate) {
    std::lock_guard guard(lock_);
    delegate_ = std::move(delegate);
}

void ScriptedRoomClient::connect(const std::string& url, const std::string& token,
                                 const RoomConnectOptions& options, Completion completion) {
    std::lock_guard guard(lock_);
    ConnectCall call{url, token, options};
    // The log keeps the call for good, while the entry queued below goes once it is answered. The
    // copy must come before the move.
    connectLog_.push_back(call);
    connects_.emplace_back(std::move(call), std::move(completion));
}

bool ScriptedRoomClient::answerConnect(std::expected<void, RoomClientError> result) {
    Completion completion;
    {
        std::lock_guard guard(lock_);
        if (connects_.empty()) {
            return false;
        }
        completion = std::move(connects_.front().second);
        // Taken off the queue before its completion runs, so a completion that connects again adds
        // a new entry and does not meet its own.
        connects_.pop_front();
    }
    // The state changes before the completion runs, so the completion already finds the client
    // connected. A failure leaves the state alone and tells the delegate nothing.
    if (result) {
        emitState(RoomConnectionState::connected);
    }
    completion(std::move(result));
    return true;
}

std::size_t ScriptedRoomClient::connectsInFlight() const {
    std::lock_guard guard(lock_);
    return connects_.size();
}

std::vector<ScriptedRoomClient::ConnectCall> ScriptedRoomClient::connects() const {
    std::lock_guard guard(lock_);
    return connectLog_;
}

// The completion is moved away only when held, so the direct path below still has it to call. The
// count goes up in both cases.
void ScriptedRoomClient::disconnect(std::function<void()> completion) {
    bool hold;
    {
        std::lock_guard guard(lock_);
        ++disconnects_;
        hold = holdDisconnects_;
        if (hold) {
            heldDisconnects_.push_back(std::move(completion));
        }
    }
    if (!hold) {
        endSession();
        completion();
    }
}

void ScriptedRoomClient::endSession() {
    // Keeps the two reports to one pair per session: when two held disconnects finish in a row,
    // the second finds the state already disconnected and only completes.
    if (connectionState() == RoomConnectionState::disconnected) {
        return;
    }
    emitState(RoomConnectionState::disconnecting);
    emitState(RoomConnectionState::disconnected);
}

// Affects later disconnects only: those already held stay so until finishDisconnects, even after
// hold is turned off.
void ScriptedRoomClient::holdDisconnects(bool hold) {
    std::lock_guard guard(lock_);
    holdDisconnects_ = hold;
}

void ScriptedRoomClient::finishDisconnects() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard guard(lock_);
        // Empties the list before any completion runs, so a disconnect made from one of them, if
        // held, waits for the next finishDisconnects.
        held = std::exchange(heldDisconnects_, {});
    }
    for (auto& completion : held) {
        endSession();
        completion();
    }
}

int ScriptedRoomClient::disconnectCount() const {
    std::lock_guard guard(lock_);
    return disconnects_;
}

RoomConnectionState ScriptedRoomClient::connectionState() const {
    std::lock_guard guard(lock_);
    return state_;
}

std::vector<RemoteParticipantSnapshot> ScriptedRoomClient::remoteParticipants() const {
    std::lock_guard guard(lock_);
    return participants_;
}

void ScriptedRoomClient::setParticipants(std::vector<RemoteParticipantSnapshot> participants) {
    std::lock_guard guard(lock_);
    participants_ = std::move(participants);
}

// Holds for every later request on this SID, unsubscribing included; nothing takes it back.
void ScriptedRoomClient::failSubscriptionOf(const std::string& sid) {
    std::lock_guard guard(lock_);
    failingSIDs_.insert(sid);
}

// Records the request even when it is set to fail. Success changes neither the participant list
// nor raises a track event; the test does both itself.
void ScriptedRoomClient::setSubscribed(const std::string& publicationSID, bool subscribed,
                                       Completion completion) {
    bool fails;
    {
        std::lock_guard guard(lock_);
        subscriptions_.push_back({publicationSID, subscribed});
        fails = failingSIDs_.contains(publicationSID);
    }
    if (fails) {
        completion(std::unexpected(RoomClientError{"subscription failed"}));
    } else {
        completion({});
    }
}

std::vector<ScriptedRoomClient::SubscriptionRequest> ScriptedRoomClient::subscriptionRequests()
    const {
    std::lock_guard guard(lock_);
    return subscriptions_;
}

void ScriptedRoomClient::publishData(std::vector<std::uint8_t> bytes,
                                     const RoomDataPublishOptions& options, Completion completion) {
    {
        std::lock_guard guard(lock_);
        // The bytes are copied one for one into the string, so zero bytes survive too.
        published_.push_back({std::string(bytes.begin(), bytes.end()), options});
    }
    completion({});
}

std::vector<ScriptedRoomClient::Published> ScriptedRoomClient::published() const {
    std::lock_guard guard(lock_);
    return published_;
}

void ScriptedRoomClient::clearPublished() {
    std::lock_guard guard(lock_);
    published_.clear();
}

void ScriptedRoomClient::emitState(RoomConnectionState state) {
    RoomConnectionState previous;
    std::shared_ptr<RoomClientDelegate> delegate;
    {
        std::lock_guard guard(lock_);
        // Swaps the state in one step under the lock, so the previous state reported is the one
        // replaced. Emitting the current state again still notifies, with both values equal.
        previous = std::exchange(state_, state);
        // The copy keeps the delegate alive through the call even if setDelegate replaces it
        // meanwhile.
        delegate = delegate_;
    }
    if (delegate) {
        delegate->connectionStateChanged(state, previous);
    }
}

// The publications all carry the name "camera" and keep the order of videoSIDs; with no SIDs the
// participant has none.
RemoteParticipantSnapshot scriptedParticipant(std::optional<std::string> identity, std::string sid,
                                              std::vector<std::string> videoSIDs,
                                              std::optional<std::string> metadata) {
    RemoteParticipantSnapshot participant{
        std::move(identity), std::move(sid), std::move(metadata), {}};
    for (auto& videoSID : videoSIDs) {
        participant.publications.push_back({std::move(videoSID), "camera", RoomTrackKind::video});
    }
    return participant;
}

}  // namespace lumetra::testing
