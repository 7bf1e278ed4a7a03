/*
 * Translates between protobuf signalling bytes and the front's own requests, participants and
 * packets. Incoming bytes pass a size check and a parse, then become a FrontRequest or
 * FrontDataPacket; outgoing events are built as a SignalResponse, or a DataPacket for data, and
 * serialized. Changes to a participant or its tracks go through one snapshot of the participant,
 * so the caller must alter the participant before asking for the message. The codec keeps no
 * state: request ids and ping times travel out in the decoded request and come back as arguments.
 */
#include "RoomFront/FrontProtocolSDK.h"

#include "Control/LumetraServerVersion.h"

#include <SDKSignal.pb.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {

namespace wire = sdkwire;

namespace {
// Takes the common protobuf base, so it serves SignalResponse and DataPacket alike. The string
// holds raw bytes, zeros included, and must not be handled as C text.
std::string encoded(const google::protobuf::MessageLite& message) {
    std::string out;
    message.SerializeToString(&out);
    return out;
}

// Accepts only the signalling envelope, so a DataPacket cannot be passed here by mistake; data()
// calls encoded directly.
std::string response(const wire::SignalResponse& message) {
    return encoded(message);
}

// A timestamp the SDK sent, back as its 64 bits: the top of the range reads rounded up to 2^63
// as a double, and is written as the largest value.
std::int64_t timestampOf(double ts) {
    // 2^63 is exact as a double, while the largest 64-bit integer is not, so the bound is written
    // as the power itself.
    constexpr double limit = 9223372036854775808.0;
    // The negated test also catches NaN, which fails every comparison. Casting NaN or an
    // out-of-range double to an integer is undefined behaviour.
    if (!(ts < limit))
        return std::numeric_limits<std::int64_t>::max();
    // Strictly less, because -2^63 itself fits and goes through the cast.
    if (ts < -limit)
        return std::numeric_limits<std::int64_t>::min();
    // Whole numbers up to 2^53 come back exactly; beyond that the double has already rounded, so
    // 9007199254740993 returns as 9007199254740992.
    return std::int64_t(ts);
}

// An error that ends the session, with no request id since none can be relied on. The values fill
// FrontCodecError by position, so its field order matters here.
FrontCodecError garbage(std::string message) {
    return {"bad-request", std::move(message), std::nullopt, true};
}

// Shared by participant snapshots and the add-track answer, so both describe a publication alike.
// Any kind but "audio" goes out as video.
void fillTrack(wire::TrackInfo& track, const FrontPublication& publication) {
    track.set_sid(publication.sid);
    track.set_type(publication.kind == "audio" ? wire::AUDIO : wire::VIDEO);
    track.set_source(publication.source == "camera" ? wire::CAMERA : wire::UNKNOWN);
    track.set_muted(publication.muted);
    // A negative size is sent as 0; converted directly, -1 would become 4294967295.
    track.set_width(std::uint32_t(std::max(publication.width, 0)));
    track.set_height(std::uint32_t(std::max(publication.height, 0)));
    track.set_simulcast(publication.simulcast);
    // With no codec known the mime type stays unset; "vp8" is sent as "video/vp8".
    if (!publication.codec.empty())
        track.set_mime_type("video/" + publication.codec);
    for (const auto& layer : publication.layers) {
        auto* out = track.add_layers();
        // Layer numbers are cast without a clamp, so they must already be non-negative. Those read
        // by decode are, with quality held to 0..2.
        out->set_quality(wire::VideoQuality(layer.quality));
        out->set_width(std::uint32_t(layer.width));
        out->set_height(std::uint32_t(layer.height));
        out->set_bitrate(std::uint32_t(layer.bitrate));
    }
}

// A participant as the SDK shows it: only publications whose media is up.
void fillParticipant(wire::ParticipantInfo& info, const FrontParticipant& p,
                     wire::ParticipantInfo::State state) {
    info.set_sid(p.sid);
    info.set_identity(p.identity);
    info.set_metadata(p.metadata);
    info.set_state(state);
    // Follows the announced publications alone: a participant whose single track is still waiting
    // for media is sent with no tracks and as no publisher.
    bool publishing = false;
    for (const auto& publication : p.publications) {
        if (!publication.announced)
            continue;
        fillTrack(*info.add_tracks(), publication);
        publishing = true;
    }
    info.set_is_publisher(publishing);
}

// Sends the participant's whole present state, not a difference. A track change shows only because
// the publications in p have already changed.
std::string update(const FrontParticipant& p,
                   wire::ParticipantInfo::State state = wire::ParticipantInfo::ACTIVE,
                   wire::DisconnectReason reason = wire::UNKNOWN_REASON) {
    wire::SignalResponse message;
    auto* info = message.mutable_update()->add_participants();
    fillParticipant(*info, p, state);
    info->set_disconnect_reason(reason);
    return response(message);
}

// Matches the front's reason words exactly. Words not listed, "resume-refused" among them, give
// UNKNOWN_REASON, though leave still treats that one as a call to reconnect.
wire::DisconnectReason disconnectReason(const std::string& reason) {
    if (reason == "left")
        return wire::CLIENT_INITIATED;
    if (reason == "duplicate-identity")
        return wire::DUPLICATE_IDENTITY;
    if (reason == "server-shutdown")
        return wire::SERVER_SHUTDOWN;
    if (reason == "removed")
        return wire::PARTICIPANT_REMOVED;
    if (reason == "disconnected")
        return wire::SIGNAL_CLOSE;
    if (reason == "media-server-lost")
        return wire::MEDIA_FAILURE;
    if (reason == "bad-request")
        return wire::STATE_MISMATCH;
    return wire::UNKNOWN_REASON;
}

// Turns the decimal text that decode stored back into a number, or none if it cannot be a 32-bit
// id. "0" is a valid result and differs from none.
std::optional<std::uint32_t> requestId(const std::optional<std::string>& rid) {
    // Ten digits are enough for 4294967295, and the length cap keeps the sum below far from
    // overflowing 64 bits.
    if (!rid || rid->empty() || rid->size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : *rid) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    // Ten digits can still be too many: "4294967296" passes the length test and is refused here,
    // where a cast would have made it 0.
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return std::uint32_t(value);
}
}  // namespace

