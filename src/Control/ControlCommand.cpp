/*
 * Converts commands between parsed JSON messages and typed payloads, in both directions.
 * decodePayload picks the payload type from the kind, fills sv, id and ts through readCommon, then
 * calls the readFields overload of that type; nested objects go through the decodeValue overloads.
 * A false from readCommon or readFields drops the payload and gives nullopt. toJSON runs the other
 * way, common keys first, then the writeFields overload. Key names are spelled out separately for
 * reading and writing, so a renamed key has to change in both.
 */
#include "Control/ControlCommand.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lumetra {

namespace {

using Json = nlohmann::json;
using Reader = ControlFieldReader;

// Runs ahead of readFields, and && stops at the first failure, so a bad sv ends the read before id
// or a payload field is tried. sv is stored as read; its value is not compared with anything here.
template <typename Payload>
bool readCommon(Reader& reader, const Json& message, Payload& payload) {
    return reader.required(message, "sv", payload.sv) &&
           reader.required(message, "id", payload.id) && reader.optional(message, "ts", payload.ts);
}

// Payloads without fields of their own.
template <typename Payload>
requires(std::is_same_v<Payload, ControlCommand::DiscoverRequest> ||
         std::is_same_v<Payload, ControlCommand::CameraScan> ||
         std::is_same_v<Payload, ControlCommand::Panic> ||
         std::is_same_v<Payload, ControlCommand::Ping>) bool readFields(Reader&, const Json&,
                                                                        Payload&) {
    return true;
}

bool readFields(Reader& reader, const Json& message, ControlCommand::Hello& payload) {
    return reader.required(message, "client", payload.client);
}

// No key is demanded, so a patch that names none of the four still decodes.
bool readFields(Reader& reader, const Json& message, ControlCommand::StatePatch& payload) {
    return reader.optional(message, "styles", payload.styles) &&
           reader.optional(message, "effects", payload.effects) &&
           reader.optional(message, "visuals", payload.visuals) &&
           reader.optional(message, "bpm", payload.bpm);
}

bool readFields(Reader& reader, const Json& message, ControlCommand::TemplateApply& payload) {
    return reader.required(message, "templateID", payload.templateID) &&
           reader.optional(message, "transition", payload.transition);
}

bool readFields(Reader& reader, const Json& message, ControlCommand::ParamSet& payload) {
    if (!reader.required(message, "path", payload.path) ||
        !reader.required(message, "value", payload.value)) {
        return false;
    }
    // The outcome of fallback is not tested, so a missing mode cannot reject the message, whereas
    // a false from ramp below does.
    reader.fallback(message, "mode", payload.mode, RampMode::absolute);
    return reader.optional(message, "ramp", payload.ramp);
}

// Elements are read by the decodeValue overload for Entry below. Neither a repeated path nor the
// number of entries is checked here.
bool readFields(Reader& reader, const Json& message, ControlCommand::ParamBatch& payload) {
    return reader.required(message, "entries", payload.entries);
}

bool readFields(Reader& reader, const Json& message, ControlCommand::CameraSwitch& payload) {
    if (!reader.required(message, "identity", payload.identity)) {
        return false;
    }
    // Here transition is a plain name such as "dissolve"; in template.apply the same key holds a
    // ramp object.
    reader.fallback(message, "transition", payload.transition, CameraTransitionKind::cut);
    return true;
}

bool readFields(Reader& reader, const Json& message, ControlCommand::CameraMixSet& payload) {
    if (!reader.required(message, "identities", payload.identities)) {
        return false;
    }
    reader.fallback(message, "transition", payload.transition, CameraTransitionKind::cut);
    return true;
}

bool readFields(Reader& reader, const Json& message, ControlCommand::CameraMixToggle& payload) {
    return reader.required(message, "identity", payload.identity);
}

bool readFields(Reader& reader, const Json& message, ControlCommand::TriggerFire& payload) {
    // Read into an optional first, because payload.velocity is a plain double and could not tell a
    // missing key from a sent number. A missing one counts as 1.0 in the clamp below.
    std::optional<double> velocity;
    if (!reader.required(message, "name", payload.name) ||
        !reader.optional(message, "velocity", velocity) ||
        !reader.optional(message, "source", payload.source) ||
        !reader.optional(message, "tags", payload.tags)) {
        return false;
    }
    // At most 1, and at least 0 (a comparison that fails, as for NaN, also gives 0).
    double v = std::min(velocity.value_or(1.0), 1.0);
    // std::min(NaN, 1.0) returns its first argument, so NaN gets through the line above. The
    // negated test catches it, where v < 0 would not. For example, 1.7 becomes 1, -0.2 becomes 0
    // and 0.4 stays.
    if (!(v >= 0)) {
        v = 0;
    }
    payload.velocity = v;
    return true;
}

bool readFields(Reader& reader, const Json& message, ControlCommand::Clock& payload) {
    if (!reader.required(message, "bpm", payload.bpm) ||
        !reader.optional(message, "positionBeats", payload.positionBeats) ||
        !reader.optional(message, "phase", payload.phase)) {
        return false;
    }
    reader.fallback(message, "playing", payload.playing, true);
    return true;
}

bool readFields(Reader& reader, const Json& message, ControlCommand::Subscribe& payload) {
    return reader.required(message, "topics", payload.topics);
}

Json rampJSON(const ControlRamp& ramp) {
    Json object = Json::object();
    object["durationMs"] = ramp.durationMs;
    object["curve"] = wireString(ramp.curve);
    return object;
}

// Starts from Json::array() so that an empty list is written as [] and not null; order and repeats
// are kept.
Json topicsJSON(const std::vector<SubscriptionTopic>& topics) {
    Json array = Json::array();
    for (const auto topic : topics) {
        array.push_back(wireString(topic));
    }
    return array;
}

// The constraint names each type that adds no keys, so a new payload without an overload of its
// own fails to compile instead of silently losing its fields.
template <typename Payload>
requires(std::is_same_v<Payload, ControlCommand::DiscoverRequest> ||
         std::is_same_v<Payload, ControlCommand::CameraScan> ||
         std::is_same_v<Payload, ControlCommand::Panic> ||
         std::is_same_v<Payload, ControlCommand::Ping>) void writeFields(Json&, const Payload&) {}

void writeFields(Json& object, const ControlCommand::Hello& payload) {
    Json client = Json::object();
    client["name"] = payload.client.name;
    client["role"] = wireString(payload.client.role);
    // Tests whether the optional holds something, not the bool inside it: an explicit false is
    // still written.
    if (payload.client.wantsState) {
        client["wantsState"] = *payload.client.wantsState;
    }
    if (payload.client.supportedVersions) {
        client["supportedVersions"] = *payload.client.supportedVersions;
    }
    object["client"] = std::move(client);
}

// A key is written whenever its optional is engaged, so an empty list goes out as [] and a bpm of
// 0 as a number; nullopt leaves the key out.
void writeFields(Json& object, const ControlCommand::StatePatch& payload) {
    if (payload.styles) {
        object["styles"] = *payload.styles;
    }
    if (payload.effects) {
        object["effects"] = *payload.effects;
    }
    if (payload.visuals) {
        object["visuals"] = *payload.visuals;
    }
    if (payload.bpm) {
        object["bpm"] = *payload.bpm;
    }
}

void writeFields(Json& object, const ControlCommand::TemplateApply& payload) {
    object["templateID"] = payload.templateID;
    if (payload.transition) {
        object["transition"] = rampJSON(*payload.transition);
    }
}

void writeFields(Json& object, const ControlCommand::ParamSet& payload) {
    object["path"] = payload.path;
    object["value"] = payload.value;
    object["mode"] = wireString(payload.mode);
    if (payload.ramp) {
        object["ramp"] = rampJSON(*payload.ramp);
    }
}

void writeFields(Json& object, const ControlCommand::ParamBatch& payload) {
    Json entries = Json::array();
    for (const auto& entry : payload.entries) {
        Json element = Json::object();
        element["path"] = entry.path;
        element["value"] = entry.value;
        element["mode"] = wireString(entry.mode);
        entries.push_back(std::move(element));
    }
    object["entries"] = std::move(entries);
}

void writeFields(Json& object, const ControlCommand::CameraSwitch& payload) {
    object["identity"] = payload.identity;
    object["transition"] = wireString(payload.transition);
}

void writeFields(Json& object, const ControlCommand::CameraMixSet& payload) {
    object["identities"] = payload.identities;
    object["transition"] = wireString(payload.transition);
}

void writeFields(Json& object, const ControlCommand::CameraMixToggle& payload) {
    object["identity"] = payload.identity;
}

void writeFields(Json& object, const ControlCommand::TriggerFire& payload) {
    object["name"] = payload.name;
    object["velocity"] = payload.velocity;
    if (payload.source) {
        object["source"] = *payload.source;
    }
    if (payload.tags) {
        object["tags"] = *payload.tags;
    }
}

void writeFields(Json& object, const ControlCommand::Clock& payload) {
    object["bpm"] = payload.bpm;
    if (payload.positionBeats) {
        object["positionBeats"] = *payload.positionBeats;
    }
    if (payload.phase) {
        object["phase"] = *payload.phase;
    }
    object["playing"] = payload.playing;
}

void writeFields(Json& object, const ControlCommand::Subscribe& payload) {
    object["topics"] = topicsJSON(payload.topics);
}

}  // namespace

