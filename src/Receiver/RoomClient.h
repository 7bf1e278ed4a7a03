#pragma once

#include "CameraBookkeeping/TrackStatistics.h"
#include "Platform/Media/PackedPixels.h"
#include "Receiver/VideoRenderer.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// The five connection states of a room client.
enum class RoomConnectionState { disconnected, connecting, reconnecting, connected, disconnecting };

// A failed room request, with a text for the operator.
struct RoomClientError {
    std::string description;
};

// One decoded picture of a remote video track. The pixels stay valid while owner is held, so an
// image can wrap them without a copy.
struct RoomVideoFrame {
    PackedPixels pixels;
    std::shared_ptr<const void> owner;
    VideoRotation rotation = VideoRotation::rotation0;
    // Seconds on the client's media clock.
    double timestamp = 0;
};

using RoomVideoRenderer = VideoRenderer<RoomVideoFrame>;

// Receives a track's statistics while reporting is on; called on the client's threads.
class TrackStatisticsDelegate {
public:
    virtual ~TrackStatisticsDelegate() = default;
    virtual void didUpdateStatistics(const TrackStatistics& statistics) = 0;
};

// A subscribed remote video track. Renderers and delegates are held until removed; they are
// called on the client's threads and never after their removal has returned. Any thread.
class RemoteVideoTrack {
public:
    virtual ~RemoteVideoTrack() = default;

    virtual std::string sid() const = 0;
    virtual void addRenderer(std::shared_ptr<RoomVideoRenderer> renderer) = 0;
    virtual void removeRenderer(const std::shared_ptr<RoomVideoRenderer>& renderer) = 0;
    virtual void addStatisticsDelegate(std::shared_ptr<TrackStatisticsDelegate> delegate) = 0;
    virtual void removeStatisticsDelegate(
        const std::shared_ptr<TrackStatisticsDelegate>& delegate) = 0;
    // Statistics reporting is off until switched on for the track.
    virtual void setStatisticsReporting(bool enabled) = 0;
};

enum class RoomTrackKind { audio, video, data };

// A remote participant's publication as the client saw it when the snapshot was taken.
struct RemoteTrackPublication {
    std::string sid;
    std::string name;
    RoomTrackKind kind = RoomTrackKind::video;
    bool isSubscribed = false;
    bool isMuted = false;
    // Whether the publisher sends more than one layer.
    bool isSimulcast = false;
};

// A remote participant as the client saw it when the snapshot was taken. The identity is the
// one the server verified; none for a participant without one.
struct RemoteParticipantSnapshot {
    std::optional<std::string> identity;
    std::string sid;
    std::optional<std::string> metadata;
    std::vector<RemoteTrackPublication> publications;

    // The video publications, in the client's order.
    std::vector<RemoteTrackPublication> videoPublications() const {
        std::vector<RemoteTrackPublication> video;
        for (const RemoteTrackPublication& publication : publications) {
            if (publication.kind == RoomTrackKind::video) {
                video.push_back(publication);
            }
        }
        return video;
    }
};

// Room options, fixed when the client is made.
struct RoomClientOptions {
    // Each video renderer's adaptiveStreamSize picks the size (or layer) asked of the sender.
    bool adaptiveStream = true;
    bool dynacast = true;
    bool stopLocalTrackOnUnpublish = true;
    bool suspendLocalVideoTrackOnBackground = true;
    bool endToEndEncryption = false;
    // Per track, switched on with RemoteVideoTrack::setStatisticsReporting.
    bool reportRemoteTrackStatistics = false;
    bool singlePeerConnection = false;
};

// Options of one connect call. Times are in seconds.
struct RoomConnectOptions {
    bool autoSubscribe = false;
    // The client's own repair of a dropped signalling connection.
    int reconnectAttempts = 10;
    double reconnectAttemptDelay = 0.3;
    double reconnectMaxDelay = 7;
    double socketConnectTimeout = 10;
    double primaryTransportConnectTimeout = 10;
    double publisherTransportConnectTimeout = 10;
    std::vector<std::string> iceServers;
    enum class ICETransportPolicy { all, relay };
    ICETransportPolicy iceTransportPolicy = ICETransportPolicy::all;
    bool dscpMarking = false;
    bool microphone = false;
    int protocolVersion = 16;
};

