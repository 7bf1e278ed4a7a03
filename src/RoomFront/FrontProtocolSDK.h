#pragma once

#include "RoomFront/FrontCodec.h"

#include <map>

namespace lumetra {

// The phone SDK's room signalling: protobuf messages in binary WebSocket frames on "/rtc"
// (docs/ROOM_FRONT_PROTOCOL.md, "The phone SDK's codec"). Room changes reach the SDK as
// participant updates; answers the SDK has no message for are empty.
class FrontProtocolSDK final : public FrontCodec {
public:
    // What the SDK's clients are told: the protocol the receiver speaks, whatever higher one a
    // client offers.
    static constexpr int protocolVersion = 16;
    static constexpr std::size_t messageLimit = 64 * 1024;
    static constexpr std::size_t sdpLimit = 32 * 1024;
    static constexpr std::size_t candidateLimit = 16 * 1024;
    static constexpr std::size_t payloadLimit = 16 * 1024;

    // An upgrade's query names the SDK's "protocol" and "sdk" items.
    static bool isSDKQuery(const std::map<std::string, std::string>& query);

    bool binaryFrames() const override { return true; }
    std::expected<FrontRequest, FrontCodecError> decode(const std::string& bytes) const override;

    std::string join(const JoinView& view) const override;
    std::string participantJoined(const FrontParticipant& p) const override;
    std::string participantLeft(const FrontParticipant& p,
                                const std::string& reason) const override;
    std::string trackPublished(const FrontParticipant& p,
                               const FrontPublication& publication) const override;
    std::string trackUnpublished(const FrontParticipant& p,
                                 const std::string& trackSid) const override;
    std::string trackMuted(const FrontParticipant& p, const std::string& trackSid,
                           bool muted) const override;
    std::string publishAnswer(const std::optional<std::string>& rid, const std::string& trackSid,
                              const std::string& sdp) const override;
    std::string subscribeOffer(const std::optional<std::string>& rid, const std::string& trackSid,
                               const std::string& sdp) const override;
    std::string subscribed(const std::string& trackSid) const override;
    std::string subscriptionFailed(const std::string& trackSid,
                                   const std::string& message) const override;
    std::string unsubscribed(const std::string& trackSid, const std::string& reason) const override;
    std::string trickle(const std::string& trackSid,
                        const std::optional<std::string>& candidate) const override;
    std::string participantMetadata(const FrontParticipant& p) const override;
    // A data packet for the subscriber connection's data channels, never the WebSocket.
    std::string data(const FrontDataPacket& packet) const override;
    std::string pong(double ts, double serverTs) const override;
    std::string pongFor(const FrontRequest& ping, double serverTs) const override;
    // The reasons of the front's ends; "media-server-lost" and "resume-refused" ask for a
    // full reconnect, every other reason for none.
    std::string leave(const std::string& reason) const override;
    std::string error(const std::optional<std::string>& rid, const std::string& code,
                      const std::string& message) const override;

    // The answer to an add-track request: the client's id and the publication as published.
    std::string trackPublishedResponse(const std::string& cid,
                                       const FrontPublication& publication) const;
    // A data packet the SDK sent on a publisher data channel: topic, payload, destinations and
    // kind; the sender is left for the caller to stamp (what the packet says is ignored).
    std::expected<FrontDataPacket, FrontCodecError> decodeData(const std::string& bytes) const;
};

}  // namespace lumetra