// Both keys are needed: a ramp without a curve is a failure, not a linear ramp, although
// Curve::linear is the member's default.
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, ControlRamp& out) {
    return reader.expectObject(value) && reader.required(value, "durationMs", out.durationMs) &&
           reader.required(value, "curve", out.curve);
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlCommand::Hello::ClientInfo& out) {
    return reader.expectObject(value) && reader.required(value, "name", out.name) &&
           reader.required(value, "role", out.role) &&
           reader.optional(value, "wantsState", out.wantsState) &&
           reader.optional(value, "supportedVersions", out.supportedVersions);
}

// Follows the rule of param.set: path and value must be there, mode falls back to absolute. An
// entry has no ramp member, so a "ramp" key inside it goes unread.
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlCommand::ParamBatch::Entry& out) {
    if (!reader.expectObject(value) || !reader.required(value, "path", out.path) ||
        !reader.required(value, "value", out.value)) {
        return false;
    }
    reader.fallback(value, "mode", out.mode, RampMode::absolute);
    return true;
}

std::int64_t ControlCommand::sv() const {
    return std::visit([](const auto& payload) { return payload.sv; }, payload_);
}

// The lambda's return type is spelled out because plain deduction would give a std::string copy,
// and id() would then return a reference to a temporary. The reference points into this command
// and must not outlive it.
const std::string& ControlCommand::id() const {
    return std::visit([](const auto& payload) -> const std::string& { return payload.id; },
                      payload_);
}

