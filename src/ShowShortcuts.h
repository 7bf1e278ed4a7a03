#pragma once

#include <string>
#include <string_view>

namespace lumetra {

// The keyboard shortcuts of the show commands as Linux writes them ("Ctrl+Shift+P"), for the
// help texts of the controls that do the same. Command is Ctrl.
// TODO(show commands): read these from the show command table once it exists.
struct ShowShortcuts {
    // Empty for an unknown command.
    static std::string_view text(std::string_view commandID);
    // "Pause all cameras (Ctrl+Shift+P)".
    static std::string help(std::string_view description, std::string_view commandID);
};

}  // namespace lumetra
