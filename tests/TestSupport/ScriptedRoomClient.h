#pragma once

#include "Receiver/RoomClient.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra::testing {

// A remote video track whose frames and statistics the test delivers, from any thread.
class ScriptedVideoTrack final : public RemoteVideoTrack {
public:
    explicit ScriptedVideoTrack(std::string sid) : sid_(std::move(sid)) {}

    std::string sid() const override { return sid_; }
    void addRenderer(std::shared_ptr<RoomVideoRenderer> renderer) override;
    void removeRenderer(const std::shared_ptr<RoomVideoRenderer>& renderer) override;
    void addStatisticsDelegate(std::shared_ptr<TrackStatisticsDelegate> delegate) override;
    void removeStatisticsDelegate(
        const std::shared_ptr<TrackStatisticsDelegate>& delegate) override;
    void setStatisticsReporting(bool enabled) override;

    // A width × height frame to every attached renderer.
    void deliver(int width, int height);
    void report(const TrackStatistics& statistics);

    std::size_t rendererCount() const;
    bool hasRenderer(const std::shared_ptr<RoomVideoRenderer>& renderer) const;
    std::size_t delegateCount() const;
    bool statisticsReporting() const;

private:
    const std::string sid_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<RoomVideoRenderer>> renderers_;
    std::vector<std::shared_ptr<TrackStatisticsDelegate>> delegates_;
    bool reporting_ = false;
};

// A room client the test scripts: connects wait for the test's answer, the participants are
// what the test lists, subscription requests succeed unless told otherwise, and every request
// is recorded. Events go to the delegate through emit*, from the calling thread.
class ScriptedRoomClient final : public RoomClient {
public:
    struct ConnectCall {
        std::string url;
        std::string token;
        RoomConnectOptions options;
    };
    struct SubscriptionRequest {
        std::string sid;
        bool subscribed = false;
    };
    struct Published {
        std::string text;
        RoomDataPublishOptions options;
    };

    void setDelegate(std::shared_ptr<RoomClientDelegate> delegate) override;
    void connect(const std::string& url, const std::string& token,
                 const RoomConnectOptions& options, Completion completion) override;
    void disconnect(std::function<void()> completion) override;
    RoomConnectionState connectionState() const override;
    std::vector<RemoteParticipantSnapshot> remoteParticipants() const override;
    void setSubscribed(const std::string& publicationSID, bool subscribed,
                       Completion completion) override;
    void publishData(std::vector<std::uint8_t> bytes, const RoomDataPublishOptions& options,
                     Completion completion) override;

    // Answers the oldest connect in flight; false when none is. Success reports connected.
    bool answerConnect(std::expected<void, RoomClientError> result);
    std::size_t connectsInFlight() const;
    std::vector<ConnectCall> connects() const;
    // A disconnect of a connected session reports it ended. Held disconnects complete only
    // through finishDisconnects.
    void holdDisconnects(bool hold);
    void finishDisconnects();
    int disconnectCount() const;

    void setParticipants(std::vector<RemoteParticipantSnapshot> participants);
    void failSubscriptionOf(const std::string& sid);
    std::vector<SubscriptionRequest> subscriptionRequests() const;
    std::vector<Published> published() const;
    void clearPublished();

    // The state change with the state before it.
    void emitState(RoomConnectionState state);
    RoomClientDelegate& events() const { return *delegate_; }

private:
    // A connected session reports disconnecting, then disconnected.
    void endSession();

    mutable std::mutex lock_;
    std::shared_ptr<RoomClientDelegate> delegate_;
    std::deque<std::pair<ConnectCall, Completion>> connects_;
    std::vector<ConnectCall> connectLog_;
    std::vector<std::function<void()>> heldDisconnects_;
    bool holdDisconnects_ = false;
    int disconnects_ = 0;
    RoomConnectionState state_ = RoomConnectionState::disconnected;
    std::vector<RemoteParticipantSnapshot> participants_;
    std::set<std::string> failingSIDs_;
    std::vector<SubscriptionRequest> subscriptions_;
    std::vector<Published> published_;
};

// A participant with one video publication per SID.
RemoteParticipantSnapshot scriptedParticipant(std::optional<std::string> identity, std::string sid,
                                              std::vector<std::string> videoSIDs = {},
                                              std::optional<std::string> metadata = {});

}  // namespace lumetra::testing
