#pragma once

#include "Control/ControlCommand.h"

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace lumetra {

// What a MIDI message comes from: a controller, a note or a program number on one channel.
struct MIDISource {
    enum class Kind { cc, note, programChange };

    Kind kind = Kind::cc;
    // 1 to 16: the status byte's low nibble + 1.
    int channel = 1;
    // Controller, note or program number, 0 to 127.
    int value = 0;

    bool operator==(const MIDISource&) const = default;
};

// One MIDI source tied to one control action.
struct MIDIBinding {
    // Sets a parameter from the controller value. (No member initialisers in these: the
    // variant below is formed before they are parsed.)
    struct ParamSet {
        std::string path;
        RampMode mode;
        bool operator==(const ParamSet&) const = default;
    };
    // Applies a saved template; the id is kept as text and sent as it is.
    struct TemplateApply {
        std::string uuid;
        bool operator==(const TemplateApply&) const = default;
    };
    struct TriggerFire {
        std::string name;
        bool operator==(const TriggerFire&) const = default;
    };
    using Action = std::variant<ParamSet, TemplateApply, TriggerFire>;

    MIDISource source;
    Action action;

    bool operator==(const MIDIBinding&) const = default;
};

// The stored form: {"action": {"kind": ..., ...}, "source": {"channel", "kind", "value"}}.
// Reading takes an action's "kind" first, which decides the keys it then needs; an unknown
// kind or mode, or a missing key, is a decoding error.
void to_json(nlohmann::json& json, const MIDISource& source);
void from_json(const nlohmann::json& json, MIDISource& source);
void to_json(nlohmann::json& json, const MIDIBinding& binding);
void from_json(const nlohmann::json& json, MIDIBinding& binding);

}  // namespace lumetra