// How a data packet is sent: its topic, reliable or not, and to whom (everyone when empty).
struct RoomDataPublishOptions {
    std::string topic;
    bool reliable = true;
    std::vector<std::string> destinationIdentities;
};

// What a room client reports. Every member is called on the client's own threads, one event at
// a time and in the order they happened; the snapshots are taken when the event happened.
class RoomClientDelegate {
public:
    virtual ~RoomClientDelegate() = default;

    virtual void connectionStateChanged(RoomConnectionState /*state*/,
                                        RoomConnectionState /*previous*/) {}
    virtual void participantConnected(const RemoteParticipantSnapshot& /*participant*/) {}
    virtual void participantDisconnected(const RemoteParticipantSnapshot& /*participant*/) {}
    virtual void trackPublished(const RemoteParticipantSnapshot& /*participant*/,
                                const RemoteTrackPublication& /*publication*/) {}
    virtual void trackUnpublished(const RemoteParticipantSnapshot& /*participant*/,
                                  const RemoteTrackPublication& /*publication*/) {}
    // track: none when the subscribed track is not a video track.
    virtual void trackSubscribed(const RemoteParticipantSnapshot& /*participant*/,
                                 const RemoteTrackPublication& /*publication*/,
                                 std::shared_ptr<RemoteVideoTrack> /*track*/) {}
    virtual void trackUnsubscribed(const RemoteParticipantSnapshot& /*participant*/,
                                   const RemoteTrackPublication& /*publication*/,
                                   std::shared_ptr<RemoteVideoTrack> /*track*/) {}
    virtual void trackSubscriptionFailed(const RemoteParticipantSnapshot& /*participant*/,
                                         const std::string& /*trackSID*/,
                                         const RoomClientError& /*error*/) {}
    virtual void trackMuteChanged(const RemoteParticipantSnapshot& /*participant*/,
                                  const RemoteTrackPublication& /*publication*/, bool /*muted*/) {}
    virtual void participantMetadataChanged(const RemoteParticipantSnapshot& /*participant*/,
                                            const std::optional<std::string>& /*metadata*/) {}
    // sender: the verified identity of the sending participant, none when it has none.
    virtual void dataReceived(const std::vector<std::uint8_t>& /*bytes*/,
                              const std::string& /*topic*/,
                              const std::optional<std::string>& /*sender*/) {}
};

// A subscribe-only client of one room. Completions run on the client's own threads; each runs
// once, also when the client is destroyed first (with an error). Any thread.
class RoomClient {
public:
    using Completion = std::function<void(std::expected<void, RoomClientError> result)>;

    virtual ~RoomClient() = default;

    // Set before the first connect; held for the client's life.
    virtual void setDelegate(std::shared_ptr<RoomClientDelegate> delegate) = 0;

    // Completes when connected, or with the reason it could not connect.
    virtual void connect(const std::string& url, const std::string& token,
                         const RoomConnectOptions& options, Completion completion) = 0;
    // Completes once disconnected; at once when it was not connected.
    virtual void disconnect(std::function<void()> completion) = 0;
    virtual RoomConnectionState connectionState() const = 0;

    // The remote participants now in the room, in no defined order.
    virtual std::vector<RemoteParticipantSnapshot> remoteParticipants() const = 0;
    // Subscribes or unsubscribes one publication (its SID is unique in the room).
    virtual void setSubscribed(const std::string& publicationSID, bool subscribed,
                               Completion completion) = 0;

    virtual void publishData(std::vector<std::uint8_t> bytes, const RoomDataPublishOptions& options,
                             Completion completion) = 0;
};

// Makes the application's room client with its options.
using RoomClientFactory = std::function<std::unique_ptr<RoomClient>(const RoomClientOptions&)>;

}  // namespace lumetra
