/*
 * Converts a template to and from JSON, reading strictly: a wrong type or a missing required key
 * throws instead of falling back to a default. Small readers handle the lists and the parameter
 * table, and a lookup helper adds the key to whatever they throw, so a failure deep inside tells
 * where it happened. Fields are assigned one after another into the caller's object, so a throw
 * midway leaves it partly filled.
 */
#include "Styles/PipelineTemplate.h"

#include "Persistence/PersistedJSONCoding.h"

#include <nlohmann/json.hpp>

namespace lumetra {

namespace {

std::vector<std::string> stringList(const nlohmann::json& json) {
    if (!json.is_array()) {
        throw JSONDecodingError::typeMismatch(std::string("Expected an array but found ") +
                                              json.type_name());
    }
    std::vector<std::string> list;
    list.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (!json[i].is_string()) {
            // The element's index goes into the error's path, so a number in third place is
            // reported under "2".
            throw JSONDecodingError::typeMismatch(
                std::string("Expected a string but found ") + json[i].type_name(),
                {std::to_string(i)});
        }
        list.push_back(json[i].get<std::string>());
    }
    return list;
}

// Finds a required key and passes its value, even a null, to the reader. The missing-key error is
// thrown outside the try, so it is not wrapped a second time with the same key.
template <typename Read>
auto member(const nlohmann::json& object, const std::string& key, Read read) {
    auto it = object.find(key);
    if (it == object.end()) {
        throw JSONDecodingError::keyNotFound(key);
    }
    try {
        return read(*it);
    } catch (...) {
        throw decodingErrorAt(key, std::current_exception());
    }
}

PipelineTemplate::ParameterTable parameterTable(const nlohmann::json& json) {
    if (!json.is_object()) {
        throw JSONDecodingError::typeMismatch(std::string("Expected an object but found ") +
                                              json.type_name());
    }
    PipelineTemplate::ParameterTable table;
    for (const auto& [look, values] : json.items()) {
        // Creating the entry before reading its values keeps a look whose object is empty.
        auto& entry = table[look];
        // The key is known to exist; going through member makes errors inside carry the look's
        // name. The returned value is ignored.
        member(json, look, [&](const nlohmann::json& object) {
            if (!object.is_object()) {
                throw JSONDecodingError::typeMismatch(std::string("Expected an object but found ") +
                                                      object.type_name());
            }
            // A boolean is not a number here, though the library would read it as one.
            for (const auto& [parameter, value] : object.items()) {
                entry[parameter] = strictMember<StrictNumber>(object, parameter);
            }
            return 0;
        });
    }
    return table;
}

}  // namespace

void to_json(nlohmann::json& json, const PipelineTemplate& t) {
    json = nlohmann::json::object();
    json["id"] = t.id.string();
    json["name"] = t.name;
    json["enabledStyleIDs"] = t.enabledStyleIDs;
    json["enabledEffectIDs"] = t.enabledEffectIDs;
    // Leaving the key out keeps an absent list distinct from an empty one, which is written as [].
    if (t.enabledVisualizerIDs) {
        json["enabledVisualizerIDs"] = *t.enabledVisualizerIDs;
    }
    // Set even when there are no parameters, because reading requires the key and an object under
    // it.
    json["parameters"] = nlohmann::json::object();
    for (const auto& [look, values] : t.parameters) {
        // Starts as an object, since a look without values would otherwise be written as null,
        // which the reader rejects.
        auto& entry = json["parameters"][look] = nlohmann::json::object();
        for (const auto& [parameter, value] : values) {
            entry[parameter] = value;
        }
    }
    if (t.effectOrder) {
        json["effectOrder"] = *t.effectOrder;
    }
}

void from_json(const nlohmann::json& json, PipelineTemplate& t) {
    if (!json.is_object()) {
        throw JSONDecodingError::typeMismatch(std::string("Expected an object but found ") +
                                              json.type_name());
    }
    t.id = member(json, "id", [](const nlohmann::json& value) {
        if (!value.is_string()) {
            throw JSONDecodingError::typeMismatch("Expected a UUID string");
        }
        auto parsed = UUID::parse(value.get<std::string>());
        // The type was right but the content is not, hence corrupted data and not a type mismatch.
        if (!parsed) {
            throw JSONDecodingError::dataCorrupted(
                "Attempted to decode UUID from invalid UUID string.");
        }
        return *parsed;
    });
    decodeMember(json, "name", t.name);
    t.enabledStyleIDs = member(json, "enabledStyleIDs", stringList);
    t.enabledEffectIDs = member(json, "enabledEffectIDs", stringList);
    t.parameters = member(json, "parameters", parameterTable);
    const auto optionalList =
        [&](const std::string& key) -> std::optional<std::vector<std::string>> {
        // Null has to be caught before member is called, as the list reader would throw on it.
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) {
            return std::nullopt;
        }
        return member(json, key, stringList);
    };
    t.enabledVisualizerIDs = optionalList("enabledVisualizerIDs");
    t.effectOrder = optionalList("effectOrder");
}

}  // namespace lumetra
