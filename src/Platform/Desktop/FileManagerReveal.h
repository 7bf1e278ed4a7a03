#pragma once

#include <optional>
#include <string>

namespace lumetra {

// Asks the session's file manager (org.freedesktop.FileManager1.ShowItems) to show the file at
// uri ("file:///…") selected. False when no bus or no file manager answered. Blocks on the bus
// for up to two seconds: never on the main thread. Any thread.
bool showItemInFileManager(const std::string& uri,
                           const std::optional<std::string>& sessionBusAddress = std::nullopt);

}  // namespace lumetra
