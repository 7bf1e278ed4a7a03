#pragma once

#include "RoomFront/FrontRoom.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// A client's request as the session reads it, whatever the wire.
struct FrontRequest {
    enum class Type {
        publish,
        unpublish,
        mute,
        subscribe,
        subscribeAnswer,
        updateSubscription,
        unsubscribe,
        trickle,
        updateMetadata,
        data,
        ping,
        leave,
        // The phone SDK's: a publication announced before its media, an offer for the
        // publisher connection as a whole, and the answer for the subscriber connection.
        addTrack,
        offer,
        answer,
        unknown,
    };
    Type type = Type::unknown;
    // As the client wrote it, for the unknown-type error.
    std::string typeName;
    // The request id in the codec's own encoding, repeated verbatim in the answer.
    std::optional<std::string> rid;
    std::string trackSid;
    std::string sdp;
    std::string kind = "video";
    std::string source = "camera";
    int width = 0;
    int height = 0;
    bool simulcast = false;
    bool muted = false;
    // A candidate in the codec's encoding; none for the end of candidates.
    std::optional<std::string> candidate;
    std::string metadata;
    FrontDataPacket packet;
    double ts = 0;
    // The phone SDK's: the client's id of a track it adds, and a ping that wants a pong
    // response rather than a bare pong.
    std::string cid;
    std::vector<FrontVideoLayer> layers;
    bool pingRequest = false;
};

struct FrontCodecError {
    // "bad-request" or "too-large".
    std::string code;
    std::string message;
    std::optional<std::string> rid;
    // The session cannot go on (bytes that are no message of the codec).
    bool fatal = false;
};

// The codec a session speaks, chosen at the upgrade. Pure. An empty message is one the codec
// has no form for, and is not sent.
class FrontCodec {
public:
    struct JoinView {
        std::string room;
        std::string roomSid;
        // The joining session's grants.
        bool canPublish = false;
        bool canSubscribe = false;
        bool canPublishData = false;
        bool canUpdateMetadata = false;
        const FrontParticipant* self = nullptr;
        std::vector<const FrontParticipant*> others;
        bool resumed = false;
        double pingInterval = 5;
        double pingTimeout = 15;
    };

    virtual ~FrontCodec() = default;
    // Messages in binary frames rather than text.
    virtual bool binaryFrames() const { return false; }
    virtual std::expected<FrontRequest, FrontCodecError> decode(const std::string& text) const = 0;

    virtual std::string join(const JoinView& view) const = 0;
    virtual std::string participantJoined(const FrontParticipant& p) const = 0;
    virtual std::string participantLeft(const FrontParticipant& p,
                                        const std::string& reason) const = 0;
    virtual std::string trackPublished(const FrontParticipant& p,
                                       const FrontPublication& publication) const = 0;
    virtual std::string trackUnpublished(const FrontParticipant& p,
                                         const std::string& trackSid) const = 0;
    virtual std::string trackMuted(const FrontParticipant& p, const std::string& trackSid,
                                   bool muted) const = 0;
    virtual std::string publishAnswer(const std::optional<std::string>& rid,
                                      const std::string& trackSid,
                                      const std::string& sdp) const = 0;
    virtual std::string subscribeOffer(const std::optional<std::string>& rid,
                                       const std::string& trackSid,
                                       const std::string& sdp) const = 0;
    virtual std::string subscribed(const std::string& trackSid) const = 0;
    virtual std::string subscriptionFailed(const std::string& trackSid,
                                           const std::string& message) const = 0;
    virtual std::string unsubscribed(const std::string& trackSid,
                                     const std::string& reason) const = 0;
    virtual std::string trickle(const std::string& trackSid,
                                const std::optional<std::string>& candidate) const = 0;
    virtual std::string participantMetadata(const FrontParticipant& p) const = 0;
    virtual std::string data(const FrontDataPacket& packet) const = 0;
    virtual std::string pong(double ts, double serverTs) const = 0;
    virtual std::string pongFor(const FrontRequest& ping, double serverTs) const {
        return pong(ping.ts, serverTs);
    }
    virtual std::string leave(const std::string& reason) const = 0;
    virtual std::string error(const std::optional<std::string>& rid, const std::string& code,
                              const std::string& message) const = 0;
};

}  // namespace lumetra
