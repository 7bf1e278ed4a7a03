/*
 * Asks the file manager to show an item from a serial queue, so a slow bus call does not hold up
 * the main thread, and posts back to the main queue to run the fallback opener when that call
 * fails. Both public reveal methods end in show, which takes the item to select and the folder to
 * fall back on.
 */
#include "UI/Recordings/RecordingsReveal.h"

#include "Platform/Desktop/FileManagerReveal.h"
#include "Platform/Runtime/MainQueue.h"

namespace lumetra {

// The constructor is private, which rules out make_shared. The object has to be owned by a
// shared_ptr, or weak_from_this in show yields an empty pointer and the fallback never runs.
std::shared_ptr<RecordingsReveal> RecordingsReveal::make(MainQueue& mainQueue, Opener fallback,
                                                         std::optional<std::string> bus) {
    return std::shared_ptr<RecordingsReveal>(
        new RecordingsReveal(mainQueue, std::move(fallback), std::move(bus)));
}

RecordingsReveal::RecordingsReveal(MainQueue& mainQueue, Opener fallback,
                                   std::optional<std::string> bus)
    : mainQueue_(mainQueue), fallback_(std::move(fallback)), bus_(std::move(bus)) {}

void RecordingsReveal::revealFolder(const std::filesystem::path& folder) {
    // The folder is both the item shown and the fallback.
    show(folder, folder);
}

void RecordingsReveal::revealClip(const std::optional<std::filesystem::path>& file,
                                  const std::filesystem::path& folder) {
    if (file) {
        show(*file, folder);
    }
}

void RecordingsReveal::show(const std::filesystem::path& item,
                            const std::filesystem::path& folder) {
    // The task captures copies and a plain pointer to the main queue, so it reads no member from
    // the worker thread; the main queue must outlive the queued tasks.
    queue_.async([weak = weak_from_this(), uri = FileManagerReveal::fileURI(item), folder,
                  bus = bus_, main = &mainQueue_] {
        if (FileManagerReveal::showItems({uri}, bus)) {
            return;
        }
        main->post([weak, folder] {
            // Locked only here, on the main thread: if the object went away during the bus call,
            // the fallback is dropped.
            if (auto self = weak.lock(); self && self->fallback_) {
                self->fallback_(folder);
            }
        });
    });
}

}  // namespace lumetra
