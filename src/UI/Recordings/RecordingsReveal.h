#pragma once

#include "Platform/Runtime/SerialQueue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class MainQueue;

// Reveals the recordings folder, or one clip selected in it, in the desktop's file manager. The
// bus call runs on a queue of its own; when no file manager answers, the fallback opener (the
// desktop's opener of a folder) is asked for the folder, on the main thread. Main thread.
class RecordingsReveal : public std::enable_shared_from_this<RecordingsReveal> {
public:
    using Opener = std::function<void(const std::filesystem::path& folder)>;

    static std::shared_ptr<RecordingsReveal> make(
        MainQueue& mainQueue, Opener fallback,
        std::optional<std::string> sessionBusAddress = std::nullopt);

    void revealFolder(const std::filesystem::path& folder);
    // file is the store's location of the clip (RecordingStore::fileURL); none, for a name the
    // store refuses, reveals nothing.
    void revealClip(const std::optional<std::filesystem::path>& file,
                    const std::filesystem::path& folder);
    // Waits for the bus calls asked so far (tests).
    void drain() {
        queue_.sync([] {});
    }

private:
    RecordingsReveal(MainQueue& mainQueue, Opener fallback, std::optional<std::string> bus);
    void show(const std::filesystem::path& item, const std::filesystem::path& folder);

    MainQueue& mainQueue_;
    Opener fallback_;
    std::optional<std::string> bus_;
    SerialQueue queue_{"lumetra.reveal"};
};

}  // namespace lumetra