// Only the presence of both keys counts; their values are not looked at.
bool FrontProtocolSDK::isSDKQuery(const std::map<std::string, std::string>& query) {
    return query.contains("protocol") && query.contains("sdk");
}

// Size is checked before parsing, so oversized input costs no parse. Each error returned here is
// fatal, and fields a message does not carry keep FrontRequest's defaults.
std::expected<FrontRequest, FrontCodecError> FrontProtocolSDK::decode(
    const std::string& bytes) const {
    if (bytes.size() > messageLimit)
        return std::unexpected(garbage("message is too large"));
    // Zero bytes are a valid protobuf encoding of a message with nothing set, so the parser alone
    // would let them through.
    if (bytes.empty())
        return std::unexpected(garbage("empty message"));
    wire::SignalRequest message;
    if (!message.ParseFromString(bytes))
        return std::unexpected(garbage("not a signal request"));
    FrontRequest request;
    using C = wire::SignalRequest::MessageCase;
    // Each recognised case fills the request and returns; what leaves the switch is a message with
    // no case the front reads.
    switch (message.message_case()) {
        case C::kOffer:
        case C::kAnswer: {
            const bool offer = message.message_case() == C::kOffer;
            const auto& description = offer ? message.offer() : message.answer();
            // Tighter than the message limit: a 40 KB description passes the first check and is
            // refused here.
            if (description.sdp().size() > sdpLimit)
                return std::unexpected(garbage("sdp is too large"));
            request.type = offer ? FrontRequest::Type::offer : FrontRequest::Type::answer;
            request.typeName = offer ? "offer" : "answer";
            request.sdp = description.sdp();
            // The SDK counts its offers and waits for an answer that names its offer.
            if (description.id() != 0)
                request.rid = std::to_string(description.id());
            return request;
        }
        case C::kTrickle: {
            const auto& trickle = message.trickle();
            if (trickle.candidateinit().size() > candidateLimit)
                return std::unexpected(garbage("candidate is too large"));
            request.type = FrontRequest::Type::trickle;
            request.typeName = "trickle";
            // The subscriber connection is the front's own; the track names the target.
            request.trackSid = trickle.target() == wire::SUBSCRIBER ? "subscriber" : "publisher";
            // An empty candidate stays unset, which is how FrontRequest marks the end of
            // candidates.
            if (!trickle.candidateinit().empty())
                request.candidate = trickle.candidateinit();
            return request;
        }
        case C::kAddTrack: {
            const auto& add = message.add_track();
            if (add.cid().size() > 256 || add.name().size() > 256)
                return std::unexpected(garbage("track name is too large"));
            request.type = FrontRequest::Type::addTrack;
            request.typeName = "add_track";
            request.cid = add.cid();
            // The type and source are narrowed to the words fillTrack compares against, so they
            // map back on the way out.
            request.kind = add.type() == wire::AUDIO ? "audio" : "video";
            request.source = add.source() == wire::CAMERA ? "camera" : "other";
            // The minimum is taken while still unsigned: 4000000000 becomes 65536, where a direct
            // cast to int would turn negative.
            request.width = int(std::min<std::uint32_t>(add.width(), 1 << 16));
            request.height = int(std::min<std::uint32_t>(add.height(), 1 << 16));
            // Simulcast is judged by the layers sent, counted before the cut to three; a single
            // layer does not count.
            request.simulcast = add.layers_size() > 1;
            // The SDK sends at most three.
            for (const auto& layer : add.layers()) {
                if (request.layers.size() == 3)
                    break;
                // A quality of 7 is stored as 2, so the enum cast in fillTrack gets a value in
                // 0..2. The bitrate cap of 2^30 fits an int.
                request.layers.push_back({std::clamp(int(layer.quality()), 0, 2),
                                          int(std::min<std::uint32_t>(layer.width(), 1 << 16)),
                                          int(std::min<std::uint32_t>(layer.height(), 1 << 16)),
                                          int(std::min<std::uint32_t>(layer.bitrate(), 1u << 30))});
            }
            request.muted = add.muted();
            return request;
        }
        // No request id is stored for a mute, so error() yields an empty message if it is refused.
        case C::kMute:
            request.type = FrontRequest::Type::mute;
            request.typeName = "mute";
            request.trackSid = message.mute().sid();
            request.muted = message.mute().muted();
            return request;
        case C::kLeave:
            request.type = FrontRequest::Type::leave;
            request.typeName = "leave";
            return request;
        case C::kPing:
            request.type = FrontRequest::Type::ping;
            request.typeName = "ping";
            request.ts = double(message.ping());
            return request;
        // Differs from the plain ping by the flag, which makes pongFor choose the fuller response.
        case C::kPingReq:
            request.type = FrontRequest::Type::ping;
            request.typeName = "ping_req";
            request.ts = double(message.ping_req().timestamp());
            request.pingRequest = true;
            return request;
        case C::kUpdateMetadata:
            request.type = FrontRequest::Type::updateMetadata;
            request.typeName = "update_metadata";
            request.metadata = message.update_metadata().metadata();
            // Stored even when it is 0, unlike an offer's id, so a refusal of this request can be
            // answered.
            request.rid = std::to_string(message.update_metadata().request_id());
            return request;
        case C::MESSAGE_NOT_SET:
            break;
    }
    // A request of the SDK's that the front does not read.
    request.type = FrontRequest::Type::unknown;
    // Returned as a request rather than an error, so a message kind newer than this schema does
    // not end the session here.
    request.typeName = "unread";
    return request;
}

