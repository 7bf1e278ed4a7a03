/*
 * Converts events between typed payloads and JSON, in both directions. toJSON writes sv and type
 * itself and leaves the rest to the payload's writeFields overload; fromJSON looks up the type
 * string, builds that payload and fills it through the matching readFields overload. Nested
 * structures go through toJSON functions on the way out and decodeValue overloads on the way in.
 * id is left to the overloads because some events have none. When a read fails, fromJSON returns
 * the failure held by its reader.
 */
#include "Control/ControlEvent.h"

#include <nlohmann/json.hpp>

namespace lumetra {

namespace {

using Json = nlohmann::json;
using Reader = ControlFieldReader;
using DiscoverReply = ControlEvent::DiscoverReply;

// An empty optional leaves the key out altogether instead of writing null. An optional holding
// false, 0 or an empty list still writes its key.
template <typename Value>
void putOptional(Json& object, const char* key, const std::optional<Value>& value) {
    if (value) {
        object[key] = *value;
    }
}

// Serves both the detail of an error and the state of StateChanged. Json::object() has to come
// first: get_ref throws on a value of another type, and an empty member list then still gives {}.
Json detailJSON(const ControlJSON::Object& members) {
    Json object = Json::object();
    auto& out = object.get_ref<Json::object_t&>();
    for (const auto& [key, member] : members) {
        // The hint at the end makes each insertion cheap when members arrive in ascending key
        // order; in another order the map still places them properly, only more slowly.
        out.emplace_hint(out.end(), key, member.toJSON());
    }
    return object;
}

Json toJSON(const ControlEvent::HelloReply::ServerInfo& server) {
    Json object = Json::object();
    object["name"] = server.name;
    object["version"] = server.version;
    object["supportedVersions"] = server.supportedVersions;
    object["capabilities"] = server.capabilities;
    return object;
}

Json toJSON(const DiscoverReply::TunableSnapshot::Parameter& parameter) {
    Json object = Json::object();
    object["id"] = parameter.id;
    object["name"] = parameter.name;
    object["min"] = parameter.min;
    object["max"] = parameter.max;
    object["value"] = parameter.value;
    object["originalDefault"] = parameter.originalDefault;
    // Both flags are written only when they differ from what the reader assumes for a missing key:
    // visible true, sessionOnly false. A parameter with those two values carries neither key.
    // Changing a default in decodeValue without changing the test here would flip the flag on a
    // round trip.
    if (!parameter.visible) {
        object["visible"] = false;
    }
    if (parameter.sessionOnly) {
        object["sessionOnly"] = true;
    }
    return object;
}

Json toJSON(const DiscoverReply::TunableSnapshot& tunable) {
    Json object = Json::object();
    object["kind"] = tunable.kind;
    object["id"] = tunable.id;
    object["name"] = tunable.name;
    object["enabled"] = tunable.enabled;
    object["cost"] = tunable.cost;
    object["visible"] = tunable.visible;
    Json parameters = Json::array();
    auto& elements = parameters.get_ref<Json::array_t&>();
    elements.reserve(tunable.parameters.size());
    for (const auto& parameter : tunable.parameters) {
        elements.push_back(toJSON(parameter));
    }
    object["parameters"] = std::move(parameters);
    return object;
}

Json toJSON(const DiscoverReply::TemplateSnapshot& snapshot) {
    Json object = Json::object();
    object["id"] = snapshot.id;
    object["name"] = snapshot.name;
    return object;
}

Json toJSON(const DiscoverReply::CameraSnapshot& camera) {
    Json object = Json::object();
    object["id"] = camera.id;
    object["name"] = camera.name;
    object["online"] = camera.online;
    object["paused"] = camera.paused;
    object["health"] = camera.health;
    return object;
}

// toJSON is chosen by element type, so a vector of a new type needs an overload of its own. An
// empty vector gives [], not null.
template <typename Element>
Json arrayJSON(const std::vector<Element>& elements) {
    Json array = Json::array();
    auto& out = array.get_ref<Json::array_t&>();
    out.reserve(elements.size());
    for (const auto& element : elements) {
        out.push_back(toJSON(element));
    }
    return array;
}

void writeFields(Json& object, const ControlEvent::HelloReply& payload) {
    object["id"] = payload.id;
    object["server"] = toJSON(payload.server);
}

void writeFields(Json& object, const DiscoverReply& payload) {
    object["id"] = payload.id;
    // The qualified name selects the namespace-level toJSON for StateSnapshot, defined further
    // down, and not one of the overloads in the unnamed namespace.
    object["state"] = lumetra::toJSON(payload.state);
    object["tunables"] = arrayJSON(payload.tunables);
    object["templates"] = arrayJSON(payload.templates);
    object["cameras"] = arrayJSON(payload.cameras);
    putOptional(object, "serverVersion", payload.serverVersion);
    putOptional(object, "protocolVersion", payload.protocolVersion);
}

void writeFields(Json& object, const ControlEvent::Ack& payload) {
    object["id"] = payload.id;
    putOptional(object, "applied", payload.applied);
}

void writeFields(Json& object, const ControlEvent::ErrorEvent& payload) {
    // An error is the one event here whose id may be missing on both sides; HelloReply,
    // DiscoverReply, Ack and Pong require theirs on reading.
    putOptional(object, "id", payload.id);
    object["code"] = payload.code;
    object["message"] = payload.message;
    if (payload.detail) {
        object["detail"] = detailJSON(*payload.detail);
    }
}

void writeFields(Json& object, const ControlEvent::StateChanged& payload) {
    object["state"] = detailJSON(payload.state);
    object["changed"] = payload.changed;
}

void writeFields(Json& object, const ControlEvent::TriggerFired& payload) {
    object["name"] = payload.name;
    object["velocity"] = payload.velocity;
    putOptional(object, "tags", payload.tags);
}

void writeFields(Json& object, const ControlEvent::Warning& payload) {
    object["code"] = payload.code;
    object["message"] = payload.message;
}

void writeFields(Json& object, const ControlEvent::Pong& payload) {
    object["id"] = payload.id;
    object["serverTs"] = payload.serverTs;
}

bool readFields(Reader& reader, const Json& object, ControlEvent::HelloReply& payload) {
    return reader.required(object, "id", payload.id) &&
           reader.required(object, "server", payload.server);
}

// The reads run in this order and stop at the first false, so a reply with several bad fields
// fails on the first one listed here.
bool readFields(Reader& reader, const Json& object, DiscoverReply& payload) {
    return reader.required(object, "id", payload.id) &&
           reader.required(object, "state", payload.state) &&
           reader.required(object, "tunables", payload.tunables) &&
           reader.required(object, "templates", payload.templates) &&
           reader.required(object, "cameras", payload.cameras) &&
           reader.optional(object, "serverVersion", payload.serverVersion) &&
           reader.optional(object, "protocolVersion", payload.protocolVersion);
}

bool readFields(Reader& reader, const Json& object, ControlEvent::Ack& payload) {
    return reader.required(object, "id", payload.id) &&
           reader.optional(object, "applied", payload.applied);
}

bool readFields(Reader& reader, const Json& object, ControlEvent::ErrorEvent& payload) {
    return reader.optional(object, "id", payload.id) &&
           reader.required(object, "code", payload.code) &&
           reader.required(object, "message", payload.message) &&
           reader.optional(object, "detail", payload.detail);
}

bool readFields(Reader& reader, const Json& object, ControlEvent::StateChanged& payload) {
    return reader.required(object, "state", payload.state) &&
           reader.required(object, "changed", payload.changed);
}

bool readFields(Reader& reader, const Json& object, ControlEvent::TriggerFired& payload) {
    if (!reader.required(object, "name", payload.name)) {
        return false;
    }
    // The outcome is not tested, so a missing velocity counts as 1.0 and cannot reject the event.
    // Unlike trigger.fire among the commands, the number is not clamped to 0 to 1 in this
    // function.
    reader.fallback(object, "velocity", payload.velocity, 1.0);
    return reader.optional(object, "tags", payload.tags);
}

bool readFields(Reader& reader, const Json& object, ControlEvent::Warning& payload) {
    return reader.required(object, "code", payload.code) &&
           reader.required(object, "message", payload.message);
}

bool readFields(Reader& reader, const Json& object, ControlEvent::Pong& payload) {
    return reader.required(object, "id", payload.id) &&
           reader.required(object, "serverTs", payload.serverTs);
}

// Fills out from an optional key, or with otherwise when reader.optional succeeds without a value.
// A false from the reader is passed on and out keeps its old value, so a rejected value is a
// failure and not a default. out and otherwise must have exactly the same type, as both take part
// in deducing Value.
template <typename Value>
bool readWithDefault(Reader& reader, const Json& object, const char* key, Value& out,
                     Value otherwise) {
    std::optional<Value> value;
    if (!reader.optional(object, key, value)) {
        return false;
    }
    out = value.value_or(std::move(otherwise));
    return true;
}

}  // namespace

// The fields written through putOptional are the same seven that decodeValue reads as optional, so
// a snapshot without them can be read back. Making another field optional means changing both
// functions.
nlohmann::json toJSON(const DiscoverReply::StateSnapshot& state) {
    Json object = Json::object();
    object["bpm"] = state.bpm;
    object["styles"] = state.styles;
    object["effects"] = state.effects;
    object["visuals"] = state.visuals;
    putOptional(object, "activeCamera", state.activeCamera);
    object["cameraProgram"] = state.cameraProgram;
    putOptional(object, "blackout", state.blackout);
    putOptional(object, "freeze", state.freeze);
    putOptional(object, "syphon", state.syphon);
    putOptional(object, "stream", state.stream);
    putOptional(object, "renderScale", state.renderScale);
    putOptional(object, "flashGuard", state.flashGuard);
    return object;
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlEvent::HelloReply::ServerInfo& out) {
    return reader.expectObject(value) && reader.required(value, "name", out.name) &&
           reader.required(value, "version", out.version) &&
           reader.required(value, "supportedVersions", out.supportedVersions) &&
           reader.required(value, "capabilities", out.capabilities);
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 DiscoverReply::StateSnapshot& out) {
    return reader.expectObject(value) && reader.required(value, "bpm", out.bpm) &&
           reader.required(value, "styles", out.styles) &&
           reader.required(value, "effects", out.effects) &&
           reader.required(value, "visuals", out.visuals) &&
           reader.optional(value, "activeCamera", out.activeCamera) &&
           reader.required(value, "cameraProgram", out.cameraProgram) &&
           reader.optional(value, "blackout", out.blackout) &&
           reader.optional(value, "freeze", out.freeze) &&
           reader.optional(value, "syphon", out.syphon) &&
           reader.optional(value, "stream", out.stream) &&
           reader.optional(value, "renderScale", out.renderScale) &&
           reader.optional(value, "flashGuard", out.flashGuard);
}

// Only visible may be missing, and it then counts as true. A tunable with no parameters still has
// to carry that key, which toJSON ensures by writing [].
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 DiscoverReply::TunableSnapshot& out) {
    return reader.expectObject(value) && reader.required(value, "kind", out.kind) &&
           reader.required(value, "id", out.id) && reader.required(value, "name", out.name) &&
           reader.required(value, "enabled", out.enabled) &&
           reader.required(value, "cost", out.cost) &&
           readWithDefault(reader, value, "visible", out.visible, true) &&
           reader.required(value, "parameters", out.parameters);
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 DiscoverReply::TunableSnapshot::Parameter& out) {
    return reader.expectObject(value) && reader.required(value, "id", out.id) &&
           reader.required(value, "name", out.name) && reader.required(value, "min", out.min) &&
           reader.required(value, "max", out.max) && reader.required(value, "value", out.value) &&
           reader.required(value, "originalDefault", out.originalDefault) &&
           readWithDefault(reader, value, "visible", out.visible, true) &&
           readWithDefault(reader, value, "sessionOnly", out.sessionOnly, false);
}

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 DiscoverReply::TemplateSnapshot& out) {
    return reader.expectObject(value) && reader.required(value, "id", out.id) &&
           reader.required(value, "name", out.name);
}

