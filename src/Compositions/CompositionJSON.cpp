/*
 * Maps compositions, their slots and the nested rectangles and sources to JSON and back. The
 * nlohmann library finds these to_json and from_json overloads by argument type, so a
 * composition's slots are written through the slot overload, and that one uses those for frame and
 * source. Slots and compositions are read into a local value first and replace the target only
 * when complete. Unknown mode, fit and blend texts are errors, whereas an unknown source kind is
 * accepted.
 */
#include "Compositions/CompositionJSON.h"

#include "Persistence/PersistedJSONCoding.h"

#include <string>

namespace lumetra {

namespace {

// One of an enumeration's case names, else the document is unreadable.
template <typename Enum>
Enum caseMember(const nlohmann::json& json, const std::string& key,
                std::optional<Enum> (*parse)(std::string_view), const char* typeName) {
    // The text must match a case name exactly, so a fit of "Fill" throws; the error carries the
    // offending text and the key.
    std::string text;
    decodeMember(json, key, text);
    const auto value = parse(text);
    if (!value) {
        throw JSONDecodingError::dataCorrupted(
            std::string("Cannot initialize ") + typeName + " from invalid String value " + text,
            {key});
    }
    return *value;
}

}  // namespace

void to_json(nlohmann::json& json, const NormalizedRect& rect) {
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    json = nlohmann::json{
        {"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

void from_json(const nlohmann::json& json, NormalizedRect& rect) {
    // Fills the target member by member, so a throw midway leaves it half updated; the slot reader
    // is shielded by decoding into its own local.
    rect.x = strictMember<StrictNumber>(json, "x");
    rect.y = strictMember<StrictNumber>(json, "y");
    rect.width = strictMember<StrictNumber>(json, "width");
    rect.height = strictMember<StrictNumber>(json, "height");
}

void to_json(nlohmann::json& json, const CompositionSlotSource& source) {
    json = nlohmann::json::object();
    json["kind"] = std::string(toString(source.kind));
    // The key is left out when there is no value, rather than written as null.
    if (source.value) {
        json["value"] = *source.value;
    }
}

void from_json(const nlohmann::json& json, CompositionSlotSource& source) {
    std::string kind;
    decodeMember(json, "kind", kind);
    // Clears any value the target held before, which would otherwise survive the early return
    // below.
    source = {};
    if (kind == "camera") {
        source.kind = CompositionSlotSourceKind::camera;
    } else if (kind == "tag") {
        source.kind = CompositionSlotSourceKind::tag;
    } else {
        // "any" and every unknown kind; its value is never read.
        return;
    }
    decodeOptionalMember(json, "value", source.value);
}

void to_json(nlohmann::json& json, const CompositionSlot& slot) {
    json = nlohmann::json{
        {"id", slot.id.string()},
        {"name", slot.name},
        {"frame", slot.frame},
        {"opacity", slot.opacity},
        {"zIndex", slot.zIndex},
        {"rotationDegrees", slot.rotationDegrees},
        {"source", slot.source},
        {"mode", std::string(toString(slot.mode))},
        {"fit", std::string(toString(slot.fit))},
        {"blend", std::string(toString(slot.blend))},
    };
}

void from_json(const nlohmann::json& json, CompositionSlot& slot) {
    CompositionSlot read;
    read.id = strictMember<StrictUUID>(json, "id");
    decodeMember(json, "name", read.name);
    decodeMember(json, "frame", read.frame);
    read.opacity = strictMember<StrictNumber>(json, "opacity");
    read.zIndex = strictMember<StrictInteger>(json, "zIndex");
    read.rotationDegrees = strictMember<StrictNumber>(json, "rotationDegrees");
    decodeMember(json, "source", read.source);
    read.mode = caseMember(json, "mode", compositionSlotModeFromString, "CompositionSlotMode");
    read.fit = caseMember(json, "fit", compositionFitModeFromString, "CompositionFitMode");
    read.blend = caseMember(json, "blend", compositionBlendModeFromString, "CompositionBlendMode");
    // A throw in any step above leaves the caller's slot as it was.
    slot = std::move(read);
}

void to_json(nlohmann::json& json, const CameraComposition& composition) {
    json = nlohmann::json{
        {"id", composition.id.string()},      {"name", composition.name},
        {"slots", composition.slots},         {"createdAt", composition.createdAt},
        {"updatedAt", composition.updatedAt},
    };
    // The presence of this key is what makes a composition built-in when read back, so it is
    // written only for those.
    if (composition.builtInKey) {
        json["builtInKey"] = *composition.builtInKey;
    }
}

void from_json(const nlohmann::json& json, CameraComposition& composition) {
    CameraComposition read;
    read.id = strictMember<StrictUUID>(json, "id");
    decodeMember(json, "name", read.name);
    decodeMember(json, "slots", read.slots);
    decodeMember(json, "createdAt", read.createdAt);
    decodeMember(json, "updatedAt", read.updatedAt);
    decodeOptionalMember(json, "builtInKey", read.builtInKey);
    // Reached only after every member has been decoded, so the caller never sees a composition
    // with some members old and some new.
    composition = std::move(read);
}

}  // namespace lumetra