// Describes the room as the joining client first sees it: itself with its grants, then the others
// with their announced tracks.
std::string FrontProtocolSDK::join(const JoinView& view) const {
    wire::SignalResponse message;
    auto* join = message.mutable_join();
    join->mutable_room()->set_name(view.room);
    join->mutable_room()->set_sid(view.roomSid);
    // The one added is the joining participant, so view.others must leave it out: two others give
    // a count of 3.
    join->mutable_room()->set_num_participants(std::uint32_t(view.others.size() + 1));
    // Without a self the participant and its permissions stay unset, yet the count above still
    // includes it.
    if (view.self != nullptr) {
        auto* self = join->mutable_participant();
        fillParticipant(*self, *view.self, wire::ParticipantInfo::JOINED);
        auto* permission = self->mutable_permission();
        permission->set_can_publish(view.canPublish);
        permission->set_can_subscribe(view.canSubscribe);
        permission->set_can_publish_data(view.canPublishData);
        permission->set_can_update_metadata(view.canUpdateMetadata);
    }
    // These pointers are followed unchecked, so they must be non-null and outlive the call.
    for (const auto* other : view.others)
        fillParticipant(*join->add_other_participants(), *other, wire::ParticipantInfo::ACTIVE);
    const std::string version(lumetraServerVersion());
    join->set_server_version(version);
    join->set_subscriber_primary(false);
    // The wire fields are whole numbers: 4.6 is sent as 5, and 0.4 would be sent as 0.
    join->set_ping_interval(int(std::lround(view.pingInterval)));
    join->set_ping_timeout(int(std::lround(view.pingTimeout)));
    auto* server = join->mutable_server_info();
    server->set_version(version);
    server->set_protocol(protocolVersion);
    return response(message);
}

