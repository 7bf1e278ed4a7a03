/*
 * Finds a command's shortcut in a small fixed table and appends it in parentheses to a help text.
 * help() relies on text() giving an empty view for an unknown command and then returns the
 * description alone.
 */
#include "ShowShortcuts.h"

#include <array>
#include <utility>

namespace lumetra {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kShortcuts{{
    {"show.blackout", "Ctrl+B"},
    {"show.freeze", "Ctrl+Shift+F"},
    {"show.pause", "Ctrl+Shift+P"},
    {"show.record", "Ctrl+Shift+R"},
}};

}  // namespace

// A linear search with an exact, case-sensitive match. The view points into string literals, so it
// stays valid after the call.
std::string_view ShowShortcuts::text(std::string_view commandID) {
    for (const auto& [id, shortcut] : kShortcuts) {
        if (id == commandID)
            return shortcut;
    }
    return {};
}

std::string ShowShortcuts::help(std::string_view description, std::string_view commandID) {
    const std::string_view shortcut = text(commandID);
    if (shortcut.empty())
        return std::string(description);
    return std::string(description) + " (" + std::string(shortcut) + ")";
}

}  // namespace lumetra
