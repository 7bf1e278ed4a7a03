/*
 * Holds the fixed list of show commands, looks them up by identifier and writes their shortcuts as
 * text. Both spec and help go through find and differ in what a miss means: spec ends the process,
 * help leaves the shortcut out.
 */
#include "UI/Show/ShowCommandTable.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace lumetra {

const std::vector<ShowCommandSpec>& ShowCommandTable::all() {
    // The language initialises a local static once even when several threads arrive together. The
    // table is const afterwards, so the pointers and references that find and spec hand out stay
    // valid.
    static const std::vector<ShowCommandSpec> table = [] {
        std::vector<ShowCommandSpec> specs = {
            {"show.blackout", "Black Out", 'b', cmd},
            {"show.freeze", "Freeze", 'f', shiftCmd},
            {"show.pause", "Pause All Cameras", 'p', shiftCmd},
            {"show.record", "Record Output", 'r', shiftCmd},
            {"show.panic", "Reset Look (Panic)", deleteKey, shiftCmd},
            {"show.camera.previous", "Previous Camera", '[', cmd},
            {"show.camera.next", "Next Camera", ']', cmd},
            {"show.testPattern", "Test Pattern", 't', shiftCmd},
            {"show.output", "Show Output Window", 'd', shiftCmd},
            {"show.settings", "Settings…", ',', cmd},
        };
        for (int n = 1; n <= 9; ++n) {
            // The key '0' + n is a digit only up to 9, which bounds the loop: n = 3 gives
            // "show.cut.3", "Cut to Camera 3" and the key '3'.
            specs.push_back({std::string(cutPrefix) + std::to_string(n),
                             "Cut to Camera " + std::to_string(n), static_cast<char>('0' + n),
                             cmd});
        }
        return specs;
    }();
    return table;
}

std::string ShowCommandSpec::shortcutText() const {
    std::string text = modifiers == ShowCommandTable::shiftCmd ? "Ctrl+Shift+" : "Ctrl+";
    if (key == ShowCommandTable::deleteKey) {
        text += "Backspace";
    } else {
        // toupper is undefined for negative values, hence the unsigned cast; keys such as '[' and
        // ',' come back unchanged.
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    }
    return text;
}

const ShowCommandSpec* ShowCommandTable::find(std::string_view id) {
    for (const auto& spec : all()) {
        if (spec.id == id) {
            return &spec;
        }
    }
    return nullptr;
}

const ShowCommandSpec& ShowCommandTable::spec(std::string_view id) {
    if (const ShowCommandSpec* found = find(id)) {
        return *found;
    }
    std::abort();  // only identifiers of the table are looked up
}

std::string ShowCommandTable::help(std::string_view description, std::string_view id) {
    const ShowCommandSpec* found = find(id);
    if (found == nullptr) {
        return std::string(description);
    }
    return std::string(description) + " (" + found->shortcutText() + ")";
}

}  // namespace lumetra
