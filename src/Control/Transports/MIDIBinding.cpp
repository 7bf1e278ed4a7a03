#include "Control/Transports/MIDIBinding.h"

#include "Control/ControlWireEnum.h"
#include "Persistence/PersistedJSONCoding.h"

#include <array>
#include <limits>

namespace lumetra {

namespace {

constexpr std::array<std::string_view, 3> sourceKindNames{"cc", "note", "programChange"};

int intMember(const nlohmann::json& json, const std::string& key) {
    const auto value = strictMember<StrictInteger>(json, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw JSONDecodingError::dataCorrupted("integer out of range", {key});
    }
    return int(value);
}

std::string stringMember(const nlohmann::json& json, const std::string& key) {
    std::string value;
    decodeMember(json, key, value);
    return value;
}

MIDIBinding::Action decodeAction(const nlohmann::json& json) {
    const std::string kind = stringMember(json, "kind");
    if (kind == "paramSet") {
        const std::string mode = stringMember(json, "mode");
        const auto parsed = wireCase<RampMode>(mode);
        if (!parsed) {
            throw JSONDecodingError::dataCorrupted("unknown mode \"" + mode + "\"", {"mode"});
        }
        return MIDIBinding::ParamSet{stringMember(json, "path"), *parsed};
    }
    if (kind == "templateApply") {
        return MIDIBinding::TemplateApply{stringMember(json, "uuid")};
    }
    if (kind == "triggerFire") {
        return MIDIBinding::TriggerFire{stringMember(json, "name")};
    }
    throw JSONDecodingError::dataCorrupted("unknown action kind \"" + kind + "\"", {"kind"});
}

}  // namespace

void to_json(nlohmann::json& json, const MIDISource& source) {
    json = nlohmann::json{{"kind", sourceKindNames[std::size_t(source.kind)]},
                          {"channel", source.channel},
                          {"value", source.value}};
}

void from_json(const nlohmann::json& json, MIDISource& source) {
    const std::string kind = stringMember(json, "kind");
    std::size_t index = 0;
    while (index < sourceKindNames.size() && sourceKindNames[index] != kind) {
        ++index;
    }
    if (index == sourceKindNames.size()) {
        throw JSONDecodingError::dataCorrupted("unknown source kind \"" + kind + "\"", {"kind"});
    }
    source.kind = MIDISource::Kind(index);
    source.channel = intMember(json, "channel");
    source.value = intMember(json, "value");
}

void to_json(nlohmann::json& json, const MIDIBinding& binding) {
    nlohmann::json action = std::visit(
        [](const auto& payload) -> nlohmann::json {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, MIDIBinding::ParamSet>) {
                return {{"kind", "paramSet"},
                        {"path", payload.path},
                        {"mode", wireString(payload.mode)}};
            } else if constexpr (std::is_same_v<T, MIDIBinding::TemplateApply>) {
                return {{"kind", "templateApply"}, {"uuid", payload.uuid}};
            } else {
                return {{"kind", "triggerFire"}, {"name", payload.name}};
            }
        },
        binding.action);
    json = nlohmann::json{{"source", binding.source}, {"action", std::move(action)}};
}

void from_json(const nlohmann::json& json, MIDIBinding& binding) {
    decodeMember(json, "source", binding.source);
    if (!json.contains("action")) {
        throw JSONDecodingError::keyNotFound("action");
    }
    try {
        binding.action = decodeAction(json.at("action"));
    } catch (...) {
        throw decodingErrorAt("action", std::current_exception());
    }
}

}  // namespace lumetra