// health is the one field that may be missing, and it then reads as "ok". The default is built as
// a std::string because readWithDefault deduces a single type from both arguments; a bare literal
// would not compile.
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 DiscoverReply::CameraSnapshot& out) {
    return reader.expectObject(value) && reader.required(value, "id", out.id) &&
           reader.required(value, "name", out.name) &&
           reader.required(value, "online", out.online) &&
           reader.required(value, "paused", out.paused) &&
           readWithDefault(reader, value, "health", out.health, std::string("ok"));
}

// sv is the constant 1, whatever sv the payload was decoded with, so a round trip does not keep
// another number.
nlohmann::json ControlEvent::toJSON() const {
    Json object = Json::object();
    object["sv"] = 1;
    object["type"] = typeString();
    std::visit([&](const auto& payload) { writeFields(object, payload); }, payload_);
    return object;
}

// The error returns dereference reader.failure(), which relies on the reader having recorded a
// failure whenever one of its calls returned false. A new check that gives up for a reason of its
// own has to call reader.fail first, as the unknown type does.
std::expected<ControlEvent, ControlDecodingFailure> ControlEvent::fromJSON(
    const nlohmann::json& object) {
    Reader reader;
    std::string type;
    if (!reader.expectObject(object) || !reader.required(object, "type", type)) {
        return std::unexpected(*reader.failure());
    }
    const auto kind = wireCase<Kind>(type);
    if (!kind) {
        ControlFieldReader::Descend descend(reader, std::string_view("type"));
        reader.fail(ControlFieldReader::Kind::dataCorrupted, "unknown event type");
        return std::unexpected(*reader.failure());
    }
    // kind is passed on as an index, so the event's Kind and Payload have to list their cases in
    // the same order.
    auto event = readAlternative<Payload>(
        static_cast<std::size_t>(*kind),
        [&]<typename T>(std::in_place_type_t<T>) -> std::optional<ControlEvent> {
            T payload;
            // sv has to be present, but its value is not compared with a supported version here.
            if (!reader.required(object, "sv", payload.sv) ||
                !readFields(reader, object, payload)) {
                return std::nullopt;
            }
            return ControlEvent(std::move(payload));
        });
    if (!event) {
        return std::unexpected(*reader.failure());
    }
    return std::move(*event);
}

}  // namespace lumetra
