/*
 * Translates between the JSON text of the room protocol and the values the front works with. On
 * the way in, decode parses the text, takes the rid so that later errors can echo it, looks the
 * type name up in a table and reads that type's fields through Fields, stopping at the first bad
 * one. On the way out, an event method builds one JSON object with a "type" and returns it as
 * text; participantJSON describes people and putRid ties an answer to its request. No state is
 * kept between calls, so the order of calls does not matter.
 */
#include "RoomFront/FrontProtocolV1.h"

#include <nlohmann/json.hpp>

#include <map>

namespace lumetra {

namespace {
using json = nlohmann::json;

// The wire names of the requests. The table is built on the first call and shared from then on. A
// name that is absent here is no error by itself: decode hands such a request back with its
// typeName and no known type.
const std::map<std::string, FrontRequest::Type>& types() {
    using T = FrontRequest::Type;
    static const std::map<std::string, T> table = {
        {"publish", T::publish},
        {"unpublish", T::unpublish},
        {"mute", T::mute},
        {"subscribe", T::subscribe},
        {"subscribe-answer", T::subscribeAnswer},
        {"update-subscription", T::updateSubscription},
        {"unsubscribe", T::unsubscribe},
        {"trickle", T::trickle},
        {"update-metadata", T::updateMetadata},
        {"data", T::data},
        {"ping", T::ping},
        {"leave", T::leave},
    };
    return table;
}

struct Fields {
    // A reference, not a copy: a Fields must not outlive the message it reads. The rid is copied
    // in so that an error made here already names the request it answers.
    const json& object;
    std::optional<std::string> rid;

    // An absent optional field reads as an empty string, but a present one must still be a string,
    // so an explicit null is refused either way.
    std::expected<std::string, FrontCodecError> text(const char* key, bool required = true) const {
        const auto it = object.find(key);
        if (it == object.end() && !required)
            return std::string();
        if (it == object.end() || !it->is_string())
            return std::unexpected(FrontCodecError{
                "bad-request", std::string("\"") + key + "\" must be a string", rid});
        return it->get<std::string>();
    }
    // Absent means 0, that is, no size given. Fractions are refused even when whole (1280.0 is not
    // an integer to the parser), and 16384 is the largest size taken. An unsigned number too big
    // for 64 signed bits turns negative in the conversion and so fails the first comparison; the
    // narrowing to int below therefore cannot overflow.
    std::expected<int, FrontCodecError> dimension(const char* key) const {
        const auto it = object.find(key);
        if (it == object.end())
            return 0;
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0 ||
            it->get<std::int64_t>() > 16384)
            return std::unexpected(FrontCodecError{
                "bad-request", std::string("\"") + key + "\" must be a size in pixels", rid});
        return it->get<int>();
    }
    // Takes a JSON boolean and nothing else: 0, 1 and "true" are errors and do not fall back. The
    // fallback stands in for an absent key.
    std::expected<bool, FrontCodecError> flag(const char* key, bool fallback) const {
        const auto it = object.find(key);
        if (it == object.end())
            return fallback;
        if (!it->is_boolean())
            return std::unexpected(FrontCodecError{
                "bad-request", std::string("\"") + key + "\" must be true or false", rid});
        return it->get<bool>();
    }
    FrontCodecError tooLarge(const char* what) const {
        return FrontCodecError{"too-large", std::string(what) + " is too large", rid};
    }
};

// Without publications the key is left out altogether, which differs from the empty list of
// someone who publishes nothing. The resume key is not written here, because this object also goes
// to other participants.
json participantJSON(const FrontParticipant& p, bool withPublications) {
    json out = {{"sid", p.sid}, {"identity", p.identity}, {"metadata", p.metadata}};
    if (withPublications) {
        json publications = json::array();
        for (const auto& publication : p.publications) {
            // A publication whose media is not up yet stays hidden from the room; trackPublished
            // tells of it later.
            if (!publication.announced)
                continue;
            publications.push_back({{"trackSid", publication.sid},
                                    {"kind", publication.kind},
                                    {"source", publication.source},
                                    {"muted", publication.muted},
                                    {"width", publication.width},
                                    {"height", publication.height},
                                    {"simulcast", publication.simulcast},
                                    {"codec", publication.codec}});
        }
        out["publications"] = std::move(publications);
    }
    return out;
}

// The rid is held as JSON text, so parsing it gives back the type the client used: 7 stays a
// number and "7" stays a string. Without a rid the key is not written.
void putRid(json& out, const std::optional<std::string>& rid) {
    if (rid)
        out["rid"] = json::parse(*rid, nullptr, false);
}
}  // namespace