std::optional<std::int64_t> ControlCommand::ts() const {
    return std::visit([](const auto& payload) { return payload.ts; }, payload_);
}

// The order of insertion does not matter, as nlohmann::json keeps object keys sorted. A Ping with
// id "a1" and no ts gives {"id":"a1","sv":1,"type":"ping"}.
nlohmann::json ControlCommand::toJSON() const {
    Json object = Json::object();
    std::visit(
        [&](const auto& payload) {
            object["sv"] = 1;
            object["id"] = payload.id;
            object["type"] = typeString();
            if (payload.ts) {
                object["ts"] = *payload.ts;
            }
            writeFields(object, payload);
        },
        payload_);
    return object;
}

std::optional<ControlCommand> ControlCommand::decodePayload(Kind kind, ControlFieldReader& reader,
                                                            const nlohmann::json& message) {
    // The number of kind is used as an index into Payload, so Kind and the variant must list the
    // cases in the same order: clock is 11 in both. Swapping two with the same fields, such as
    // Panic and Ping, in one list alone would decode into the wrong type without a failure.
    return readAlternative<Payload>(
        static_cast<std::size_t>(kind),
        [&]<typename T>(std::in_place_type_t<T>) -> std::optional<ControlCommand> {
            T payload;
            if (!readCommon(reader, message, payload) || !readFields(reader, message, payload)) {
                return std::nullopt;
            }
            return ControlCommand(std::move(payload));
        });
}

}  // namespace lumetra
