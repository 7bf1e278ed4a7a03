/*
 * Declares the JSON codec that implements FrontCodec: decode turns a client's text into a request
 * or an error, and the other methods turn room events into text to send. It holds limits but no
 * data, so one instance can serve several sessions.
 */
#pragma once

#include "RoomFront/FrontCodec.h"

namespace lumetra {

// Version 1 of our JSON protocol, subprotocol "lumetra-room.1" (docs/ROOM_FRONT_PROTOCOL.md).
class FrontProtocolV1 final : public FrontCodec {
public:
    static constexpr const char* subprotocol = "lumetra-room.1";
    // In bytes, and inclusive: 32768 pass and 32769 are refused as "too-large". Applies to the SDP
    // of publish and of subscribe-answer.
    static constexpr std::size_t sdpLimit = 32 * 1024;
    // Shared by the payload of a data message and the rewritten candidate of a trickle.
    static constexpr std::size_t payloadLimit = 16 * 1024;

    // An unknown type is a success with typeName set, so the caller has to check the type itself.
    std::expected<FrontRequest, FrontCodecError> decode(const std::string& text) const override;

    std::string join(const JoinView& view) const override;
    std::string participantJoined(const FrontParticipant& p) const override;
    std::string participantLeft(const FrontParticipant& p,
                                const std::string& reason) const override;
    // Describes the publication as announced whatever its flag says.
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
    // No candidate means that there are no more.
    std::string trickle(const std::string& trackSid,
                        const std::optional<std::string>& candidate) const override;
    std::string participantMetadata(const FrontParticipant& p) const override;
    std::string data(const FrontDataPacket& packet) const override;
    std::string pong(double ts, double serverTs) const override;
    std::string leave(const std::string& reason) const override;
    std::string error(const std::optional<std::string>& rid, const std::string& code,
                      const std::string& message) const override;
};

}  // namespace lumetra