std::string FrontProtocolSDK::participantJoined(const FrontParticipant& p) const {
    return update(p);
}

// The snapshot still lists the tracks that p holds as announced; the state is what tells of the
// departure.
std::string FrontProtocolSDK::participantLeft(const FrontParticipant& p,
                                              const std::string& reason) const {
    return update(p, wire::ParticipantInfo::DISCONNECTED, disconnectReason(reason));
}

// The publication argument is unused. It must already be in p with announced set, or the update
// goes out without it.
std::string FrontProtocolSDK::trackPublished(const FrontParticipant& p,
                                             const FrontPublication&) const {
    return update(p);
}

// The track's absence is the message, so it must be gone from p before this call.
std::string FrontProtocolSDK::trackUnpublished(const FrontParticipant& p,
                                               const std::string&) const {
    return update(p);
}

// The new mute state is read from p's publication, not from the arguments.
std::string FrontProtocolSDK::trackMuted(const FrontParticipant& p, const std::string&,
                                         bool) const {
    return update(p);
}

std::string FrontProtocolSDK::publishAnswer(const std::optional<std::string>& rid,
                                            const std::string&, const std::string& sdp) const {
    wire::SignalResponse message;
    message.mutable_answer()->set_type("answer");
    message.mutable_answer()->set_sdp(sdp);
    // Repeats the offer's id, so rid "7" is sent as 7. With no usable rid the id field is left
    // unset.
    if (const auto id = requestId(rid))
        message.mutable_answer()->set_id(*id);
    return response(message);
}

// Goes out with no id, since the request id is not used.
std::string FrontProtocolSDK::subscribeOffer(const std::optional<std::string>&, const std::string&,
                                             const std::string& sdp) const {
    wire::SignalResponse message;
    message.mutable_offer()->set_type("offer");
    message.mutable_offer()->set_sdp(sdp);
    return response(message);
}

// SDK clients never subscribe to media.
std::string FrontProtocolSDK::subscribed(const std::string&) const {
    return {};
}

std::string FrontProtocolSDK::subscriptionFailed(const std::string&, const std::string&) const {
    return {};
}

std::string FrontProtocolSDK::unsubscribed(const std::string&, const std::string&) const {
    return {};
}

std::string FrontProtocolSDK::trickle(const std::string& trackSid,
                                      const std::optional<std::string>& candidate) const {
    // The SDK parses every trickle's candidate as JSON and drops its signalling on one without:
    // the end of the candidates is not sent.
    if (!candidate)
        return {};
    wire::SignalResponse message;
    auto* trickle = message.mutable_trickle();
    // The reverse of decode's naming: "subscriber" selects that connection, and any other track
    // sid means the publisher's.
    trickle->set_target(trackSid == "subscriber" ? wire::SUBSCRIBER : wire::PUBLISHER);
    trickle->set_candidateinit(*candidate);
    return response(message);
}

std::string FrontProtocolSDK::participantMetadata(const FrontParticipant& p) const {
    return update(p);
}

// Serialized as a bare DataPacket, outside the signalling envelope. The sender is written on both
// the packet and the user part, and the two must agree.
std::string FrontProtocolSDK::data(const FrontDataPacket& packet) const {
    wire::DataPacket message;
    message.set_kind(packet.reliable ? wire::DataPacket::RELIABLE : wire::DataPacket::LOSSY);
    message.set_participant_identity(packet.fromIdentity);
    message.set_participant_sid(packet.fromSid);
    auto* user = message.mutable_user();
    user->set_participant_sid(packet.fromSid);
    user->set_participant_identity(packet.fromIdentity);
    user->set_payload(packet.payload);
    user->set_topic(packet.topic);
    return encoded(message);
}

