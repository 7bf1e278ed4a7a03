#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// One show command: its identifier, default menu title and keyboard shortcut.
struct ShowCommandSpec {
    enum class Modifiers { cmd, shiftCmd };

    std::string id;
    std::string title;
    // A character key, or ShowCommandTable::deleteKey.
    char key = 0;
    Modifiers modifiers = Modifiers::cmd;

    // The shortcut as Linux writes it, Command being Ctrl and Delete Backspace: "Ctrl+B",
    // "Ctrl+Shift+Backspace". The menu's key sequences read the same.
    std::string shortcutText() const;

    bool operator==(const ShowCommandSpec&) const = default;
};

// The nineteen show commands in menu order: ten fixed ones, then "show.cut.1" to "show.cut.9".
// Built once on first use; any thread.
struct ShowCommandTable {
    static constexpr auto cmd = ShowCommandSpec::Modifiers::cmd;
    static constexpr auto shiftCmd = ShowCommandSpec::Modifiers::shiftCmd;
    // The Delete key (Backspace on this keyboard layout), not a character.
    static constexpr char deleteKey = '\x7f';
    static constexpr std::string_view cutPrefix = "show.cut.";

    static const std::vector<ShowCommandSpec>& all();
    // The spec of an identifier of the table; any other identifier is a programming error.
    static const ShowCommandSpec& spec(std::string_view id);
    // The spec of an identifier, none when the table has no such command.
    static const ShowCommandSpec* find(std::string_view id);
    // A control's help text with the shortcut of the command it shares: "Pause all cameras
    // (Ctrl+Shift+P)"; the description alone for an identifier outside the table.
    static std::string help(std::string_view description, std::string_view id);
};

}  // namespace lumetra
