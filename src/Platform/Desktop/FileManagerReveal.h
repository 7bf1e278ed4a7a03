#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// Showing files selected in the desktop's file manager: org.freedesktop.FileManager1's
// ShowItems on the session bus.
struct FileManagerReveal {
    // "file://" and the absolute path, every byte outside the unreserved set and "/"
    // percent-encoded.
    static std::string fileURI(const std::filesystem::path& path);
    // Asks the file manager to show the items; true when one took the call. Blocks on the bus
    // for at most a few seconds, so never on the main thread. A test passes its private bus.
    static bool showItems(const std::vector<std::string>& uris,
                          const std::optional<std::string>& sessionBusAddress = std::nullopt);
};

}  // namespace lumetra