std::expected<FrontRequest, FrontCodecError> FrontProtocolV1::decode(
    const std::string& text) const {
    // No message of the protocol nests deeper; a deeper one is refused before anything walks it
    // (writing a value back out recurses once a level).
    constexpr int maxDepth = 32;
    // Returning false from the callback makes the parser drop the value and go on, so the result
    // alone would not tell why something is missing. The flag records it, and it is checked before
    // the result is looked at.
    bool tooDeep = false;
    const json::parser_callback_t limit = [&tooDeep](int depth, json::parse_event_t, json&) {
        if (depth > maxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // check below turns into an error.
    const auto message = json::parse(text, limit, false);
    if (tooDeep)
        return std::unexpected(
            FrontCodecError{"bad-request", "a message nests at most 32 levels", {}});
    if (message.is_discarded() || !message.is_object())
        return std::unexpected(FrontCodecError{"bad-request", "a message is a JSON object", {}});
    FrontRequest request;
    // Read before the other fields so that the errors after this point can carry it. The errors up
    // to here have no rid to echo. A rid that is a fraction, null or an object is refused, since
    // it could not be matched reliably.
    if (const auto rid = message.find("rid"); rid != message.end()) {
        if (!rid->is_string() && !rid->is_number_integer())
            return std::unexpected(
                FrontCodecError{"bad-request", "\"rid\" must be a string or an integer", {}});
        // Kept in written-out form, quotes included for a string; putRid reverses this.
        request.rid = rid->dump();
    }
    const Fields fields{message, request.rid};
    const auto type = fields.text("type");
    if (!type)
        return std::unexpected(type.error());
    // Set before the lookup, so that the caller can name a type it does not know. Such a request
    // comes back as a success with its type at the default and none of its other fields read.
    request.typeName = *type;
    const auto known = types().find(*type);
    if (known == types().end())
        return request;
    request.type = known->second;
    using T = FrontRequest::Type;
// Evaluates the expression once, stores its value in target or returns its error from decode. The
// do-while makes it a single statement, and the macro is undefined right after the switch because
// its return fits this function alone.
#define LUMETRA_TAKE(target, expression)           \
    do {                                           \
        auto value = (expression);                 \
        if (!value)                                \
            return std::unexpected(value.error()); \
        target = std::move(*value);                \
    } while (false)
    switch (request.type) {
        case T::publish:
            LUMETRA_TAKE(request.kind, fields.text("kind"));
            LUMETRA_TAKE(request.source, fields.text("source"));
            // Checked before the sizes and the SDP, so an unsupported track is refused for that
            // reason even when the rest of the message is wrong too.
            if (request.kind != "video" || request.source != "camera")
                return std::unexpected(FrontCodecError{
                    "bad-request", "only a camera video track is published", request.rid});
            LUMETRA_TAKE(request.width, fields.dimension("width"));
            LUMETRA_TAKE(request.height, fields.dimension("height"));
            LUMETRA_TAKE(request.simulcast, fields.flag("simulcast", false));
            LUMETRA_TAKE(request.sdp, fields.text("sdp"));
            // Sizes are counted in bytes after JSON unescaping, so a line break written as \r\n
            // counts two. Exactly sdpLimit bytes still pass.
            if (request.sdp.size() > sdpLimit)
                return std::unexpected(fields.tooLarge("sdp"));
            break;
        case T::unpublish:
        case T::unsubscribe:
            LUMETRA_TAKE(request.trackSid, fields.text("trackSid"));
            break;
        case T::mute:
            LUMETRA_TAKE(request.trackSid, fields.text("trackSid"));
            // A mute message without the flag mutes; unmuting needs an explicit false.
            LUMETRA_TAKE(request.muted, fields.flag("muted", true));
            break;
        case T::subscribe:
        case T::updateSubscription:
            LUMETRA_TAKE(request.trackSid, fields.text("trackSid"));
            // Both sizes may be missing and then read as 0, which leaves the choice of layer to
            // the caller.
            LUMETRA_TAKE(request.width, fields.dimension("width"));
            LUMETRA_TAKE(request.height, fields.dimension("height"));
            break;
        case T::subscribeAnswer:
            LUMETRA_TAKE(request.trackSid, fields.text("trackSid"));
            LUMETRA_TAKE(request.sdp, fields.text("sdp"));
            if (request.sdp.size() > sdpLimit)
                return std::unexpected(fields.tooLarge("sdp"));
            break;
        case T::trickle: {
            LUMETRA_TAKE(request.trackSid, fields.text("trackSid"));
            const auto candidate = message.find("candidate");
            // No candidate, or null, is the end of the sender's candidates and no error:
            // request.candidate stays empty. The break leaves the switch, not just the braces,
            // which are there because the case declares a variable.
            if (candidate == message.end() || candidate->is_null())
                break;
            if (!candidate->is_object())
                return std::unexpected(FrontCodecError{
                    "bad-request", "\"candidate\" must be an object or null", request.rid});
            // Passed on as text, so the limit is measured on the compact form written here and not
            // on the spacing the client sent.
            request.candidate = candidate->dump();
            if (request.candidate->size() > payloadLimit)
                return std::unexpected(fields.tooLarge("candidate"));
            break;
        }
        case T::updateMetadata:
            LUMETRA_TAKE(request.metadata, fields.text("metadata"));
            if (request.metadata.size() > FrontRoom::metadataLimit)
                return std::unexpected(fields.tooLarge("metadata"));
            break;
        case T::data: {
            // The sender is not read from the message: a "from" the client writes is ignored, and
            // the packet's sender fields stay as they were for the caller to fill in.
            LUMETRA_TAKE(request.packet.topic, fields.text("topic"));
            LUMETRA_TAKE(request.packet.payload, fields.text("payload"));
            if (request.packet.payload.size() > payloadLimit)
                return std::unexpected(fields.tooLarge("payload"));
            LUMETRA_TAKE(request.packet.reliable, fields.flag("reliable", true));
            const auto destinations = message.find("destinations");
            // Absent, null and an empty list all leave destinations empty, which
            // FrontRoom::recipients takes as everyone but the sender.
            if (destinations != message.end() && !destinations->is_null()) {
                if (!destinations->is_array())
                    return std::unexpected(FrontCodecError{
                        "bad-request", "\"destinations\" must be a list of identities",
                        request.rid});
                // One entry that is not a string fails the whole request, so a packet does not go
                // out to part of its list. Whether the identities exist is not checked here.
                for (const auto& d : *destinations) {
                    if (!d.is_string())
                        return std::unexpected(FrontCodecError{
                            "bad-request", "\"destinations\" must be a list of identities",
                            request.rid});
                    request.packet.destinations.push_back(d.get<std::string>());
                }
            }
            break;
        }
        case T::ping: {
            const auto ts = message.find("ts");
            // A missing or odd timestamp is passed over without an error, so that a ping still
            // gets its pong.
            if (ts != message.end() && ts->is_number())
                request.ts = ts->get<double>();
            break;
        }
        case T::leave:
        // The SDK codec's alone: no JSON type names them.
        case T::addTrack:
        case T::offer:
        case T::answer:
        case T::unknown:
            break;
    }
#undef LUMETRA_TAKE
    return request;
}

// The first message of a session. view.self and the pointers in view.others must not be null. The
// resume key is written in this message and in no other of this codec.
std::string FrontProtocolV1::join(const JoinView& view) const {
    json others = json::array();
    for (const auto* p : view.others)
        others.push_back(participantJSON(*p, true));
    return json{{"type", "join"},
                {"protocol", 1},
                {"room", view.room},
                {"participant", participantJSON(*view.self, true)},
                {"participants", std::move(others)},
                {"resumeKey", view.self->resumeKey},
                {"resumed", view.resumed},
                {"pingInterval", view.pingInterval},
                {"pingTimeout", view.pingTimeout}}
        .dump();
}

std::string FrontProtocolV1::participantJoined(const FrontParticipant& p) const {
    return json{{"type", "participant-joined"}, {"participant", participantJSON(p, true)}}.dump();
}

// Leaves out the publications; the reason travels as given.
std::string FrontProtocolV1::participantLeft(const FrontParticipant& p,
                                             const std::string& reason) const {
    return json{{"type", "participant-left"},
                {"participant", participantJSON(p, false)},
                {"reason", reason}}
        .dump();
}

// Reuses participantJSON to describe a single publication: a copy of the participant is given just
// this one, and the entry is taken back out of the list.
std::string FrontProtocolV1::trackPublished(const FrontParticipant& p,
                                            const FrontPublication& publication) const {
    FrontParticipant one = p;
    one.publications = {publication};
    // Set on the copy, so the caller's publication keeps its own state. Without it participantJSON
    // would skip the entry and the message would carry a null publication.
    one.publications.front().announced = true;
    return json{{"type", "track-published"},
                {"participantSid", p.sid},
                {"identity", p.identity},
                {"publication", participantJSON(one, true)["publications"][0]}}
        .dump();
}

std::string FrontProtocolV1::trackUnpublished(const FrontParticipant& p,
                                              const std::string& trackSid) const {
    return json{{"type", "track-unpublished"},
                {"participantSid", p.sid},
                {"identity", p.identity},
                {"trackSid", trackSid}}
        .dump();
}

std::string FrontProtocolV1::trackMuted(const FrontParticipant& p, const std::string& trackSid,
                                        bool muted) const {
    return json{{"type", "track-muted"},
                {"participantSid", p.sid},
                {"identity", p.identity},
                {"trackSid", trackSid},
                {"muted", muted}}
        .dump();
}

std::string FrontProtocolV1::publishAnswer(const std::optional<std::string>& rid,
                                           const std::string& trackSid,
                                           const std::string& sdp) const {
    json out = {{"type", "publish-answer"}, {"trackSid", trackSid}, {"sdp", sdp}};
    putRid(out, rid);
    return out.dump();
}

// Answers a subscribe when rid is set; an offer that no request asked for goes out without one.
std::string FrontProtocolV1::subscribeOffer(const std::optional<std::string>& rid,
                                            const std::string& trackSid,
                                            const std::string& sdp) const {
    json out = {{"type", "subscribe-offer"}, {"trackSid", trackSid}, {"sdp", sdp}};
    putRid(out, rid);
    return out.dump();
}

std::string FrontProtocolV1::subscribed(const std::string& trackSid) const {
    return json{{"type", "subscribed"}, {"trackSid", trackSid}}.dump();
}

std::string FrontProtocolV1::subscriptionFailed(const std::string& trackSid,
                                                const std::string& message) const {
    return json{{"type", "subscription-failed"}, {"trackSid", trackSid}, {"message", message}}
        .dump();
}

std::string FrontProtocolV1::unsubscribed(const std::string& trackSid,
                                          const std::string& reason) const {
    return json{{"type", "unsubscribed"}, {"trackSid", trackSid}, {"reason", reason}}.dump();
}

// The candidate comes in as JSON text and is parsed so that it goes out as an object and not as a
// quoted string. None becomes null, the same end mark decode accepts.
std::string FrontProtocolV1::trickle(const std::string& trackSid,
                                     const std::optional<std::string>& candidate) const {
    return json{{"type", "trickle"},
                {"trackSid", trackSid},
                {"candidate", candidate ? json::parse(*candidate, nullptr, false) : json(nullptr)}}
        .dump();
}

std::string FrontProtocolV1::participantMetadata(const FrontParticipant& p) const {
    return json{{"type", "participant-metadata"},
                {"participantSid", p.sid},
                {"identity", p.identity},
                {"metadata", p.metadata}}
        .dump();
}

// The sender comes from the packet's own fields. The nested pairs become an object because each
// one starts with a string.
std::string FrontProtocolV1::data(const FrontDataPacket& packet) const {
    // Compact, without ASCII escaping, and with bytes that are not UTF-8 replaced. The default
    // handler would throw on them, and one bad payload would then end the call with an exception.
    return json{{"type", "data"},
                {"topic", packet.topic},
                {"payload", packet.payload},
                {"from", {{"identity", packet.fromIdentity}, {"sid", packet.fromSid}}},
                {"reliable", packet.reliable}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

// Echoes the client's ts unchanged beside the server's time, so that the client can work out the
// round trip from its own clock.
std::string FrontProtocolV1::pong(double ts, double serverTs) const {
    return json{{"type", "pong"}, {"ts", ts}, {"serverTs", serverTs}}.dump();
}

std::string FrontProtocolV1::leave(const std::string& reason) const {
    return json{{"type", "leave"}, {"reason", reason}}.dump();
}

// The rid is missing when the failure came before decode had read one, as with text that is not
// JSON.
std::string FrontProtocolV1::error(const std::optional<std::string>& rid, const std::string& code,
                                   const std::string& message) const {
    json out = {{"type", "error"}, {"code", code}, {"message", message}};
    putRid(out, rid);
    return out.dump();
}

}  // namespace lumetra
