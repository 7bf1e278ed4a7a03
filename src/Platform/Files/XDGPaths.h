#pragma once

#include <filesystem>

namespace lumetra::XDGPaths {

// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configHome();
// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path dataHome();
// $XDG_STATE_HOME, else ~/.local/state.
std::filesystem::path stateHome();
// The XDG videos folder from user-dirs.dirs, else ~/Videos.
std::filesystem::path videosFolder();
// The XDG download folder from user-dirs.dirs, else ~/Downloads.
std::filesystem::path downloadFolder();
// $HOME, else the password database's home folder.
std::filesystem::path home();

}  // namespace lumetra::XDGPaths