std::string FrontProtocolSDK::pong(double ts, double) const {
    wire::SignalResponse message;
    message.set_pong(timestampOf(ts));
    return response(message);
}

// A plain ping gets its own timestamp back; a ping request also gets the server's time.
std::string FrontProtocolSDK::pongFor(const FrontRequest& ping, double serverTs) const {
    if (!ping.pingRequest)
        return pong(ping.ts, serverTs);
    wire::SignalResponse message;
    message.mutable_pong_resp()->set_last_ping_timestamp(timestampOf(ping.ts));
    message.mutable_pong_resp()->set_timestamp(timestampOf(serverTs));
    return response(message);
}

std::string FrontProtocolSDK::leave(const std::string& reason) const {
    wire::SignalResponse message;
    auto* leave = message.mutable_leave();
    leave->set_reason(disconnectReason(reason));
    // One flag drives both fields below, so they cannot contradict each other.
    const bool rejoin = reason == "media-server-lost" || reason == "resume-refused";
    leave->set_can_reconnect(rejoin);
    leave->set_action(rejoin ? wire::LeaveRequest::RECONNECT : wire::LeaveRequest::DISCONNECT);
    return response(message);
}

// Maps the front's error codes to the SDK's reasons; an unlisted code such as "bad-request"
// becomes UNCLASSIFIED_ERROR, with the text still sent.
std::string FrontProtocolSDK::error(const std::optional<std::string>& rid, const std::string& code,
                                    const std::string& text) const {
    // The SDK matches refusals by request id; without one it has nothing to match.
    const auto id = requestId(rid);
    if (!id)
        return {};
    wire::SignalResponse message;
    auto* answer = message.mutable_request_response();
    answer->set_request_id(*id);
    if (code == "unauthorized")
        answer->set_reason(wire::RequestResponse::NOT_ALLOWED);
    else if (code == "not-found")
        answer->set_reason(wire::RequestResponse::NOT_FOUND);
    else if (code == "too-large" || code == "capacity" || code == "rate-limited")
        answer->set_reason(wire::RequestResponse::LIMIT_EXCEEDED);
    else if (code == "unknown-type")
        answer->set_reason(wire::RequestResponse::UNSUPPORTED_TYPE);
    else
        answer->set_reason(wire::RequestResponse::UNCLASSIFIED_ERROR);
    answer->set_message(text);
    return response(message);
}

// The cid lets the client pair its own track with the sid the front gave it. Unlike a snapshot,
// this describes the publication even before it is announced.
std::string FrontProtocolSDK::trackPublishedResponse(const std::string& cid,
                                                     const FrontPublication& publication) const {
    wire::SignalResponse message;
    auto* published = message.mutable_track_published();
    published->set_cid(cid);
    fillTrack(*published->mutable_track(), publication);
    return response(message);
}

// Bytes that are oversized or do not parse give a fatal error. A well-formed packet with no user
// part or too large a payload is refused without ending the session.
std::expected<FrontDataPacket, FrontCodecError> FrontProtocolSDK::decodeData(
    const std::string& bytes) const {
    if (bytes.size() > messageLimit)
        return std::unexpected(garbage("packet is too large"));
    wire::DataPacket message;
    if (!message.ParseFromString(bytes))
        return std::unexpected(garbage("not a data packet"));
    if (!message.has_user())
        return std::unexpected(FrontCodecError{"bad-request", "not a user packet", std::nullopt});
    const auto& user = message.user();
    if (user.payload().size() > payloadLimit)
        return std::unexpected(FrontCodecError{"too-large", "payload is too large", std::nullopt});
    FrontDataPacket packet;
    packet.topic = user.topic();
    packet.payload = user.payload();
    // Any kind other than LOSSY counts as reliable.
    packet.reliable = message.kind() != wire::DataPacket::LOSSY;
    // Identities and sids end up in one list, so whoever reads it must match against both. Repeats
    // are kept: a recipient named in two lists appears twice.
    for (const auto& identity : message.destination_identities())
        packet.destinations.push_back(identity);
    for (const auto& identity : user.destination_identities())
        packet.destinations.push_back(identity);
    for (const auto& sid : user.destination_sids())
        packet.destinations.push_back(sid);
    return packet;
}

}  // namespace lumetra
