/*
 * Sets the boundary between a session and its wire format. decode turns one text message into a
 * FrontRequest or a FrontCodecError, and the other methods turn room events and answers into text
 * that the caller sends. FrontRequest is one flat struct for all request types, with type telling
 * them apart. An rid read by decode can go back through publishAnswer, subscribeOffer or error,
 * which ties the answer to its request.
 */
#pragma once

#include "Room/Front/FrontRoom.h"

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
        unknown,
    };
    // Starts as unknown, so a request whose type was never set does not pass for publish, the
    // first enumerator.
    Type type = Type::unknown;
    // As the client wrote it, for the unknown-type error.
    std::string typeName;
    // The request id in the codec's own encoding, repeated verbatim in the answer.
    std::optional<std::string> rid;
    std::string trackSid;
    std::string sdp;
    // The defaults here stand unless the decoder sets the field, so a request without kind and
    // source reads as camera video.
    std::string kind = "video";
    std::string source = "camera";
    // 0 by 0 means that no size was set.
    int width = 0;
    int height = 0;
    bool simulcast = false;
    bool muted = false;
    // A candidate in the codec's encoding; none for the end of candidates.
    std::optional<std::string> candidate;
    std::string metadata;
    FrontDataPacket packet;
    double ts = 0;
};

struct FrontCodecError {
    // "bad-request" or "too-large".
    std::string code;
    std::string message;
    // Lets the error answer name the request it refuses; none when no id was read.
    std::optional<std::string> rid;
};

// The codec a session speaks, chosen at the upgrade. Pure.
class FrontCodec {
public:
    // The input of join. It borrows its participants through plain pointers, so they must stay
    // alive until join returns.
    struct JoinView {
        std::string room;
        const FrontParticipant* self = nullptr;
        std::vector<const FrontParticipant*> others;
        bool resumed = false;
        double pingInterval = 5;
        // With the defaults, three ping intervals fit into one timeout (3 × 5 = 15).
        double pingTimeout = 15;
    };

    // Virtual, so that deleting a codec through this base also runs the derived destructor.
    virtual ~FrontCodec() = default;
    // Failure comes back as a value, so the caller must check the result before reading the
    // request.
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
    // This message and the two after it take no rid; the trackSid is what links them to a
    // subscription.
    virtual std::string subscribed(const std::string& trackSid) const = 0;
    virtual std::string subscriptionFailed(const std::string& trackSid,
                                           const std::string& message) const = 0;
    virtual std::string unsubscribed(const std::string& trackSid,
                                     const std::string& reason) const = 0;
    // An absent candidate marks the end of candidates, as in FrontRequest.
    virtual std::string trickle(const std::string& trackSid,
                                const std::optional<std::string>& candidate) const = 0;
    virtual std::string participantMetadata(const FrontParticipant& p) const = 0;
    virtual std::string data(const FrontDataPacket& packet) const = 0;
    // Both times are doubles, so arguments passed in the wrong order still compile.
    virtual std::string pong(double ts, double serverTs) const = 0;
    virtual std::string leave(const std::string& reason) const = 0;
    virtual std::string error(const std::optional<std::string>& rid, const std::string& code,
                              const std::string& message) const = 0;
};

}  // namespace lumetra
